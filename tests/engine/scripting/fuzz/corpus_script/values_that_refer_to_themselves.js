var a = []; a[1] = a; var o = {}; o.self = o; o.list = [o, a];
reg r = [[]]; r[0][0] = r; const var c = {"x": []}; c.x[0] = c;
function onNoteOn(n) { local l = [[]]; l[0][0] = l; }
