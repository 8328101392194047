var s = "a"; for (i = 0; i < 16; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 14; i++) { d = d + "," + d; }
var a = d.split(",");
function onNoteOn(n) {
var b = []; b[200] = 1; var t = b.join(s + s + s + s);
var r = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa".replace("a", s + s + s + s + s + s);
}
function onControl(c, v) { onNoteOn(1); }
