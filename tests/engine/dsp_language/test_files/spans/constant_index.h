/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 13
END_TEST_DATA
*/
span<int, 4> s;

int main(int x)
{
    s[0] = x;
    s[3] = s[0] * 2;
    s[1] += 3;
    return s[3] + s[1];
}
