/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 6
END_TEST_DATA
*/
int total = 0;

void add(int v)
{
    total += v;
}

int main(int x)
{
    add(x);
    add(x * 2);
    return total;
}
