/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 10.0
  output: 321.0
END_TEST_DATA
*/
struct Point
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

float main(float scale)
{
    Point p = { 1.0f, 2.0f, 3.0f };
    return p.z * scale * scale + p.y * scale + p.x;
}
