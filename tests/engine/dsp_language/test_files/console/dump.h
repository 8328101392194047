/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 2
  output: 7
END_TEST_DATA
*/
// Console.dump hands the class data to the console and changes nothing.
int counter = 5;

int main(int x)
{
    counter += x;
    Console.dump();
    return counter;
}
