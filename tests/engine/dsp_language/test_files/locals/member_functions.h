/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 31
END_TEST_DATA
*/
struct Counter
{
    int value = 3;

    int get() { return value; }

    void add(int amount)
    {
        value += amount;
    }

    int twice() { return get() * 2; }
};

Counter counter;

// A member function reads and writes the object it is called on.
int main(int x)
{
    Counter local;
    local.add(x * 5);
    counter.add(x);
    return local.twice() + counter.get() + local.value - 13;
}
