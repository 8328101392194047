/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  error: "Line 16: iterator type mismatch: int expected: float"
END_TEST_DATA
*/
span<float, 4> data;

float main(float x)
{
    float sum = x;

    for (int v : data)
        sum += 1.0f;

    return sum;
}
