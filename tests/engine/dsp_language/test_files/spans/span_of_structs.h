/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 0.5
  output: 4.5
END_TEST_DATA
*/
// Three floats: the elements are 12 bytes apart.
struct Triple
{
    float a = 1.0f;
    float b = 2.0f;
    float c = 3.0f;
};

span<Triple, 3> triples;

float main(float x)
{
    triples[2].b = x;
    return triples[2].b + triples[1].c + triples[2].a;
}
