var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
var h = [0, a]; a = 0; h.clear();
