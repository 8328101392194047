/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.0
  output: 10802.5
END_TEST_DATA
*/
// sdouble.advance: four steps from 0 to 1 give 0, 0.25, 0.5, 0.75; the fifth gives 1 and changes nothing.
sdouble s;

double main(double x)
{
    s.prepare(1.0, 0.004);
    s.set(x);
    double a = s.advance();
    double b = s.advance();
    double c = s.advance();
    double d = s.advance();
    double e = s.advance();
    return a + b * 10.0 + c * 100.0 + d * 1000.0 + e * 10000.0;
}
