function work() {
var parts = [];
for (i = 0; i < 65536; i++) { parts.push("k" + i + ":" + i); }
var code = "var big = {" + parts.join(",") + "};";
while (true) { exec(code); }
}
work();
