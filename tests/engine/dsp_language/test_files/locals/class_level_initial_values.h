/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 28.0
END_TEST_DATA
*/
struct Voice
{
    float gain = 0.5f;
    wrap<4> position = 6;
};

span<float, 4> table = { 1.0f, 2.0f, 3.0f, 4.0f };
dyn<float> view = table;
Voice voice = { 2.0f, 3 };
wrap<3> index = 7;

// Class variables start with their lists and constants; a dyn with the span it views.
float main(float x)
{
    float sum = 0.0f;

    for (auto s : view)
        sum += s;

    return sum * voice.gain + table[voice.position] + table[index] + x + 1.0f;
}
