/*
BEGIN_TEST_DATA
  f: main
  ret: block
  args: block
  input: "sine512.wav"
  output: "sine512.wav"
END_TEST_DATA
*/
block main(block b)
{
    return b;
}
