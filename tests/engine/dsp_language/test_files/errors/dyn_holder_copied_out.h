/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  error: "Line 24: Can't keep a dyn of a local object beyond its function"
END_TEST_DATA
*/
struct Holder
{
    span<float, 2> data;
    dyn<float> view;
};

Holder kept;

// A copy of an object with a view of the stack can't go into the class data.
int main(int x)
{
    span<float, 2> local;
    Holder h;
    h.view = local;
    kept = h;
    return x;
}
