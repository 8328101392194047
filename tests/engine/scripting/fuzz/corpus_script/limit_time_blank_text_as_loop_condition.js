function work() {
var s = " "; for (i = 0; i < 22; i++) { s += s; }
var n = 0;
while (true) { while (s) { n++; } n = (s && s) || s; }
}
work();
