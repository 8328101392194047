/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: -1
  output: 7
END_TEST_DATA
*/
// wrap<3> holds 0 ... 2: -1 gives 2, 5 gives 2, -4 gives 2, 3 gives 0.
int main(int x)
{
    wrap<3> w;
    w = x;
    int a = w;
    w = x + 6;
    int b = w;
    w = x - 3;
    int c = w;
    w = x + 4;
    int d = w;
    return a + b + c + d + 1;
}
