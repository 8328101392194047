/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 5.0
END_TEST_DATA
*/
// Math.max of doubles and of floats.
double main(double x)
{
    return Math.max(x, -3.0) + (double)Math.max((float)x, 3.0f);
}
