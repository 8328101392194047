/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 200
  output: 8323072
END_TEST_DATA
*/
// OrvaEvent.setNoteNumber stores 127 for a low byte of 128 or more.
OrvaEvent e;

int main(int x)
{
    e.setNoteNumber(x);
    return e.dword1;
}
