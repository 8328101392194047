/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 12
END_TEST_DATA
*/
span<int, 12> data;

int main(int x)
{
    return data.size() + x;
}
