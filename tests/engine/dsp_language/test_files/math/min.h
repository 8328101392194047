/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: -5.0
END_TEST_DATA
*/
// Math.min of doubles and of floats.
double main(double x)
{
    return Math.min(x, -3.0) + (double)Math.min((float)x, -2.0f);
}
