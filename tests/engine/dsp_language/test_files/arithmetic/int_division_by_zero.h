/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 0
END_TEST_DATA
*/
// A zero divisor gives 0 instead of a fault.
int main(int a)
{
    int zero = a - a;
    return 10 / zero + 10 % zero;
}
