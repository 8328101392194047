var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
var b = []; b[20000] = 1; var t = b.join(s);
var r = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa".replace("a", s + s + s + s + s + s + s + s + s + s);
var m = t.concat(t, t, t, t, t, t, t, t, t);
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
