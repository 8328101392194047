/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 4
END_TEST_DATA
*/
// wrap<4> holds 0 ... 3: 5 gives 1, -1 gives 3.
int main(int x)
{
    wrap<4> w;
    w = x;
    int first = w;
    w = 0 - 1;
    int second = w;
    return first + second;
}
