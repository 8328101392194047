/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 0.5
  output: 2.5
END_TEST_DATA
*/
float mix(float a, float b, int n)
{
    return a * n + b;
}

float main(float x)
{
    return mix(x, 1.0f, 3);
}
