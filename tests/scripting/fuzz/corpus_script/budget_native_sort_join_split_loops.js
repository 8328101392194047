var s = "a"; for (i = 0; i < 16; i++) { s += s; }
var d = "5,3,8,1"; for (i = 0; i < 14; i++) { d = d + "," + d; }
var a = d.split(",");
function onNoteOn(n) {
while (true) { a.sort(); a.sortNatural(); a.reverse(); a.join(","); d.split(","); }
}
function onControl(c, v) { onNoteOn(1); }
