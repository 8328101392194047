var a = [1]; var b = [1];
for (i = 0; i < 40; i++) { a = [a, a]; b = [b, b]; }
var same = a == b && [1, b].indexOf(a) == 1 && [b].contains(a);
var c = [b, 1, b]; c.remove(a);
function s(x) { switch (x) { case 1: return 1; case b: return 2; } return 3; }
var k = s(a);
function onNoteOn(n) { trace(a); }
function onControl(c, v) { local j = JSON.stringify(a); local d = a.clone(); }
