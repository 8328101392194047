/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 0.5
  output: 5.0
END_TEST_DATA
*/
struct Filter
{
    span<float, 4> states = { 1.0f, 2.0f, 3.0f, 4.0f };
    float gain = 0.5f;
};

Filter filter;

float main(float x)
{
    float sum = 0.0f;

    for (auto s : filter.states)
        sum += s * filter.gain;

    return sum * x * 2.0f;
}
