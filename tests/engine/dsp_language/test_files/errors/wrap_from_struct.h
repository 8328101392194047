/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 19: Can't assignP to wrap<4>"
END_TEST_DATA
*/
struct P
{
    int a = 1;
};

P p;

int main(int x)
{
    wrap<4> w = p;
    return x;
}
