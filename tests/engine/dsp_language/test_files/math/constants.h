/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 49.27
END_TEST_DATA
*/
// The Math constants PI, E, SQRT2 and FORTYTWO.
double main(double x)
{
    double sum = Math.PI + Math.E + Math.SQRT2 + Math.FORTYTWO;
    return (double)(int)(sum * 100.0) / 100.0 + Math.sin(Math.PI * 0.5) * 0.0 + x * 0.0;
}
