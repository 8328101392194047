/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 7
END_TEST_DATA
*/
int main(int a)
{
    return a * 2.5;
}
