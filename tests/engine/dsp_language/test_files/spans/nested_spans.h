/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 3.5
END_TEST_DATA
*/
span<span<double, 2>, 3> matrix;

double main(double x)
{
    matrix[2][1] = x;
    matrix[0][0] = 1.5;
    return matrix[2][1] + matrix[0][0] + matrix[1][1];
}
