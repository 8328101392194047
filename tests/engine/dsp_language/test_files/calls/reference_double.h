/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.5
  output: 3.5
END_TEST_DATA
*/
void twice(double& d)
{
    d *= 2.0;
}

double main(double x)
{
    twice(x);
    return x + 0.5;
}
