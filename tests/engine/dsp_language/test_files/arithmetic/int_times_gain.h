/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: int
  input: 3
  output: 1.5
END_TEST_DATA
*/
// The int operand takes the floating type.
double main(int a)
{
    return a * 0.5;
}
