var a = [1]; var b = [1];
var same = [[2]].indexOf([2]) == 0 && [1, [2]] == [1, [2]];
function onNoteOn(n) { a[1] = a; b[1] = b; local self = a.contains(a) && a == a; local fails = a.indexOf(b); }
function onControl(c, v) { a[1] = 0; b[1] = 0; }
