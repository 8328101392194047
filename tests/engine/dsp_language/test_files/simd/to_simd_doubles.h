/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 72.0
END_TEST_DATA
*/
span<float, 8> data = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };

// A span of eight floats seen as two float4: times 2 doubles all eight.
float main(float x)
{
    for (auto& v : data.toSimd())
        v *= 2.0f;

    float sum = 0.0f;

    for (auto s : data)
        sum += s;

    return sum * x;
}
