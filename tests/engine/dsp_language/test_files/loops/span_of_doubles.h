/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 3.0
  output: 10.0
END_TEST_DATA
*/
span<double, 4> data = { 1.0, 2.0, 3.0, 4.0 };

// auto over a span of doubles is a double: no precision is lost.
double main(double x)
{
    double sum = 0.0;

    for (auto d : data)
        sum += d / x;

    return sum * x;
}
