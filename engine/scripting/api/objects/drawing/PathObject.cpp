/*
 * Builds and keeps one juce::Path for a script. Points arrive by three routes: single calls from
 * the script, a byte array that loadFromData() packs and loadFromBytes() decodes through
 * ByteReader, and whole paths from native code through setPath(). Each route limits the
 * coordinates before returning, so readers of the path can rely on bounded values. The methods
 * edit the same path in call order, and loading or clearing discards the elements gathered so far.
 */
#include "engine/scripting/api/objects/drawing/PathObject.h"

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/api/objects/drawing/DrawingValues.h"

#include <cstring>

namespace orva::ScriptingObjects
{

namespace path_object_detail
{
// Unchecked, and valid because the constructor below registers its lambdas on a PathObject.
PathObject& pathOf (ApiClass* o) noexcept { return *static_cast<PathObject*> (o); }

/** Reads the binary path format: a number the block ends inside reads 0. */
struct ByteReader
{
    const juce::uint8* data;
    size_t size;
    // Never passes size: nextByte() tests for the end first, and nextCoordinate() checks that four
    // bytes are left. The unsigned subtraction there depends on this, as it would wrap to a huge
    // count otherwise.
    size_t position = 0;

    bool exhausted() const noexcept { return position >= size; }

    juce::uint8 nextByte() noexcept { return exhausted() ? 0 : data[position++]; }

