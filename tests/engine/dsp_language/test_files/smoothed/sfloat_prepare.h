/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 1.0
  output: 41
END_TEST_DATA
*/
// sfloat.prepare: 1000 / the first argument times the second, in whole steps.
sfloat s;

int main(double x)
{
    s.prepare(x, 0.004);
    int ramp = s.numSteps;
    s.prepare(44100.0, 50.0);
    return ramp * 10 + s.numSteps;
}
