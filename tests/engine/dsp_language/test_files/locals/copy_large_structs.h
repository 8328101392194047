/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.0
  output: 30.5
END_TEST_DATA
*/
struct Sixteen
{
    span<float, 16> values = 1.0f;
};

struct Big
{
    span<double, 18> values = 0.5;
};

Sixteen small;
Big big;

// A 64-byte object is copied by moves, a 144-byte one by a loop.
double main(double x)
{
    Sixteen s = small;
    Big b = big;
    s.values[15] = 2.0f;
    b.values[17] = x;

    double sum = 0.0;

    for (auto v : s.values)
        sum += (double) v;

    for (auto v : b.values)
        sum += v;

    return sum - (double) small.values[15] - big.values[17] + 5.5;
}
