// The script's Path object: bounds, bytes of the binary path format, the
// drawing ranges every coordinate passes, and fitting paths to areas.

#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orva
{
namespace
{

using ScriptingObjects::PathObject;

// Checks path objects along two routes: script code that the rig compiles and runs, and direct
// calls on a PathObject made without a processor. Loaded bytes are put together with PathBytes,
// and elementsOf turns the resulting path into text that can be compared with a table. Common to
// these tests is that numbers which are not finite, or too large, end up as finite coordinates
// within the drawing range. The last test leaves the object aside and calls
// DrawingValues::fitToArea on plain JUCE paths.
const auto nan = std::numeric_limits<double>::quiet_NaN();
const auto inf = std::numeric_limits<double>::infinity();

/** The bytes of the binary path format: codes and little-endian floats. */
struct PathBytes
{
    // Returns the object itself, as number() and raw() do, so that a table entry can write a whole
    // path as one chain.
    PathBytes& code (char c)
    {
        bytes.push_back ((juce::uint8) c);
        return *this;
    }

    // The shifts emit the lowest byte first, so the result is little-endian on any host. For
    // example 10.0f has the bits 0x41200000 and gives the bytes 0, 0, 32, 65, the same four that
    // the script case for loadFromData writes by hand.
    PathBytes& number (float f)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &f, 4);

        for (int b = 0; b < 4; ++b)
            bytes.push_back ((juce::uint8) (bits >> (8 * b)));

        return *this;
    }

    // Adds a single byte, which lets a case stop in the middle of a number.
    PathBytes& raw (juce::uint8 b)
    {
        bytes.push_back (b);
        return *this;
    }

    // Gives the bytes as integers from 0 to 255 in an array, the form in which a script passes
    // them.
    juce::var asArray() const
    {
        juce::Array<juce::var> a;

        for (auto b : bytes)
            a.add ((int) b);

        return a;
    }

    std::vector<juce::uint8> bytes;
};

// Curves are shown by their end point alone: a quadratic with the control point 1 2 and the end 3
// 4 reads "q 3 4". What happens to control points has to be checked through the bounds.
juce::String elementsOf (const juce::Path& p)
{
    juce::StringArray e;

    for (juce::Path::Iterator i (p); i.next();)
    {
        using I = juce::Path::Iterator;

        switch (i.elementType)
        {
            case I::startNewSubPath: e.add ("m " + juce::String (i.x1) + " " + juce::String (i.y1)); break;
            case I::lineTo:          e.add ("l " + juce::String (i.x1) + " " + juce::String (i.y1)); break;
            case I::quadraticTo:     e.add ("q " + juce::String (i.x2) + " " + juce::String (i.y2)); break;
            case I::cubicTo:         e.add ("b " + juce::String (i.x3) + " " + juce::String (i.y3)); break;
            case I::closePath:       e.add ("c"); break;
            default: break;
        }
    }

    return e.joinIntoString (", ");
}

// The value has to hold an array, since the result of getArray() is dereferenced directly.
juce::String boundsText (const juce::var& b)
{
    juce::StringArray parts;

    for (auto& v : *b.getArray())
        parts.add (juce::String ((double) v));

    return parts.joinIntoString (" ");
}

TEST (PathObject, BoundsOfScriptPathsScaleAndMirror)
{
    struct Case
    {
        const char* code;
        const char* bounds;
    };

    // Scaling by -1 turns the bounds 0 0 10 20 into -10 -20 10 20: the origin moves, but width and
    // height stay positive. Where the script computes NaN or infinity, the coordinate counts as 0,
    // so the points are (0, 5) and (4, 0) and the bounds 0 0 4 5. Arc angles start at the top and
    // run clockwise, so an arc from 0 to pi covers the right half of its area, 50 0 50 100.
    const Case cases[] = {
        { "Test.record(b(p.getBounds(1.0)));", "0 0 0 0" },
        { "p.startNewSubPath(0, 0); p.lineTo(10, 20); Test.record(b(p.getBounds(2.0)));", "0 0 20 40" },
        { "p.startNewSubPath(0, 0); p.lineTo(10, 20); Test.record(b(p.getBounds(-1.0)));", "-10 -20 10 20" },
        // control points count
        { "p.startNewSubPath(0, 0); p.quadraticTo(5, 30, 10, 0); Test.record(b(p.getBounds(1.0)));", "0 0 10 30" },
        { "p.startNewSubPath(Math.sqrt(-1), 5); p.lineTo(4, 1.0 / 0.0); Test.record(b(p.getBounds(1.0)));", "0 0 4 5" },
        { "p.startNewSubPath(0, 0); p.lineTo(10, 20); p.clear(); p.startNewSubPath(3, 4); p.lineTo(5, 8);"
          "Test.record(b(p.getBounds(1.0)));", "3 4 2 4" },
        // an area that is no array: the empty rectangle at the origin
        { "p.addArc(\"x\", 0, 3.14); Test.record(b(p.getBounds(1.0)));", "0 0 0 0" },
        { "p.addArc([0, 0, 100, 100], 0, 3.14159265); Test.record(b(p.getBounds(1.0)));", "50 0 50 100" },
        { "p.loadFromData(\"abc\"); Test.record(b(p.getBounds(1.0)));", "0 0 0 0" },
        { "p.lineTo(10, 20); p.loadFromData([109, 0,0,0,0, 0,0,0,0, 108, 0,0,32,65, 0,0,160,65]);"
          "Test.record(b(p.getBounds(0.5)));", "0 0 5 10" },
    };

    test::ModuleScriptRig rig;
    auto* script = test::addObjectScript (rig, rig.child);

    for (const auto& c : cases)
    {
        // Each case is compiled as a program of its own, so p starts out empty. The helper b joins
        // the four numbers with blanks into a single recorded value.
        const auto code = juce::String ("const var p = Content.createPath();\n"
                                        "function b(r) { return r[0] + \" \" + r[1] + \" \" + r[2] + \" \" + r[3]; }\n")
                        + c.code;
        const auto text = script->run (code);
        const auto numbers = juce::StringArray::fromTokens (text, " ", "");
        const auto expected = juce::StringArray::fromTokens (c.bounds, " ", "");
        // The count is asserted first, because a missing token would read as 0 and could match an
        // expected 0 by chance.
        ASSERT_EQ (numbers.size(), 4) << c.code << " gave " << text;

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (numbers[i].getDoubleValue(), expected[i].getDoubleValue(), 0.05) << c.code << " gave " << text;
    }
}

