/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 11: float4 dataalready exists"
END_TEST_DATA
*/
span<float, 4> data;
span<float, 4> data = { 1.0f };

int main(int x)
{
    return x;
}
