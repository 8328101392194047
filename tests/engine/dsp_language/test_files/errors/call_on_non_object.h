/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 12: Can't call non-object"
END_TEST_DATA
*/
int main(int a)
{
    return a.size();
}
