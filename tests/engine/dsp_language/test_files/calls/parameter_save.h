/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: 1101
END_TEST_DATA
*/
// The callee's write to its parameter leaves the caller's variable.
int bump(int v)
{
    v = v + 10;
    return v;
}

int main(int x)
{
    int r = bump(x);
    return r * 100 + x;
}
