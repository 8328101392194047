/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 5
  output: 25
END_TEST_DATA
*/
struct Pair
{
    int a = 1;
    int b = 2;
};

// An assignment copies the object; the copies stay apart.
int main(int x)
{
    Pair first;
    Pair second;
    first.a = x;
    second = first;
    first.b = 100;
    return second.a * 4 + second.b + first.a - 2;
}
