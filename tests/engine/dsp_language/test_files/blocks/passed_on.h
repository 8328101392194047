/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "sine512.wav"
  output: 0.5
END_TEST_DATA
*/
float quarter(block b)
{
    return b[16];
}

float main(block b)
{
    return quarter(b);
}
