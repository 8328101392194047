/*
BEGIN_TEST_DATA
  f: main
  ret: int
  error: "Line 13: wrap limit exceeds span size"
END_TEST_DATA
*/
span<int, 4> s;
wrap<5> w;

int main()
{
    return s[w];
}
