/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  output: 0.005859375
END_TEST_DATA
*/
float main(block b)
{
    return b[0] + b[3];
}
