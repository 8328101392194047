/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 1.0
  error: "Line 19: Class data exceeds the limit of 64 MiB"
END_TEST_DATA
*/
// 160 MiB of class data: refused at the first variable past 64 MiB.
span<double, 1048576> a1;
span<double, 1048576> a2;
span<double, 1048576> a3;
span<double, 1048576> a4;
span<double, 1048576> a5;
span<double, 1048576> a6;
span<double, 1048576> a7;
span<double, 1048576> a8;
span<double, 1048576> a9;
span<double, 1048576> a10;
span<double, 1048576> a11;
span<double, 1048576> a12;
span<double, 1048576> a13;
span<double, 1048576> a14;
span<double, 1048576> a15;
span<double, 1048576> a16;
span<double, 1048576> a17;
span<double, 1048576> a18;
span<double, 1048576> a19;
span<double, 1048576> a20;

double main(double x)
{
    return x;
}
