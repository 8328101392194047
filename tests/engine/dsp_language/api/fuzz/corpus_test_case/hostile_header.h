/*
BEGIN_TEST_DATA
  f: "a::b"
  ret: int
  args: int int
  input: "1 2" 3
  error: "x"
  filename: "../../x"
END_TEST_DATA
