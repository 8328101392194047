/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  output: 255.5
END_TEST_DATA
*/
// The iterator of a block is a float; reading it stores nothing back.
float main(block b)
{
    float sum = 0.0f;

    for (auto s : b)
        sum += s;

    return sum;
}
