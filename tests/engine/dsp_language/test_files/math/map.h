/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 0.5
  output: 18.0
END_TEST_DATA
*/
// Math.map: 0.5 of 2...4 is 3, of 10...20 it is 15.
double main(double x)
{
    return Math.map(x, 2.0, 4.0) + (double)Math.map((float)x, 10.0f, 20.0f);
}
