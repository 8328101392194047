/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 5
END_TEST_DATA
*/
int main(int a)
{
    int r = 5;

    if (a == 1)
    {
        r = 9;
    }

    return r;
}
