/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 3.0
  output: 85.0
END_TEST_DATA
*/
double square(double a)
{
    return a * a;
}

double main(double x)
{
    return square(square(x)) + square(2.0);
}
