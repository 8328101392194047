/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: int
  input: 3
  output: 0.75
END_TEST_DATA
*/
double main(int x)
{
    return (double)x / 4.0;
}
