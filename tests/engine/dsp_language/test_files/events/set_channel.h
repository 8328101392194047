/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 257
  output: 256
END_TEST_DATA
*/
// OrvaEvent.setChannel stores the value's low byte in the second byte.
OrvaEvent e;

int main(int x)
{
    e.setChannel(x);
    return e.dword1;
}
