/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 24
END_TEST_DATA
*/
span<int, 4> data = { 1, 2, 3, 4 };

int total(int factor)
{
    int sum = 0;

    for (auto v : data)
        sum += v * factor;

    return sum;
}

// Loops in callees and in the caller share the call's budget.
int main(int x)
{
    int sum = 0;

    for (auto v : data)
        sum += v - v;

    return sum + total(x) + total(0) + 4;
}