    float nextCoordinate() noexcept
    {
        if (size - position < 4)
        {
            // The leftover bytes are dropped, so later reads also give 0 and the decoding loop
            // ends. If 'l' is followed by six bytes, x uses four of them and y is 0.
            position = size;
            return 0.0f;
        }

        juce::uint32 bits = 0;

        // The value is assembled by shifts, so the result does not depend on the byte order of the
        // machine. The bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
        for (int b = 0; b < 4; ++b)
            bits |= (juce::uint32) data[position++] << (8 * b);

        float f;
        // Copying the bits is the well-defined way to reinterpret them; a pointer cast would break
        // the aliasing rules.
        std::memcpy (&f, &bits, sizeof (f));
        return DrawingValues::limited (f);
    }
};
} // namespace path_object_detail

using namespace path_object_detail;

// getBounds is the one registered function that returns a value. loadFromBytes() and setPath() are
// not registered, so they are open to native callers only.
PathObject::PathObject (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0)
{
    using V = juce::var;

    addFunction1 ("loadFromData", notOnAudioThread, [] (ApiClass* o, V data) { pathOf (o).loadFromData (data); return V::undefined(); });
    addFunction ("closeSubPath", notOnAudioThread, [] (ApiClass* o) { pathOf (o).closeSubPath(); return V::undefined(); });
    addFunction ("clear", notOnAudioThread, [] (ApiClass* o) { pathOf (o).clear(); return V::undefined(); });
    addFunction2 ("startNewSubPath", notOnAudioThread, [] (ApiClass* o, V x, V y) { pathOf (o).startNewSubPath (x, y); return V::undefined(); });
    addFunction2 ("lineTo", notOnAudioThread, [] (ApiClass* o, V x, V y) { pathOf (o).lineTo (x, y); return V::undefined(); });
    addFunction4 ("quadraticTo", notOnAudioThread, [] (ApiClass* o, V cx, V cy, V x, V y)
    {
        pathOf (o).quadraticTo (cx, cy, x, y);
        return V::undefined();
    });
    addFunction3 ("addArc", notOnAudioThread, [] (ApiClass* o, V area, V from, V to) { pathOf (o).addArc (area, from, to); return V::undefined(); });
    addFunction1 ("getBounds", notOnAudioThread, [] (ApiClass* o, V scale) { return pathOf (o).getBounds (scale); });
}

PathObject::~PathObject() = default;

juce::Identifier PathObject::getStaticObjectName()
{
    static const juce::Identifier id ("Path");
    return id;
}

juce::String PathObject::valueText() const
{
    const auto b = path.getBounds();
    return juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " "
         + juce::String (b.getHeight());
}

//==============================================================================
void PathObject::loadFromData (const juce::var& data)
{
    const auto* a = data.getArray();

    if (a == nullptr)
        return;

    juce::MemoryBlock block ((size_t) a->size());
    auto* bytes = static_cast<juce::uint8*> (block.getData());

    // The mask keeps the low byte of any integer: 256 is stored as 0 and -1 as 255.
    for (int i = 0; i < a->size(); ++i)
        bytes[i] = (juce::uint8) (ApiHelpers::toInt64 (a->getReference (i)) & 0xff);

    loadFromBytes (block.getData(), block.getSize());
}

void PathObject::loadFromBytes (const void* bytes, size_t numBytes)
{
    path.clear();
    ByteReader in { static_cast<const juce::uint8*> (bytes), numBytes };

    while (! in.exhausted())
    {
        switch (in.nextByte())
        {
            case 'm':
            {
                // Declarators are evaluated from left to right, which fixes x before y. Reading
                // both inside the call's argument list would leave that order open.
                const auto x = in.nextCoordinate(), y = in.nextCoordinate();
                path.startNewSubPath (x, y);
                break;
            }
            case 'l':
            {
                const auto x = in.nextCoordinate(), y = in.nextCoordinate();
                path.lineTo (x, y);
                break;
            }
            case 'q':
            {
                const auto x1 = in.nextCoordinate(), y1 = in.nextCoordinate();
                const auto x2 = in.nextCoordinate(), y2 = in.nextCoordinate();
                path.quadraticTo (x1, y1, x2, y2);
                break;
            }
            // Cubic curves enter by this code or through setPath(); the script has no method of
            // its own for them.
            case 'b':
            {
                const auto x1 = in.nextCoordinate(), y1 = in.nextCoordinate();
                const auto x2 = in.nextCoordinate(), y2 = in.nextCoordinate();
                const auto x3 = in.nextCoordinate(), y3 = in.nextCoordinate();
                path.cubicTo (x1, y1, x2, y2, x3, y3);
                break;
            }
            case 'c': path.closeSubPath(); break;
            // The alternative set by 'z' is the even-odd rule, under which overlapping parts of a
            // path can cancel into holes.
            case 'n': path.setUsingNonZeroWinding (true); break;
            case 'z': path.setUsingNonZeroWinding (false); break;
            // Returns from the whole function, so bytes after the end code are ignored.
            case 'e': return;
            // Only the code byte itself is skipped; what follows it is read as new codes. Each
            // pass uses up at least one byte, so the loop ends for any input.
            default: break;
        }
    }
}

void PathObject::closeSubPath()
{
    path.closeSubPath();
}

void PathObject::clear()
{
    path.clear();
}

void PathObject::startNewSubPath (const juce::var& x, const juce::var& y)
{
    path.startNewSubPath (DrawingValues::limited (x), DrawingValues::limited (y));
}

void PathObject::lineTo (const juce::var& x, const juce::var& y)
{
    path.lineTo (DrawingValues::limited (x), DrawingValues::limited (y));
}

void PathObject::quadraticTo (const juce::var& cx, const juce::var& cy, const juce::var& x, const juce::var& y)
{
    using DrawingValues::limited;
    path.quadraticTo (limited (cx), limited (cy), limited (x), limited (y));
}

void PathObject::addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians)
{
    const auto r = DrawingValues::limited (ApiHelpers::getRectangleFromVar (area));
    // The final true starts a separate sub-path; with false a line would join the arc to the point
    // reached before.
    path.addArc (r.getX(), r.getY(), r.getWidth(), r.getHeight(), DrawingValues::limitedAngle (fromRadians),
                 DrawingValues::limitedAngle (toRadians), true);
}

juce::var PathObject::getBounds (const juce::var& scaleFactor) const
{
    const auto f = DrawingValues::limited (scaleFactor);
    // Scaling is about the origin, so the position changes along with the size. Bounds of [10, 20,
    // 30, 40] become [20, 40, 60, 80] with factor 2 and [-40, -60, 30, 40] with factor -1.
    return ApiHelpers::getVarRectangle (path.getBounds().transformedBy (juce::AffineTransform::scale (f)));
}

void PathObject::setPath (const juce::Path& newPath)
{
    path = newPath;
    // A native path has not passed the per-coordinate limits of the script methods, so the stored
    // copy is limited here as a whole; the caller's path stays unchanged.
    DrawingValues::limitCoordinates (path);
}

} // namespace orva::ScriptingObjects
