/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.5
  output: 3.0
END_TEST_DATA
*/
// Math.round: halves away from zero (2.5 gives 3, -2.5 gives -3).
double main(double x)
{
    return Math.round(x) + (double)Math.round((float)x * -1.0f) + 3.0;
}
