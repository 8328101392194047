function work() {
var o = {};
while (true) { o = { next: [o] }; }
}
work();
