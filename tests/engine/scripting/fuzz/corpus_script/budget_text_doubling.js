var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
var t = s; for (i = 0; i < 40; i++) { t += t; }
var u = s; for (i = 0; i < 40; i++) { u = u + u; }
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
