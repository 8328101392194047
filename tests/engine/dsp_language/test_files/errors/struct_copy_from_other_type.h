/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 14: Can't assignspan<int, 2> to span<int, 3>"
END_TEST_DATA
*/
span<int, 2> small;

int main(int x)
{
    span<int, 3> large = small;
    return x;
}
