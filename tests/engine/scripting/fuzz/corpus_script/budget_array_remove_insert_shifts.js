var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
var c = a.clone(); c.remove("5"); var b = []; b[60000] = 0; while (true) { b.insert(0, 1); }
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
