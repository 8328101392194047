var s = "a"; for (i = 0; i < 12; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 10; i++) { d = d + "," + d; }
var a = d.split(",");
function hostile() {
while (true) { a.indexOf(7); a.contains(7); s.lastIndexOf("ab"); s.indexOf("\u00e9a"); }
}
function onNoteOn(n) { hostile(); }
function onControl(c, v) { hostile(); }
