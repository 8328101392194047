function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
while (true) { var c = s + 1; }
}
work();
