/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 6
END_TEST_DATA
*/
span<int, 4> values = { 3, 5, 7, 1 };

// auto over a dyn of ints is an int: the division truncates.
int main(int divisor)
{
    dyn<int> d = values;
    int sum = 0;

    for (auto v : d)
        sum += v / divisor;

    return sum;
}
