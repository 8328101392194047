/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 17: Can't use rvalues for reference parameters"
END_TEST_DATA
*/
void add(int& v)
{
    v += 1;
}

int main(int x)
{
    add(x + 1);
    return x;
}
