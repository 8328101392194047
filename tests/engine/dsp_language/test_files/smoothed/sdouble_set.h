/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 232.0
END_TEST_DATA
*/
// sdouble.set: before a prepare the value jumps; after it a ramp starts where the value is.
sdouble s;

double main(double x)
{
    s.set(x);
    double jumped = s.get();
    s.prepare(1.0, 0.004);
    s.set(x + 1.0);
    return jumped * 100.0 + s.targetValue * 10.0 + s.get();
}
