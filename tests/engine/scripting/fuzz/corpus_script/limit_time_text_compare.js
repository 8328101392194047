function work() {
var s = "a"; for (i = 0; i < 24; i++) { s += s; }
var t = s + "b"; var u = s + "c";
while (true) { var e = (t == u) + (t < u) + (t != u) + [t].indexOf(u); }
}
work();
