/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: -2.5
  output: -3.0
END_TEST_DATA
*/
// Math.floor: the next integral value down, for a negative and a positive value.
double main(double x)
{
    return Math.floor(x) + (double)Math.floor((float)x + 5.0f) - 2.0;
}
