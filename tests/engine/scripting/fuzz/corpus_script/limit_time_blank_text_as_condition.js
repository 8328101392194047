function work() {
var s = " "; for (i = 0; i < 22; i++) { s += s; }
var n = 0;
while (true) { if (s) { n++; } n = s ? n + 1 : n; }
}
work();
