var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
var b = []; b[1048570] = 0; b.push(1, 2, 3, 4, 5, 6, 7, 8);
var c = []; c[2000000] = 1; c.reserve(3000000);
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
