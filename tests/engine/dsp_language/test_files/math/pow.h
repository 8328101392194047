/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 1024.0
END_TEST_DATA
*/
// Math.pow: 2 to the 10, times 2 to the 0.
double main(double x)
{
    return Math.pow(x, 10.0) * (double)Math.pow((float)x, 0.0f);
}
