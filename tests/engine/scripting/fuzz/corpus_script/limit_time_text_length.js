function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
while (true) { var n = s.length; }
}
work();
