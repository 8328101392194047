/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: int
  input: 0
  output: 0.5
END_TEST_DATA
*/
double main(int c)
{
    return (c ? 1 : 2.0) / 4;
}
