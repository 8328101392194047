/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 21.0
END_TEST_DATA
*/
void swap(float& a, float& b)
{
    float t = a;
    a = b;
    b = t;
}

float main(float x)
{
    float y = 2.0f;
    swap(x, y);
    return x * 10.0f + y;
}
