#pragma once

#include <juce_graphics/juce_graphics.h>

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** The script's "Path": one vector path that a script builds point by point
    or loads from bytes of the framework's binary path format, and hands to
    the Graphics object (fillPath, drawPath, applyMask).

    Every coordinate a script gives, by method or in loaded bytes, is made
    finite and limited to the drawing range first (DrawingValues), so the
    rasteriser never meets NaN, infinities or values it cannot convert.

    No lock: the methods run on the thread of the calling script. Drawing
    copies the path, so later edits do not change what was recorded.
    @see GraphicsObject
*/
class PathObject : public ConstScriptingObject
{
public:
    explicit PathObject (ProcessorWithScriptingContent* owner);
    ~PathObject() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The bounds as "left top width height". */
    juce::String valueText() const override;

    //==============================================================================
    /** Replaces the path by the one decoded from an array of byte values (each
        value's low eight bits); a non-array changes nothing. The winding rule
        stays unless the bytes set it. */
    void loadFromData (const juce::var& data);

    /** Decodes the framework's binary path format over the path: 'm' x y, 'l' x y,
        'q' x1 y1 x2 y2, 'b' x1 y1 x2 y2 x3 y3, 'c' (close), 'n' / 'z' (winding
        rule), 'e' (end); numbers are little-endian 32-bit floats, a number the
        block ends inside reads 0, other code bytes are skipped. Empties the
        path first; coordinates pass DrawingValues::limited(). */
    void loadFromBytes (const void* bytes, size_t numBytes);

    void closeSubPath();

    /** Empties the path; its element storage stays allocated. */
    void clear();

    void startNewSubPath (const juce::var& x, const juce::var& y);
    void lineTo (const juce::var& x, const juce::var& y);
    void quadraticTo (const juce::var& cx, const juce::var& cy, const juce::var& x, const juce::var& y);

    /** The elliptical arc inside the area (an array [x, y, width, height];
        anything else is the empty area at the origin) from the start to the
        end angle (radians, clockwise from the top), as a new sub-path. */
    void addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians);

    /** A new array [x, y, width, height] of the bounds scaled by the factor
        (a negative factor mirrors them; the result is normalised). */
    juce::var getBounds (const juce::var& scaleFactor) const;

    //==============================================================================
    const juce::Path& getPath() const noexcept { return path; }

    /** For native callers that hand a path to a script (look-and-feel). */
    void setPath (const juce::Path& newPath);

private:
    juce::Path path;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathObject)
};

} // namespace ScriptingObjects
} // namespace orva
