/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: -2.5
  output: -2.0
END_TEST_DATA
*/
// Math.ceil: the next integral value up, for a negative and a positive value.
double main(double x)
{
    return Math.ceil(x) + (double)Math.ceil((float)x + 5.0f) - 3.0;
}
