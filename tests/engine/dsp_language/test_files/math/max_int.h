/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 3
END_TEST_DATA
*/
// Math.max of two ints, a call of the native.
int main(int x)
{
    return Math.max(x, -2);
}
