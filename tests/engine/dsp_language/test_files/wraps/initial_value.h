/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 5
END_TEST_DATA
*/
wrap<4> global = 6;

// A constant is wrapped when the wrap is made: 6 and 9 give 2 and 1.
int main(int x)
{
    wrap<8> local = 9;
    wrap<3> fromFloat = 1.5f;
    int a = global;
    int b = local;
    int c = fromFloat;
    return a + b + c + x + 1;
}
