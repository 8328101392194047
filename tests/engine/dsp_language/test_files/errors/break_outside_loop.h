/*
BEGIN_TEST_DATA
  f: main
  ret: int
  error: "Line 10: a break may only be used within a loop or switch"
END_TEST_DATA
*/
int main()
{
    break;
    return 1;
}
