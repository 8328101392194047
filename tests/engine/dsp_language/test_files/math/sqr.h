/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: -3.0
  output: 9.0
END_TEST_DATA
*/
// Math.sqr: x times x, also of a negative value.
double main(double x)
{
    return Math.sqr(x) + (double)Math.sqr((float)x) - 9.0;
}
