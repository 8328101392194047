/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Can't iterate over int"
END_TEST_DATA
*/
int main(int x)
{
    int sum = 0;

    for (auto v : x)
        sum += v;

    return sum;
}
