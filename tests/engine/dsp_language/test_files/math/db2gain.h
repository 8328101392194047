/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 0.0
  output: 1.0
END_TEST_DATA
*/
// Math.db2gain: 0 dB is 1, -100 dB and below are 0.
double main(double x)
{
    return Math.db2gain(x) + (double)Math.db2gain(-100.0f) + Math.db2gain(-120.0);
}
