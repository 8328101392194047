/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 1000
END_TEST_DATA
*/
// Math.randomDouble: every value in [0, 1).
span<int, 1000> slots;

int main(int n)
{
    int inRange = 0;

    for (auto s : slots)
    {
        double r = Math.randomDouble();

        if (r >= 0.0 && r < 1.0)
            inRange += 1;
    }

    return inRange + n;
}
