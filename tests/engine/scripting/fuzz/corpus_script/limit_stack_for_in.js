var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
var h = [a]; a = 0; for (x in h) { h = 0; }
