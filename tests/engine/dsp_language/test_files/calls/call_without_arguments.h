/*
BEGIN_TEST_DATA
  f: main
  ret: int
  output: 4
END_TEST_DATA
*/
int one() { return 1; }
int two() { return one() + one(); }

int main()
{
    return two() * two();
}
