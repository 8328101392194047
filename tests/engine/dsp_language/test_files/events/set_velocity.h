/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 300
  output: 738197504
END_TEST_DATA
*/
// OrvaEvent.setVelocity stores the value's low byte (300 gives 44).
OrvaEvent e;

int main(int x)
{
    e.setVelocity(x);
    return e.dword1;
}
