/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.0
  output: -200.0
END_TEST_DATA
*/
// Math.gain2db: 1 is 0 dB; a tiny gain and 0 give -100.
double main(double x)
{
    return Math.gain2db(x) + (double)Math.gain2db(0.000001f) + Math.gain2db(0.0);
}
