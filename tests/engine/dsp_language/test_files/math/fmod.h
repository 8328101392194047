/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: -7.5
  output: -1.5
END_TEST_DATA
*/
// Math.fmod: the remainder takes the sign of the input.
double main(double x)
{
    return Math.fmod(x, 2.0) + (double)Math.fmod((float)x * -1.0f, 2.0f) - 1.5;
}
