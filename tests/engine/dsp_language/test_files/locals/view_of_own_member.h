/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 2.0
  output: 12.0
END_TEST_DATA
*/
struct Buffer
{
    span<float, 3> data = { 1.0f, 2.0f, 3.0f };
    dyn<float> view;

    void prepare() { view = data; }

    float sum()
    {
        float s = 0.0f;

        for (auto v : view)
            s += v;

        return s;
    }
};

Buffer buffer;

// A member function may point the object's dyn at the object's own span.
float main(float x)
{
    buffer.prepare();
    return buffer.sum() * x;
}
