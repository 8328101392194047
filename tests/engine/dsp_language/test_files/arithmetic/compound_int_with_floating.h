/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 7
  output: 3
END_TEST_DATA
*/
// Computed in double, then truncated: 7 * 0.5 = 3.5.
int main(int a)
{
    a *= 0.5;
    return a;
}
