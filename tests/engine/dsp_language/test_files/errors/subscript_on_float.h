/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  error: "Line 12: Can't use []-operator"
END_TEST_DATA
*/
float main(float x)
{
    return x[0];
}
