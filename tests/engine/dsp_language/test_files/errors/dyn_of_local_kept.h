/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 21: Can't keep a dyn of a local object beyond its function"
END_TEST_DATA
*/
dyn<float> kept;

// The local's memory is gone after the call: a class variable can't view it.
int main(int x)
{
    span<float, 4> local = 1.0f;
    dyn<float> inside = local;

    for (auto& s : inside)
        s += 1.0f;

    kept = local;
    return x;
}
