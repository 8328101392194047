function work() {
var s = "a"; for (i = 0; i < 20; i++) { s += s; }
while (true) { var c = [s + 1]; c.push(c); c = 0; }
}
work();
