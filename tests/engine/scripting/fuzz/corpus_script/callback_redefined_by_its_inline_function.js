inline function h() { exec("function onNoteOn(n) { }"); }
function onNoteOn(n) { h(); var x = [n, n]; }
