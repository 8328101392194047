inline function twice(x) { return x * 2; }
Globals.twice = twice;
function onNoteOn(n) {
  var y = Globals.twice(n);
  Globals.twice = 0;
}
