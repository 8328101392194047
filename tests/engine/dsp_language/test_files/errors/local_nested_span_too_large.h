/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  error: "Line 12: Stack objects exceed the limit of 256 KiB"
END_TEST_DATA
*/
float main(float x)
{
    span<span<float, 1048576>, 1048576> samples;
    return x;
}
