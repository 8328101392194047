/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  error: "Line 19: type mismatch at index 1"
END_TEST_DATA
*/
struct Point
{
    float x = 0.0f;
    float y = 0.0f;
};

// The initialiser doesn't fit the type: the definition fails.
float main(float v)
{
    Point p = { 1.0f, 2 };
    return p.x + v;
}
