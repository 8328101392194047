/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: float
  input: 1.0
  error: "Line 12: Condition must be boolean expression"
END_TEST_DATA
*/
int main(float x)
{
    if (x)
        return 1;

    return 2;
}
