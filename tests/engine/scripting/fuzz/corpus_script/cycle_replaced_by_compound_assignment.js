var o = {}; o.elf = o; var O = {};
var a = []; a[0] = a; a += 1;
fun= f();
