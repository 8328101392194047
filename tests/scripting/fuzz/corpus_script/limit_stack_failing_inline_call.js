var a = []; for (i = 0; i < 1000000; i++) { a = [a]; }
inline function f(x) { return x == x[0]; }
f(a);
