/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 2.0
  output: 232.0
END_TEST_DATA
*/
// sfloat.set: before a prepare the value jumps; after it a ramp starts where the value is.
sfloat s;

float main(float x)
{
    s.set(x);
    float jumped = s.get();
    s.prepare(1.0, 0.004);
    s.set(x + 1.0f);
    return jumped * 100.0f + s.targetValue * 10.0f + s.get();
}
