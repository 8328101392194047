/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4
  output: 14
END_TEST_DATA
*/
span<int, 3> source = { 1, 2, 3 };

int main(int x)
{
    span<int, 3> target;
    target = source;
    source[0] = 100;
    target[2] += x;
    return target[0] + target[1] + target[2] + x;
}
