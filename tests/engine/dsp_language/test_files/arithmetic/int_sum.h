/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int int
  input: 3 4
  output: 11
END_TEST_DATA
*/
int main(int a, int b)
{
    return a + b * 2;
}
