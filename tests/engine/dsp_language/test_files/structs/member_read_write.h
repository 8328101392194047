/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 6.0
END_TEST_DATA
*/
struct Point
{
    int a = 1;
    double b = 2.5;
};

Point p;

double main(double x)
{
    p.b = p.b * x;
    return p.b + p.a;
}
