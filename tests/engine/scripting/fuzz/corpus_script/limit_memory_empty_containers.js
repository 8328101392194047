function work() {
var rows = [];
while (true) { var row = []; for (j = 0; j < 512; j++) { row.push([]); row.push({}); } rows.push(row); }
}
work();
