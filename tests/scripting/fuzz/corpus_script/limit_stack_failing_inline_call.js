var a = []; for (i = 0; i < 1000000; i++) { a = [a]; }
inline function f(x, n) { return f(x, n + 1); }
f(a, 0);
