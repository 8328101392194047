/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: -4
  output: 4
END_TEST_DATA
*/
int positive(int v)
{
    if (v < 0)
        return 0;

    return v;
}

int main(int x)
{
    return positive(x) * 10 + positive(-x);
}
