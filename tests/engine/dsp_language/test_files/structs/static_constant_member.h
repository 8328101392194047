/*
BEGIN_TEST_DATA
  f: main
  ret: int
  output: 4
END_TEST_DATA
*/
struct Voice
{
    static const int Size = 3;
    int n = 1;
};

Voice v;

int main()
{
    return v.Size + v.n;
}
