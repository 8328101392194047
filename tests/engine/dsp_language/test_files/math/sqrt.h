/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 16.0
  output: 4.0
END_TEST_DATA
*/
// Math.sqrt of an exact square in both types.
double main(double x)
{
    return Math.sqrt(x) * (double)Math.sqrt((float)x) / 4.0;
}
