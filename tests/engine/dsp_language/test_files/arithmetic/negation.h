/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.25
  output: -2.5
END_TEST_DATA
*/
double main(double x)
{
    return -x * 2.0;
}
