var n = Math.sqrt(-1); var t = "" + n + [n, n].join(",") + trace([n]);
var i = [n].indexOf(n); var s = "x" == n;
function onNoteOn(x) { local u = t.indexOf(n) + t.replace(n, 1); }
