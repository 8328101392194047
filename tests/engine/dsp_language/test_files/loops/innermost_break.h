/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 42
END_TEST_DATA
*/
span<int, 3> rows = { 1, 2, 3 };
span<int, 4> columns = { 10, 20, 30, 40 };

// break and continue leave or skip in the innermost loop only.
int main(int x)
{
    int sum = x;

    for (auto r : rows)
    {
        for (auto c : columns)
        {
            if (c == 20)
                continue;

            if (c == 40)
                break;

            sum += r;
        }

        sum += 10;
    }

    return sum;
}
