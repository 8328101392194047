/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4
  output: 10
END_TEST_DATA
*/
namespace helpers
{
    int next(int a) { return a + 1; }
    int doubled(int a) { return next(a) * 2; }
}

int main(int x)
{
    return helpers::doubled(x);
}
