var a = []; for (i = 0; i < 300000; i++) { a = [a]; }
function take() { var t = a; a = 0; return t; }
[0].contains(take());
