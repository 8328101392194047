/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 5
END_TEST_DATA
*/
span<int, 4> data = { 1, 2, 3, 4 };

// The element written before a break is stored.
int main(int x)
{
    for (auto& v : data)
    {
        v = x;
        break;
    }

    return data[0];
}
