/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4660
  output: 18
END_TEST_DATA
*/
// OrvaEvent.getChannel reads the second byte.
OrvaEvent e;

int main(int x)
{
    e.dword1 = x;
    return e.getChannel();
}
