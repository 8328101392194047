var s = "a"; for (i = 0; i < 16; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 14; i++) { d = d + "," + d; }
var a = d.split(",");
function onNoteOn(n) {
a.remove("5"); var b = []; b[60000] = 0; while (true) { b.insert(0, 1); }
}
function onControl(c, v) { onNoteOn(1); }
