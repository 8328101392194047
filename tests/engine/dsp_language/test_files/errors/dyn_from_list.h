/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 10: Can't initialise dyn<float> from a list"
END_TEST_DATA
*/
dyn<float> d = { 4096, 16 };

int main(int x)
{
    return x;
}
