function work() {
var s = "a"; for (i = 0; i < 20; i++) { s += s; }
for (i = 0; i < 10000; i++) { var c = [i]; c.push(c); c = 0; }
var list = [];
while (true) { list.push(s + list.length); }
}
work();
