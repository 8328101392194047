function build(n) { var c = []; for (var i = 0; i < n; i++) c = [c]; return c; }
function buildObject(n) { var o = {}; for (var i = 0; i < n; i++) { var p = {}; p.next = o; o = p; } return o; }
var a = build(400); var keep = a; for (var i = 0; i < 50; i++) keep = keep[0]; a = 0; keep = 0;
var h = [build(400)]; h[0] = 0; var o = {}; o.p = buildObject(400); o["p"] = 0;
function f() { var l = build(400); return 1; } f(); build(400);
var b = build(400); var s = [b[0]]; var b = 0; s = 0;
