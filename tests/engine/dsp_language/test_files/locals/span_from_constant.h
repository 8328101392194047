/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 9.0
END_TEST_DATA
*/
float main(float x)
{
    span<float, 4> filled = 2.0f;
    span<float, 4> listed = { 0.25f };
    return filled[0] + filled[1] + filled[2] + filled[3] + listed[3] * x * 4.0f;
}
