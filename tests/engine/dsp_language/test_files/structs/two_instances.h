/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 205
END_TEST_DATA
*/
struct Pair
{
    int a = 1;
    int b = 2;
};

Pair first, second;

int main(int x)
{
    second.b = x;
    return first.b * 100 + second.b;
}
