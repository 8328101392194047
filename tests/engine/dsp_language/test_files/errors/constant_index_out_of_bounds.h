/*
BEGIN_TEST_DATA
  f: main
  ret: int
  error: "Line 12: constant index out of bounds"
END_TEST_DATA
*/
span<int, 3> s;

int main()
{
    return s[3];
}
