var a = [];
for (i = 0; i < 2000; i++) a = [a];
function onNoteOn(n) { trace(a); }
function onControl(c, v) { local b = a.clone(); }
