/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.5
  output: 3.0
END_TEST_DATA
*/
// sfloat.get reads the value and changes nothing.
sfloat s;

float main(float x)
{
    s.set(x);
    return s.get() + s.get();
}
