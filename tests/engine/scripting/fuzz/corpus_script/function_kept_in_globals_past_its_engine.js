reg offset = 5;
Globals.shift = function(x) { return [x + offset, offset]; };
function onNoteOn(n) {
  var y = Globals.shift(n);
  Globals.shift = 0;
}
