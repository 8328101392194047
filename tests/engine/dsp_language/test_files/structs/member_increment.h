/*
BEGIN_TEST_DATA
  f: main
  ret: int
  output: 23
END_TEST_DATA
*/
struct Counter
{
    int n = 0;
};

Counter c;

int main()
{
    c.n++;
    c.n++;
    return c.n++ * 10 + c.n;
}
