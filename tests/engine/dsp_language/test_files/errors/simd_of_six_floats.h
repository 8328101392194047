/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Span needs to be multiple of 4 to be convertible to SIMD"
END_TEST_DATA
*/
span<float, 6> data;

int main(int x)
{
    for (auto& v : data.toSimd())
        v *= 2.0f;

    return x;
}
