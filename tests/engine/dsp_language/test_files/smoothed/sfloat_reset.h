/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 4.0
  output: 8.0
END_TEST_DATA
*/
// sfloat.reset in the middle of a ramp jumps to the target and ends the ramp.
sfloat s;

float main(float x)
{
    s.prepare(1.0, 0.004);
    s.set(x);
    s.advance();
    s.reset();
    return s.get() + (float)s.stepsToDo + s.advance();
}
