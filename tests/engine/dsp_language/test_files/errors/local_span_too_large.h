/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  error: "Line 13: Stack objects exceed the limit of 256 KiB"
END_TEST_DATA
*/
// 4 MiB on the stack of the audio thread: refused.
float main(float x)
{
    span<float, 1048576> samples;
    return x;
}
