/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double double
  input: 7.5 2.0
  output: 1.5
END_TEST_DATA
*/
double main(double a, double b)
{
    return a % b;
}
