/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 4.0
  output: 7.5
END_TEST_DATA
*/
span<float, 4> values = { 2.0f, 4.0f, 6.0f, 8.0f };

// Each lane is divided.
float main(float x)
{
    float4 v = values;
    v = v / x;
    v /= 0.5f;
    return v[0] + v[1] + v[2] + v[3] - 2.5f;
}
