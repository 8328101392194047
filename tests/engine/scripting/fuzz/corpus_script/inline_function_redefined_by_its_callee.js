inline function g() { exec("inline function f(x) { return 0; }"); }
inline function f(x) { g(); return [x, x]; }
function onNoteOn(n) { var y = f(n); }
