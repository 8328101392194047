var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
inline function f(x, n) { return f(x, n + 1); }
inline function g() { return f([a], 0); }
g();
