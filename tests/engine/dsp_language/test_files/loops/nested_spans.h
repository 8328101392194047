/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 21.0
END_TEST_DATA
*/
span<span<float, 3>, 2> matrix = { { 1.0f, 2.0f, 3.0f }, { 4.0f, 5.0f, 6.0f } };

float main(float scale)
{
    float sum = 0.0f;

    for (auto& row : matrix)
        for (auto v : row)
            sum += v * scale;

    return sum;
}
