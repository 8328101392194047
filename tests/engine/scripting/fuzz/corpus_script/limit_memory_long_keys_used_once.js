function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
for (i = 0; i < 40; i++) { var o = {}; o[s + i] = i; }
var m = s.substring(0, 1048576); s = 0;
var list = [];
while (true) { list.push(m + list.length); }
}
work();
