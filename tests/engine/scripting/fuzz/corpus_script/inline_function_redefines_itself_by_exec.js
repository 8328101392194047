inline function f(x) { exec("inline function f(x) { return 2; }"); return [x, x]; }
function onNoteOn(n) { var y = f(n); }
