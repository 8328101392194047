// Fuzz target for the Path object's byte data: whatever the bytes, every
// point of the decoded path lies within the drawing range, its bounds give a
// finite script rectangle, and filling and stroking it into a small image as
// a script's paint does (its recorded steps) meets no number the rasteriser
// cannot convert.

#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "tests/FuzzChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

bool inRange (float v)
{
    return std::isfinite (v) && std::abs (v) <= orva::DrawingValues::maxCoordinate;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    orva::ScriptingObjects::PathObject path (nullptr);
    path.startNewSubPath (1, 2);
    path.loadFromBytes (data, size);

    const auto& p = path.getPath();

    for (juce::Path::Iterator i (p); i.next();)
        check (inRange (i.x1) && inRange (i.y1) && inRange (i.x2) && inRange (i.y2) && inRange (i.x3) && inRange (i.y3));

    const auto bounds = path.getBounds (-2.0);

    for (auto& v : *bounds.getArray())
        check (std::isfinite ((double) v));

    // the same bytes again give the same path
    orva::ScriptingObjects::PathObject again (nullptr);
    again.loadFromBytes (data, size);
    check (again.getPath().getBounds() == p.getBounds());

    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (image);
    orva::ScriptedDrawActions::fillPath fill (p);
    orva::ScriptedDrawActions::drawPath stroke (p, 1.0f);

    // A paint draws the steps once: as drawn, or (odd sizes) on a context
    // that scales and moves (a display's scale, a component's offset).
    const auto t = size % 2 == 0 ? juce::AffineTransform() : juce::AffineTransform::scale (1.25f).translated (0.3f, -0.7f);
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (t);
    fill.perform (g);
    stroke.perform (g);

    return 0;
}