TEST (PathObject, BytesOfTheBinaryFormatAreDecodedWithEveryNumberInRange)
{
    const auto big = 1.0e30f;
    const auto fnan = std::numeric_limits<float>::quiet_NaN();
    const auto finf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        PathBytes bytes;
        const char* elements;
    };

    // The cut-off number has two of its four bytes, and the whole coordinate reads 0 instead of a
    // value made from the part that is there. The value 1.0e-42f lies below the smallest normal
    // float, about 1.18e-38, and therefore reads 0.
    const Case cases[] = {
        { "closed two-point path", PathBytes().code ('m').number (0).number (0).code ('l').number (10).number (0).code ('c'),
          "m 0 0, l 10 0, c" },
        { "NaN and infinities read 0", PathBytes().code ('m').number (fnan).number (5).code ('l').number (finf).number (-finf),
          "m 0 5, l 0 0" },
        { "far values are limited", PathBytes().code ('m').number (big).number (-big).code ('q').number (1).number (2).number (3).number (4),
          "m 100000 -100000, q 3 4" },
        { "subnormals read 0", PathBytes().code ('m').number (1.0e-42f).number (7),
          "m 0 7" },
        { "a number cut off reads 0", PathBytes().code ('m').number (3).number (4).code ('l').number (6).raw (0).raw (0x40),
          "m 3 4, l 6 0" },
        { "unknown codes are skipped", PathBytes().code ('x').code ('m').number (1).number (2).code ('?').code ('l').number (3).number (4),
          "m 1 2, l 3 4" },
        { "reading ends at 'e'", PathBytes().code ('m').number (1).number (2).code ('e').code ('l').number (3).number (4),
          "m 1 2" },
        { "cubic", PathBytes().code ('m').number (0).number (0).code ('b').number (1).number (2).number (3).number (4).number (5).number (6),
          "m 0 0, b 5 6" },
    };

    for (const auto& c : cases)
    {
        PathObject p (nullptr);
        // This point is in none of the expected texts, so a load that appended to the old path
        // instead of replacing it would fail every case.
        p.startNewSubPath (99, 99);
        p.loadFromData (c.bytes.asArray());
        EXPECT_EQ (elementsOf (p.getPath()), c.elements) << c.name;

        // The bounds take in control points as well, which elementsOf leaves out of its text.
        const auto b = p.getPath().getBounds();

        for (auto v : { b.getX(), b.getY(), b.getRight(), b.getBottom() })
            EXPECT_TRUE (std::isfinite (v) && std::abs (v) <= DrawingValues::maxCoordinate) << c.name;
    }
}

TEST (PathObject, LoadingKeepsTheWindingRuleUnlessTheBytesSetIt)
{
    // The same object is loaded three times: 'z' switches to the even-odd rule, the second load
    // has no winding code and keeps it, and 'n' switches back to non-zero winding.
    PathObject p (nullptr);
    p.loadFromData (PathBytes().code ('z').code ('m').number (0).number (0).asArray());
    EXPECT_FALSE (p.getPath().isUsingNonZeroWinding());

    p.loadFromData (PathBytes().code ('m').number (1).number (1).asArray());
    EXPECT_FALSE (p.getPath().isUsingNonZeroWinding());

    p.loadFromData (PathBytes().code ('n').asArray());
    EXPECT_TRUE (p.getPath().isUsingNonZeroWinding());

    // values beyond a byte keep their low eight bits: 365 is 'm'
    juce::Array<juce::var> shifted { 365, 0, 0, 128, 1087, 0, 0, 0, 64 };
    // 1087 is 4 * 256 + 63, so its low byte is 63. The first number is then 0, 0, 128, 63, which
    // is 1.0f, and the second is 0, 0, 0, 64, which is 2.0f.
    p.loadFromData (shifted);
    EXPECT_EQ (elementsOf (p.getPath()), "m 1 2");

    // not an array: unchanged
    p.loadFromData ("abc");
    p.loadFromData (7);
    EXPECT_EQ (elementsOf (p.getPath()), "m 1 2");
}

