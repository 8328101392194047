/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 0.5
  output: 11
END_TEST_DATA
*/
// Math.cos in double and in float: both near the exact value.
int main(double x)
{
    double d = Math.cos(x);
    float f = Math.cos((float)x);
    int n = 0;

    if (Math.abs(d - 0.8775825618903728) < 0.000000000001)
        n += 1;

    if (Math.abs((double)f - 0.8775825618903728) < 0.000001)
        n += 10;

    return n;
}
