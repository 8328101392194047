/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 0
  output: 0
END_TEST_DATA
*/
dyn<float> empty;
int counter = 0;

// A dyn without elements never runs the body.
int main(int x)
{
    for (auto& s : empty)
    {
        s = 1.0f;
        counter += 1;
    }

    return counter + x;
}
