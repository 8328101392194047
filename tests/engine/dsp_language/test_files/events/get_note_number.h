/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3932160
  output: 60
END_TEST_DATA
*/
// OrvaEvent.getNoteNumber reads the third byte.
OrvaEvent e;

int main(int x)
{
    e.dword1 = x;
    return e.getNoteNumber();
}
