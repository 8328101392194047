var x = 1 + 2 * 3 - 4 / 5 % 6;
reg r = 0x1F;
const var K = 017;
namespace N { const var c = .5; reg q = 1e3; }
for (i = 0; i < 3; i++) { r += i; }
switch (r) { case 1: case 2: { x = 1; } default: x = 2; }
for (v in [1, 2, 3]) { x = v; }
do { x--; } while (x > 0)
global g = "text\u0041\n";
readLock(r);
