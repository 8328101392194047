function work() {
var s = "a"; for (i = 0; i < 20; i++) { s += s; }
var list = [];
while (true) { var o = {}; o[s + list.length] = 1; list.push(o); }
}
work();
