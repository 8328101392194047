var a = [3, "b10", 1.5, "b9", [1]];
a.push(7, 8); a.insert(1, 9); a.remove(8); a.reverse(); a.reserve(16);
var i = a.indexOf(7, -3, 1) + a.contains("3");
a.sortNatural(); var j = a.join(", ");
var s = "  Hello, World  ".trim().toLowerCase().replace("o", "0").split(",");
var c = "abc".charCodeAt(9) + "abc".substring(-1, 2).charAt(1) + String.fromCharCode(-1) + "x".concat(1, 2);
var n = parseInt("0x1F") + parseInt("0X1F") + parseInt("017") + Integer.parseInt(" -12 ") + charToInt("A");
var m = Math.round(2.5) + Math.range(5, 10, 0) + Math.randInt(5, 2) + Math.max(Math.PI, Math.E) + Math.sqr(Math.abs(-3));
var t = typeof a + typeof n + typeof trace + typeof undefined;
var e = eval("1 + 2"); exec("var x = 5;");
var o = { self: 0 };
function onNoteOn(v) { local q = JSON.stringify([v, Math.sin(v)]); o.self = o; var cloneFails = o.clone(); }
function onControl(c, v) { o.self = 0; a.sort(); }
