/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 10802.5
END_TEST_DATA
*/
// sfloat.advance: four steps from 0 to 1 give 0, 0.25, 0.5, 0.75; the fifth gives 1 and changes nothing.
sfloat s;

float main(float x)
{
    s.prepare(1.0, 0.004);
    s.set(x);
    float a = s.advance();
    float b = s.advance();
    float c = s.advance();
    float d = s.advance();
    float e = s.advance();
    return a + b * 10.0f + c * 100.0f + d * 1000.0f + e * 10000.0f;
}
