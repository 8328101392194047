/*
BEGIN_TEST_DATA
  f: main
  ret: int
  args: int
  input: 4
  output: 23
END_TEST_DATA
*/
int counter = 10;
double scale = 0.5;

int main(int x)
{
    counter += x;
    scale *= 2.0;
    return counter + (int)(scale * 9.0);
}
