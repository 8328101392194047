/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 7
END_TEST_DATA
*/
// Each call's parameters are its own, also when the calls nest.
int add(int a, int b)
{
    return a + b;
}

int main(int x)
{
    return add(x, add(x, add(x, 1)));
}
