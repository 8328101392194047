var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
while (true) { a.clone(); trace(a); s.concat(s); s.replace("a", "b"); }
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
