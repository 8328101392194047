/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 0.5
  output: 11
END_TEST_DATA
*/
// Math.tanh in double and in float: both near the exact value.
int main(double x)
{
    double d = Math.tanh(x);
    float f = Math.tanh((float)x);
    int n = 0;

    if (Math.abs(d - 0.46211715726000974) < 0.000000000001)
        n += 1;

    if (Math.abs((double)f - 0.46211715726000974) < 0.000001)
        n += 10;

    return n;
}
