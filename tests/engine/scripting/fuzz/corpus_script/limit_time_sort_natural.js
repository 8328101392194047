function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
var a = [s + 2, s + 1, s + 3];
while (true) { a.sortNatural(); }
}
work();
