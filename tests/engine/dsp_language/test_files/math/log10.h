/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 250.0
  output: 11
END_TEST_DATA
*/
// Math.log10 in double and in float: both near the exact value.
int main(double x)
{
    double d = Math.log10(x);
    float f = Math.log10((float)x);
    int n = 0;

    if (Math.abs(d - 2.3979400086720375) < 0.000000000001)
        n += 1;

    if (Math.abs((double)f - 2.3979400086720375) < 0.000001)
        n += 10;

    return n;
}
