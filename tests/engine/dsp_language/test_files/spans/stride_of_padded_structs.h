/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 4.0
  output: 8.0
END_TEST_DATA
*/
// 12 bytes of members, aligned to 8: the elements are 16 bytes apart.
struct Pair
{
    double a = 1.0;
    float b = 2.0f;
};

span<Pair, 3> pairs;
wrap<3> index;

double main(double x)
{
    pairs[2].a = x;
    return pairs[1].a + pairs[2].b + pairs[2].a + pairs[index].a;
}
