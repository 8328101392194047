/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 1.5
  output: 11
END_TEST_DATA
*/
// Math.exp in double and in float: both near the exact value.
int main(double x)
{
    double d = Math.exp(x);
    float f = Math.exp((float)x);
    int n = 0;

    if (Math.abs(d - 4.4816890703380645) < 0.000000000001)
        n += 1;

    if (Math.abs((double)f - 4.4816890703380645) < 0.000001)
        n += 10;

    return n;
}
