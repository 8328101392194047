function onNoteOn(n) { exec("function onNoteOn(n) { var y = 2; }"); var x = [n, n]; }
