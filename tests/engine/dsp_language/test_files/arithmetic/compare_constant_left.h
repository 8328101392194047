/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: 1.5
  output: 1
END_TEST_DATA
*/
// The constant on the left meets a double: 1.0 < 1.5.
int main(double x)
{
    return 1 < x;
}
