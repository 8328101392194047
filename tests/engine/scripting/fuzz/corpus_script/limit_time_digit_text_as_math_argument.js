function work() {
var d = "1"; for (i = 0; i < 22; i++) { d += d; }
while (true) { var x = Math.abs(d) + Math.max(d, 1) + Math.round(d); }
}
work();
