/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 2.5
  output: 2.5
END_TEST_DATA
*/
span<float, 4> data;

float write(float x)
{
    for (auto& v : data)
    {
        v = x;
        return v;
    }

    return 0.0f;
}

// A return from inside a loop stores the written element first.
float main(float x)
{
    write(x);
    return data[0] + data[1];
}
