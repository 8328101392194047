/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 14.0
END_TEST_DATA
*/
float main(float x)
{
    float4 a = { 1.0f, 2.0f, 3.0f, 4.0f };
    float4 b = 1.0f;
    a = a - b * x;
    a += b + b;
    return a[0] + a[1] + a[2] + a[3] - 0.0f;
}
