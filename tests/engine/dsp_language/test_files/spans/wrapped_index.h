/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 21
  output: 42
END_TEST_DATA
*/
span<int, 4> s;
wrap<4> position;

int main(int x)
{
    s[position] = x;
    return s[0] * 2;
}
