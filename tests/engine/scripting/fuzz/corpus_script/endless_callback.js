inline function r(n) { return r(n); }
function onNoteOn(n) { r(n); }
function onControl(c, v) { while (true) {} }
