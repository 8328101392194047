/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: double
  input: 0.25
  output: 0.25
END_TEST_DATA
*/
float main(double x)
{
    return (float)x;
}
