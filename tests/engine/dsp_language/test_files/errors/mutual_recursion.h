/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 12: Can't call other recursively"
END_TEST_DATA
*/
int main(int x)
{
    return other(x);
}

int other(int y)
{
    return main(y) + 1;
}
