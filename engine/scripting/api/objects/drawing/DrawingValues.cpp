// The ranges every number of a script's drawing passes before it is recorded.

#include "engine/scripting/api/objects/drawing/DrawingValues.h"

#include "engine/scripting/api/ApiHelpers.h"

#include <cmath>

namespace orva::DrawingValues
{

// Bounds numbers and paths to finite values within maxCoordinate. Script values are narrowed from
// double to float, then pass the float overload, which also serves rectangles, angles and path
// points. Paths are checked by their bounds first and rebuilt point by point when these fall
// outside. The functions share no state; fitToArea ends in limitCoordinates because scaling can
// push points out again.
float limited (float value) noexcept
{
    if (! std::isnormal (value))
        return 0.0f;

    return juce::jlimit (-maxCoordinate, maxCoordinate, value);
}

float limited (const juce::var& value) noexcept
{
    const auto d = (double) value;

    // Beyond the float range the narrowing itself is undefined: limit first.
    if (! std::isfinite (d))
        return 0.0f;

    // 1e300 becomes 1e9 here, which a float can hold, and then 100000 in the float overload.
    return limited ((float) juce::jlimit (-1.0e9, 1.0e9, d));
}

juce::Rectangle<float> limited (juce::Rectangle<float> r) noexcept
{
    return { limited (r.getX()), limited (r.getY()), limited (r.getWidth()), limited (r.getHeight()) };
}

float limitedAngle (const juce::var& value) noexcept
{
    // NaN has already become 0 here, so jlimit compares finite numbers: 300 gives 256.
    return juce::jlimit (-maxAngle, maxAngle, limited (value));
}

int limitedInt (const juce::var& value) noexcept
{
    return juce::jlimit (-(int) maxCoordinate, (int) maxCoordinate, ApiHelpers::toInt (value));
}

namespace
{
bool withinRange (const juce::Path& p) noexcept
{
    const auto b = p.getBounds();
    const auto inRange = [] (float v) { return std::isfinite (v) && std::abs (v) <= maxCoordinate; };
    return inRange (b.getX()) && inRange (b.getY()) && inRange (b.getRight()) && inRange (b.getBottom());
}
} // namespace

void limitCoordinates (juce::Path& p)
{
    if (withinRange (p))
        return;

    juce::Path rebuilt;
    // A new path starts with non-zero winding, so an even-odd path would fill differently without
    // this.
    rebuilt.setUsingNonZeroWinding (p.isUsingNonZeroWinding());

    for (juce::Path::Iterator i (p); i.next();)
    {
        using I = juce::Path::Iterator;

        switch (i.elementType)
        {
            case I::startNewSubPath: rebuilt.startNewSubPath (limited (i.x1), limited (i.y1)); break;
            case I::lineTo:          rebuilt.lineTo (limited (i.x1), limited (i.y1)); break;
            case I::quadraticTo:     rebuilt.quadraticTo (limited (i.x1), limited (i.y1), limited (i.x2), limited (i.y2)); break;
            case I::cubicTo:
                rebuilt.cubicTo (limited (i.x1), limited (i.y1), limited (i.x2), limited (i.y2), limited (i.x3), limited (i.y3));
                break;
            case I::closePath:       rebuilt.closeSubPath(); break;
            default: break;
        }
    }

    p.swapWithPath (rebuilt);
}

void fitToArea (juce::Path& p, juce::Rectangle<float> area)
{
    const auto b = p.getBounds();
    const auto w = b.getWidth(), h = b.getHeight();

    // A zero extent would divide by zero.
    const auto sx = w > 0.0f ? area.getWidth() / w : 1.0f;
    const auto sy = h > 0.0f ? area.getHeight() / h : 1.0f;

    // Scaling is about the origin, so the offset includes the scaled old edge: x 10 to 30 onto 100
    // to 300 gives sx 10 and offset 0.
    p.applyTransform (juce::AffineTransform (sx, 0.0f, area.getX() - b.getX() * sx,
                                             0.0f, sy, area.getY() - b.getY() * sy));
    limitCoordinates (p);
}

} // namespace orva::DrawingValues