TEST (PathObject, MethodArgumentsPassTheDrawingRanges)
{
    PathObject p (nullptr);
    p.startNewSubPath (nan, 5);
    p.lineTo (inf, -inf);
    p.quadraticTo (nan, 1.0e300, 2, 3);
    p.addArc (juce::Array<juce::var> { 0, 0, 10, 10 }, nan, inf);
    // The arc begins a sub-path of its own, so cutting at ", m" leaves just the elements drawn
    // before it.
    EXPECT_EQ (elementsOf (p.getPath()).upToFirstOccurrenceOf (", m", false, false), "m 0 5, l 0 0, q 2 3");

    // An infinite scale counts as 0 and collapses the bounds to nothing.
    const auto b = p.getBounds (inf);
    EXPECT_EQ (boundsText (b), "0 0 0 0");

    const auto scaled = p.getBounds (1.0);
    // The height comes from the control point of the quadratic, whose 1.0e300 is limited to
    // 100000. The width comes from the arc: both of its angles read 0, which leaves it at the top
    // of its area, at x = 5.
    EXPECT_EQ (boundsText (scaled), "0 0 5 100000");
}

TEST (PathObject, TheDebuggerShowsTheBounds)
{
    PathObject p (nullptr);
    p.startNewSubPath (10, 20);
    p.lineTo (110, 70);

    // The text holds x, y, width and height, not the two corners: 110 - 10 gives 100 and 70 - 20
    // gives 50.
    const auto parts = juce::StringArray::fromTokens (p.valueText(), " ", "");
    ASSERT_EQ (parts.size(), 4);
    EXPECT_EQ (parts[0].getFloatValue(), 10.0f);
    EXPECT_EQ (parts[1].getFloatValue(), 20.0f);
    EXPECT_EQ (parts[2].getFloatValue(), 100.0f);
    EXPECT_EQ (parts[3].getFloatValue(), 50.0f);
    EXPECT_EQ (p.objectTypeId().toString(), "Path");
}

TEST (DrawingValues, FittingMapsBoundsAndKeepsScaleOneOnAFlatAxis)
{
    struct Case
    {
        const char* name;
        juce::Path path;
        juce::Rectangle<float> area;
        juce::Rectangle<float> fitted;
    };

    const auto line = [] (float x1, float y1, float x2, float y2)
    {
        juce::Path p;
        p.startNewSubPath (x1, y1);
        p.lineTo (x2, y2);
        return p;
    };

    // The horizontal line is 10 wide and gets scaled by 10 to fill 100, while its height of 0
    // can't be scaled to anything, so it just moves to the area's top at 50. For the tiny path the
    // scale would be 100000 / 1.0e-36 = 1.0e41, above the largest float of about 3.4e38.
    const Case cases[] = {
        { "both directions", line (0, 0, 2, 4), { 10, 20, 100, 40 }, { 10, 20, 100, 40 } },
        { "horizontal line", line (5, 7, 15, 7), { 0, 50, 100, 100 }, { 0, 50, 100, 0 } },
        { "vertical line", line (3, 0, 3, 10), { 20, 0, 80, 50 }, { 20, 0, 0, 50 } },
        { "one point", line (4, 4, 4, 4), { 30, 40, 10, 10 }, { 30, 40, 0, 0 } },
        { "empty area", line (0, 0, 2, 4), { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        // a scale beyond the float range: finite all the same
        { "tiny path", line (0, 0, 1.0e-36f, 1.0e-36f), { 0, 0, 100000, 100000 }, { 0, 0, 0, 0 } },
    };

    // The case is copied on purpose: fitToArea changes the path it is given, and the table is
    // const.
    for (auto c : cases)
    {
        DrawingValues::fitToArea (c.path, c.area);
        const auto b = c.path.getBounds();
        EXPECT_TRUE (std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getWidth()) && std::isfinite (b.getHeight()))
            << c.name;
        EXPECT_NEAR (b.getX(), c.fitted.getX(), 0.001f) << c.name;
        EXPECT_NEAR (b.getY(), c.fitted.getY(), 0.001f) << c.name;
        EXPECT_NEAR (b.getWidth(), c.fitted.getWidth(), 0.001f) << c.name;
        EXPECT_NEAR (b.getHeight(), c.fitted.getHeight(), 0.001f) << c.name;
    }
}

} // namespace
} // namespace orva
