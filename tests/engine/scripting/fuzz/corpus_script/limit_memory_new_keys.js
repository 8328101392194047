function work() {
var list = [];
while (true) { var o = {}; o.a = 0; o.b = 1; o.c = 2; for (j = 0; j < 64; j++) { o["k" + j] = j; } list.push(o); }
}
work();
