/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 9
END_TEST_DATA
*/
int main(int x)
{
    return later(x) * 3;
}

int later(int v)
{
    return v + 1;
}
