/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 0.5
  output: 0.0
END_TEST_DATA
*/
float main(float x)
{
    return (x * 2.0f - 1.0f) / 4.0f;
}
