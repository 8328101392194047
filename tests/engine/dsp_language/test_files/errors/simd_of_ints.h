/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Can't convert non-float to SIMD"
END_TEST_DATA
*/
span<int, 8> data;

int main(int x)
{
    for (auto& v : data.toSimd())
        v *= 2.0f;

    return x;
}
