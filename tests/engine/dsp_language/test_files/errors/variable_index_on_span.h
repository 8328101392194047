/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Can't use non-constant or non-wrapped index"
END_TEST_DATA
*/
span<int, 3> s;

int main(int i)
{
    return s[i];
}
