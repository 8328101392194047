/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 14
END_TEST_DATA
*/
span<int, 5> data = { 10, 20, 30, 40, 50 };

// A compound assignment wraps its result; the wrap indexes a span.
int main(int x)
{
    wrap<5> index = 4;
    index += x;
    int first = data[index];
    index -= 5;
    index *= 2;
    return first / 10 + index + 7;
}
