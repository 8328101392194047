/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 2.5
  output: 11
END_TEST_DATA
*/
// Math.log in double and in float: both near the exact value.
int main(double x)
{
    double d = Math.log(x);
    float f = Math.log((float)x);
    int n = 0;

    if (Math.abs(d - 0.9162907318741551) < 0.000000000001)
        n += 1;

    if (Math.abs((double)f - 0.9162907318741551) < 0.000001)
        n += 10;

    return n;
}
