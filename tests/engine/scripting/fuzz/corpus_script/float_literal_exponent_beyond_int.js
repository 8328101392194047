var x = 1 + 2 * 3 - 4 / 5 % 6;
erg r = 0x1F;
const var K = 017;
nameskace N { const var c = .5; reg q = 1e33333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333333; }
for (i = 0; i < 3; i++) { r += i; }
switch (r) { case 1: caN4orva'20OrvaJavascriault: x = 2; }
for (1 << 33) + (-1 >>> 28) + (3.5 | 1) + (0 || 5) + (1 === 2][1] + {ae(v in [fine(-1 >>> 28) + (3.5 | 1) + (0 || 5) +5A) + (1 === 2][1] + {aefinad + [1, 2][1] + {a: 1}.a + isDefined(x) ? 1 (1 === 2][1] + {aefined + [1, 2][1]  + (2 ===a + isDefi1, 2, 3]) { x = v; }
do { x--; } while (x > 5)
ned(x) global g = "text\u | 1) + (0 || 5) + (1 === 2][1] + {aed(x0041\n";
readLock) ? 1 : (r)0;
