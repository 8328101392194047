/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 12: Can't call main recursively"
END_TEST_DATA
*/
int main(int x)
{
    return main(x);
}
