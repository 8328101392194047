/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: double
  input: -2.5
  output: -2
END_TEST_DATA
*/
int main(double x)
{
    return x;
}
