/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 8.0
END_TEST_DATA
*/
struct Voice
{
    float gain = 1.0f;
    span<float4, 2> state = { 1.0f };
};

Voice v;

// The float4 span lies 4 bytes into the struct: no 16-byte alignment.
float main(float x)
{
    for (auto& s : v.state)
        s = s * 2.0f + x;

    float sum = 0.0f;

    for (auto& s : v.state)
        sum += s[0] + s[3];

    return sum - v.gain - 3.0f;
}
