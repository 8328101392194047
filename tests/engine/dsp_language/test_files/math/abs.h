/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: -2.5
  output: 5.0
END_TEST_DATA
*/
// Math.abs of a negative value in both types.
double main(double x)
{
    return Math.abs(x) + (double)Math.abs((float)x);
}
