/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: 13
END_TEST_DATA
*/
struct Settings
{
    int mode = 4;
    span<int, 2> limits = { 2, 6 };
};

// A local without initialiser starts with its type's defaults, each time it is defined.
int main(int x)
{
    Settings s;
    s.mode += x;
    return s.mode + s.limits[0] + s.limits[1];
}
