/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: -2
END_TEST_DATA
*/
// Math.min of two ints, a call of the native.
int main(int x)
{
    return Math.min(x, -2);
}
