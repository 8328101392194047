/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: block
  input: "ramp512.wav"
  error: "Line 14: Illegal iterator type"
END_TEST_DATA
*/
float main(block b)
{
    double sum = 0.0;

    for (double s : b)
        sum += s;

    return (float) sum;
}
