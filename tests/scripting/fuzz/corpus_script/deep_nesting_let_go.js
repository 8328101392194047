function build(n) { var c = []; for (var i = 0; i < n; i++) c = [c]; return c; }
function buildObject(n) { var o = {}; for (var i = 0; i < n; i++) { var p = {}; p.next = o; o = p; } return o; }
var a = build(3000); var keep = a; for (var i = 0; i < 100; i++) keep = keep[0]; a = 0; keep = 0;
var h = [build(3000)]; h[0] = 0; var o = {}; o.p = buildObject(3000); o["p"] = 0;
function f() { var l = build(3000); return 1; } f(); build(3000);
var b = build(3000); var s = [b[0]]; var b = 0; s = 0;
