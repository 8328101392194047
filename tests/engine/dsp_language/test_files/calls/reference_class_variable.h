/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 5
END_TEST_DATA
*/
int counter = 1;

void add(int& v, int n)
{
    v += n;
}

int main(int x)
{
    add(counter, x);
    add(counter, x);
    return counter;
}
