/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.0
  error: "Line 13: TAU is not a member of Math"
END_TEST_DATA
*/
// A name Math doesn't have.
double main(double x)
{
    return Math.TAU * x;
}
