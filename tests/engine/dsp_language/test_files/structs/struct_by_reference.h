/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 7
  output: 8
END_TEST_DATA
*/
struct State
{
    int value = 4;
};

State state;

void increment(State& s)
{
    s.value++;
}

int main(int x)
{
    state.value = x;
    increment(state);
    return state.value;
}
