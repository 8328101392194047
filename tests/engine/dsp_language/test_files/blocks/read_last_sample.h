/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  output: 0.998046875
END_TEST_DATA
*/
float main(block b)
{
    return b[511];
}
