/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: -1
END_TEST_DATA
*/
int k(int a) { return a; }

int main(int x)
{
    int s = 0;

    if (k(x) > 2)
        s = k(x) * 2;
    else
        s = 0 - k(x);

    return s;
}
