/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 3.0
  output: 18.0
END_TEST_DATA
*/
span<float, 3> data = { 1.0f, 2.0f, 3.0f };

// Writes through a dyn's iterator reach the span it views.
float main(float x)
{
    dyn<float> view = data;

    for (auto& s : view)
        s *= x;

    return data[0] + data[1] + data[2];
}
