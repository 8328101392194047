/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: float
  input: -2.75
  output: -2
END_TEST_DATA
*/
int main(float x)
{
    return (int)x;
}
