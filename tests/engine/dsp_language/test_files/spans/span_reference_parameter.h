/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.5
  output: 3.5
END_TEST_DATA
*/
span<double, 3> values;

double sum(span<double, 3>& v)
{
    return v[0] + v[1] + v[2];
}

double main(double x)
{
    values[1] = x;
    values[2] = 1.0;
    return sum(values);
}
