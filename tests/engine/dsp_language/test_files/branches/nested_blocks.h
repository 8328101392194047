/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4
  output: 42
END_TEST_DATA
*/
// Each block's locals are its own.
int main(int a)
{
    int r = 0;

    if (a > 2)
    {
        int t = a * 10;

        if (a > 3)
        {
            int u = 2;
            r = t + u;
        }
    }

    return r;
}
