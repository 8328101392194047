/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  output: 256.0
END_TEST_DATA
*/
// The body overwrites the iterator first: the element isn't read.
float main(block b)
{
    for (auto& s : b)
    {
        s = 0.5f;
    }

    float sum = 0.0f;

    for (auto s : b)
        sum += s;

    return sum;
}
