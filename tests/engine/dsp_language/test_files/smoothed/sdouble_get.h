/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.5
  output: 3.0
END_TEST_DATA
*/
// sdouble.get reads the value and changes nothing.
sdouble s;

double main(double x)
{
    s.set(x);
    return s.get() + s.get();
}
