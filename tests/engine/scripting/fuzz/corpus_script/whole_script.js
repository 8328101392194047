include("lib.js");
include("{DEVICE}.js");
reg count = 0;
const var K = libTwice(3);
namespace Tools
{
    inline function clampTo(x) { local limit = 10; return x > limit ? limit : x; }
}
inline function identity(x) { return x; }
var nested = identity(identity(1));
var asValue = identity;
function onNoteOn(n)
{
    local v = Tools.clampTo(n);
    count = count + v + asValue(2) + innerPlain(K);
}
function onControl(c, value)
{
    for (i = 0; i < 3; i++) { count = count - 1; }
}
