/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  error: "Line 12: Out of bounds buffer access: 1000000"
END_TEST_DATA
*/
float main(block b)
{
    return b[1000000] + b[1];
}
