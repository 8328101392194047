/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int int
  input: 0 5
  output: 5
END_TEST_DATA
*/
int main(int a, int b)
{
    int r = a && b++;
    return r * 10 + b;
}
