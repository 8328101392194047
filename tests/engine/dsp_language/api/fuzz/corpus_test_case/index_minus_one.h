/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  error: "Line 13: Out of bounds buffer access: -1"
END_TEST_DATA
*/
// Outside the block a read gives 0, and the index is recorded.
float main(block b)
{
    return b[-1];
}
