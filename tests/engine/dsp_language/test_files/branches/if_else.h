/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 1
END_TEST_DATA
*/
int main(int a)
{
    if (a > 2)
        return 1;
    else
        return 2;
}
