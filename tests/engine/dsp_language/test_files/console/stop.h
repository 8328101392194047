/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 21
  output: 42
END_TEST_DATA
*/
// Console.stop records the variables; without enabled breakpoints it goes on at once.
int main(int x)
{
    int y = x * 2;
    Console.stop(1);
    Console.stop(0);
    return y;
}
