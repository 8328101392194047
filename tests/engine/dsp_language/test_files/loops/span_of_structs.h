/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 3
  output: 30
END_TEST_DATA
*/
struct Voice
{
    int note = 0;
    double gain = 1.0;
};

span<Voice, 4> voices;

// The iterator of a struct is the element itself: members are written in place.
int main(int x)
{
    int n = 0;

    for (auto& v : voices)
    {
        n += x;
        v.note = n;
    }

    int sum = 0;

    for (auto& v : voices)
        sum += v.note;

    return sum + voices[3].note - 12;
}
