#pragma once

#include <juce_graphics/juce_graphics.h>

#include "engine/scripting/interpreter/DrawActions.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

class PathObject;

/** The script's "Graphics": the drawing context a panel's paint routine and
    the scripted look-and-feel's functions receive. It draws nothing itself:
    every call converts its arguments and records one step (or, for the layer
    effects, one effect of the open layer) into its DrawActions::Handler. The
    owner publishes the recording with getDrawHandler().flush() after each
    run, and views replay the published steps (DrawActions::replay).

    Every number a script passes is made finite and limited to the drawing
    ranges of DrawingValues before it reaches a step; wrong argument types
    give empty areas, (0, 0) points and 0 numbers, and no method throws.
    Failures are non-fatal reports (formed and dropped).

    Recording takes no lock and belongs to one thread at a time: the thread
    that runs the owner's routine (the scripting thread for panels, the
    message thread for look-and-feels).
    @see PathObject, DrawActions
*/
class GraphicsObject : public ConstScriptingObject
{
public:
    /** What a script panel offers its graphics object: its loaded images by
        pretty name. Only an owner with images lets drawImage record. */
    struct ImageSource
    {
        virtual ~ImageSource() = default;

        /** The loaded image of that name, or a null image. */
        virtual juce::Image getLoadedImage (const juce::String& prettyName) const = 0;
    };

    /** The parent is the panel or look-and-feel that owns this object (held
        weakly; a panel implements ImageSource). */
    GraphicsObject (ProcessorWithScriptingContent* owner, ConstScriptingObject* parent);
    ~GraphicsObject() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    DrawActions::Handler& getDrawHandler() noexcept { return drawActionHandler; }

    //==============================================================================
    // The script's methods, in the order they are registered.

    void fillAll (const juce::var& colour);
    void setColour (const juce::var& colour);
    void setOpacity (const juce::var& opacity);
    void drawRect (const juce::var& area, const juce::var& borderSize);
    void fillRect (const juce::var& area);
    void drawRoundedRectangle (const juce::var& area, const juce::var& cornerSize, const juce::var& borderSize);
    void fillRoundedRectangle (const juce::var& area, const juce::var& cornerSize);

    /** Note the order: both x, then both y. */
    void drawLine (const juce::var& x1, const juce::var& x2, const juce::var& y1, const juce::var& y2, const juce::var& lineThickness);

    void drawHorizontalLine (const juce::var& y, const juce::var& x1, const juce::var& x2);

    /** The font of the main controller's font lookup (its fonts and the
        system's); the height is limited to 0..maxFontHeight. */
    void setFont (const juce::var& fontName, const juce::var& fontSize);

    /** Centred in the area. */
    void drawText (const juce::var& text, const juce::var& area);

    /** With the justification of the alignment name ("centred" for an unknown name). */
    void drawAlignedText (const juce::var& text, const juce::var& area, const juce::var& alignment);

    /** [colour1, x1, y1, colour2, x2, y2]: a linear gradient between the two points. */
    void setGradientFill (const juce::var& gradientData);

    void drawEllipse (const juce::var& area, const juce::var& lineThickness);
    void fillEllipse (const juce::var& area);

    /** A loaded image of the owning panel, scaled so that its width fills the
        area's, from the source row yOffset on; a missing image records a grey
        box with a black border and "XXX". Outside a panel nothing is recorded. */
    void drawImage (const juce::var& imageName, const juce::var& area, const juce::var& xOffset, const juce::var& yOffset);

    void drawDropShadow (const juce::var& area, const juce::var& colour, const juce::var& radius);
    void addDropShadowFromAlpha (const juce::var& colour, const juce::var& radius);

    /** A triangle pointing up, rotated by the angle and fitted to the area. */
    void drawTriangle (const juce::var& area, const juce::var& angle, const juce::var& lineThickness);
    void fillTriangle (const juce::var& area, const juce::var& angle);

    /** A copy of the path, fitted to the area when one is given (an array);
        a path without extent in either direction records nothing. */
    void fillPath (const juce::var& path, const juce::var& area);

    /** The same stroked; a path without extent in one direction is fitted
        with scale 1 in that direction. */
    void drawPath (const juce::var& path, const juce::var& area, const juce::var& thickness);

    /** Rotation by the angle (radians) about the centre point [x, y]. */
    void rotate (const juce::var& angle, const juce::var& centre);

    /** Opens a layer; later steps go into it until endLayer(). */
    void beginLayer (const juce::var& drawOnParent);

    /** Effects of the innermost open layer; without one they record nothing. */
    void gaussianBlur (const juce::var& blurAmount);
    void boxBlur (const juce::var& blurAmount);
    void desaturate();
    void addNoise (const juce::var& noiseAmount);
    void applyMask (const juce::var& path, const juce::var& area, const juce::var& invert);

    void endLayer();

private:
    juce::Font fontFor (const juce::String& name, float height) const;
    void record (DrawActions::ActionBase* action);
    /** The innermost open layer; without one the report "You need to create a layer for " + whatFor. */
    DrawActions::ActionLayer* layerFor (const char* whatFor) const;

    juce::WeakReference<ConstScriptingObject> parent;
    DrawActions::Handler drawActionHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicsObject)
};

} // namespace ScriptingObjects
} // namespace orva
