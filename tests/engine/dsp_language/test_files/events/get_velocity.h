/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: -1879048192
  output: 144
END_TEST_DATA
*/
// OrvaEvent.getVelocity reads the fourth byte as 0 to 255 (0x90 is 144).
OrvaEvent e;

int main(int x)
{
    e.dword1 = x;
    return e.getVelocity();
}
