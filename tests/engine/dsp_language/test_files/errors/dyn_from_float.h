/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Can't assignfloat to dyn<float>"
END_TEST_DATA
*/
dyn<float> d;

int main(int x)
{
    d = 2.0f;
    return x;
}
