/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 4.0
  output: 8.0
END_TEST_DATA
*/
// sdouble.reset in the middle of a ramp jumps to the target and ends the ramp.
sdouble s;

double main(double x)
{
    s.prepare(1.0, 0.004);
    s.set(x);
    s.advance();
    s.reset();
    return s.get() + (double)s.stepsToDo + s.advance();
}
