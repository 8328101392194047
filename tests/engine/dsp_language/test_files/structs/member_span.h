/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4
  output: 8
END_TEST_DATA
*/
struct Voice
{
    span<int, 3> notes;
};

Voice v;

int main(int x)
{
    v.notes[2] = x;
    return v.notes[2] * 2 + v.notes[0];
}
