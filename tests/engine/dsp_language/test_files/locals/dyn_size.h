/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: 9
END_TEST_DATA
*/
span<float, 8> data;

int main(int x)
{
    dyn<float> d = data;
    return d.size() + x;
}
