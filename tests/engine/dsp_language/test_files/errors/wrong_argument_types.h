/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: float
  input: 1.0
  error: "Line 17: Wrong argument types for function call"
END_TEST_DATA
*/
int twice(int a)
{
    return a * 2;
}

int main(float x)
{
    return twice(x);
}
