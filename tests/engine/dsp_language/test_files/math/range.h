/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 5.0
  output: 1.0
END_TEST_DATA
*/
// Math.range: 5 in 0...1 is 1; with the limits swapped the upper one wins (0).
double main(double x)
{
    return Math.range(x, 0.0, 1.0) + (double)Math.range((float)x, 10.0f, 0.0f);
}
