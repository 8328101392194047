/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 14
END_TEST_DATA
*/
static const int Offset = 4;

int main(int x)
{
    static const int Factor = 3;
    return x * Factor + Offset * 2;
}
