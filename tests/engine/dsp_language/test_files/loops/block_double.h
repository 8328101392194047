/*
BEGIN_TEST_DATA
  f: main
  ret: block
  args: block
  input: "sine512.wav"
  output: "sine512_doubled.wav"
END_TEST_DATA
*/
// Every sample is written back into the block.
block main(block b)
{
    for (auto& s : b)
        s *= 2.0f;

    return b;
}
