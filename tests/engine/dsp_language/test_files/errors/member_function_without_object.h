/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 21: Can't call P::get without an object"
END_TEST_DATA
*/
struct P
{
    int a = 1;

    int get() { return a; }
};

P p;

int main(int x)
{
    return P::get() + x;
}
