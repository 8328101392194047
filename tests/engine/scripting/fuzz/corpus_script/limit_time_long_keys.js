function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
var o = {}; o[s] = 1; var k = s + "";
while (true) { var v = o[k]; o[k] = v; }
}
work();
