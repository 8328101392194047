/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: 11
END_TEST_DATA
*/
void add(int& v)
{
    v += 5;
}

int main(int x)
{
    add(x);
    add(x);
    return x;
}
