/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int float
  input: 1 1.5
  output: 1
END_TEST_DATA
*/
int main(int a, float b)
{
    return a < b;
}
