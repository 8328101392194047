var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
function fill() { var list = []; while (true) { list.push(s + list.length); list.push([s + 1, s + 2]); } }
fill();
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
