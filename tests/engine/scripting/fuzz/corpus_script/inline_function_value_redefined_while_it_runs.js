inline function f(x) { exec("inline function f(x) { return 0; }"); return [x, x]; }
const var holder = { call: f };
function onNoteOn(n) { var y = holder.call(n); }
