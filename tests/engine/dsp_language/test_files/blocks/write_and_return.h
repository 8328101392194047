/*
BEGIN_TEST_DATA
  f: main
  ret: block
  args: block
  input: "ramp512.wav"
  output: "ramp512_first_set.wav"
END_TEST_DATA
*/
block main(block b)
{
    b[0] = 1.0f;
    b[1] = b[1] * 2.0f;
    return b;
}
