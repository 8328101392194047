var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
var h = [0, a, 1]; var b = h[1]; a = 0; b = 0; h.remove(h[1]);
