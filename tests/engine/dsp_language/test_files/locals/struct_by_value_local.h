/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 7
  output: 107
END_TEST_DATA
*/
struct State
{
    int value = 0;
};

int change(State s)
{
    s.value = 100;
    return s.value;
}

// The callee gets a copy of the local: its write stays with the copy.
int main(int x)
{
    State local;
    local.value = x;
    return change(local) + local.value;
}
