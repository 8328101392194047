/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 15
  output: 2
END_TEST_DATA
*/
int main(int a)
{
    if (a < 10)
        return 1;
    else if (a < 20)
        return 2;
    else
        return 3;
}
