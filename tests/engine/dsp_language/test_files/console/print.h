/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 303
END_TEST_DATA
*/
// Console.print returns its argument, in each of its three types.
int main(int x)
{
    float f = Console.print(0.5f);
    double d = Console.print(0.25);
    return Console.print(x) * 100 + (int)((f + (float)d) * 4.0f);
}
