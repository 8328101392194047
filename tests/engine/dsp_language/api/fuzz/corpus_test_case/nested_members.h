/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 4.5
END_TEST_DATA
*/
struct Inner
{
    float v = 0.5f;
};

struct Outer
{
    int n = 3;
    Inner inner;
};

Outer o;

float main(float x)
{
    o.inner.v += x;
    return o.inner.v * o.n;
}
