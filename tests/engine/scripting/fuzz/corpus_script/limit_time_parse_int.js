function work() {
var d = " 1"; for (i = 0; i < 23; i++) { d += d; }
while (true) { var n = parseInt(d); }
}
work();
