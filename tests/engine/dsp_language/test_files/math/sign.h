/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 0.0
  output: -1.0
END_TEST_DATA
*/
// Math.sign: 0 and -0 give -1, a positive value 1.
double main(double x)
{
    return Math.sign(x) + Math.sign(-x) + (double)Math.sign((float)x + 0.5f);
}
