/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 13
END_TEST_DATA
*/
span<int, 8> data = { 1, 2, 3, 4, 5, 6, 7, 8 };

int main(int x)
{
    int sum = x;

    for (auto d : data)
    {
        if (d == 2)
            continue;

        if (d > 5)
            break;

        sum += d;
    }

    return sum;
}
