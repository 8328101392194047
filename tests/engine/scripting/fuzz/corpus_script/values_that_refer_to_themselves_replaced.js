var o = {}; o.self = o; var o = {};
var a = []; a[0] = a; a = 1;
function f() { var l = [1]; l[1] = l; l = 0; return 1; }
var x = f();
