function work() {
var s = "a"; for (i = 0; i < 20; i++) { s += s; }
for (n = 0; n < 640; n++) { var c = [s + n]; c.push(c); c = 0; }
}
work();
