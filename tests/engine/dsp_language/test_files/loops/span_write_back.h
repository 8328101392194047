/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 10
  output: 72
END_TEST_DATA
*/
span<int, 3> data = { 1, 2, 3 };

// A written iterator goes back into its element, a compound write too.
int main(int x)
{
    for (auto& v : data)
        v += x;

    for (auto& v : data)
        v = v * 2;

    return data[0] + data[1] + data[2];
}
