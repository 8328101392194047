/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  error: "Line 13: Out of bounds buffer access: 512"
END_TEST_DATA
*/
// Outside the block a write writes nothing.
float main(block b)
{
    b[512] = 1.0f;
    return b[511];
}
