var s = "a"; for (i = 0; i < 16; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 14; i++) { d = d + "," + d; }
var a = d.split(",");
function onNoteOn(n) {
var t = s; for (i = 0; i < 40; i++) { t += t; }
var u = s; for (i = 0; i < 40; i++) { u = u + u; }
}
function onControl(c, v) { onNoteOn(1); }
