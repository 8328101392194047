function work() {
var s = " "; for (i = 0; i < 22; i++) { s += s; }
var a = [1, 2, 3];
while (true) { var x = a[s]; a[s] = x; }
}
work();
