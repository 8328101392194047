/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 1
  output: 105
END_TEST_DATA
*/
// A struct passed by value is copied: the callee's write stays with the copy.
struct State
{
    int value = 4;
};

State state;

int change(State s)
{
    s.value = 100;
    return s.value;
}

int main(int x)
{
    int r = change(state);
    return r + state.value + x;
}
