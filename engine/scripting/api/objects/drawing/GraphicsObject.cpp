/*
 * Turns a script's drawing calls into recorded steps instead of pixels. The constructor registers
 * one small lambda per script function; a call passes through it to the member of the same name,
 * which converts its juce::var arguments with the helpers at the top and hands a new step to
 * record(). Layer effects take a second path: layerFor() finds the open layer and the effect is
 * attached to it, so beginLayer() has to come first. The shared state is the handler that receives
 * steps and layers in call order, plus a weak reference to the parent, which drawImage() asks for
 * images.
 */
#include "engine/scripting/api/objects/drawing/GraphicsObject.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cmath>

namespace orva::ScriptingObjects
{

namespace graphics_object_detail
{
// The cast is unchecked. It holds because the constructor registers its lambdas on a
// GraphicsObject and each lambda gets that object back as its ApiClass argument; a function
// registered on another class must not use it.
GraphicsObject& graphicsOf (ApiClass* o) noexcept { return *static_cast<GraphicsObject*> (o); }

juce::Colour colourOf (const juce::var& v) { return ScriptingApi::Content::colourFromVar (v); }

// Conversion comes first and limiting second, so the steps built from this area get only finite,
// bounded floats, whatever the script passed.
juce::Rectangle<float> areaOf (const juce::var& v) { return DrawingValues::limited (ApiHelpers::getRectangleFromVar (v)); }

using DrawingValues::limited;

/** The path object a script value holds, or null. */
const PathObject* pathObjectOf (const juce::var& v)
{
    // getObject() gives null for a value that holds no object, and dynamic_cast keeps that null
    // and also yields null for an object of another class, so one test in the caller covers both
    // cases. The pointer is borrowed from the script value; callers copy the path out of it at
    // once.
    return dynamic_cast<const PathObject*> (v.getObject());
}

/** The triangle pointing up in the unit square, rotated about the origin. */
juce::Path trianglePath (float angle)
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    // Rotating about the origin moves the shape out of the unit square, which does not matter
    // because both callers fit the result to their area afterwards. With an angle of pi/2 the tip
    // (0.5, 0) goes to (0, 0.5) and the base to x = -1, so the triangle points right.
    p.applyTransform (juce::AffineTransform::rotation (angle));
    return p;
}

// limited() has to run before the clamp: jlimit works by comparisons, which are all false for NaN,
// so it would let a NaN through. An input of 2.5 gives 1 and -0.3 gives 0.
float unitInterval (const juce::var& v) noexcept
{
    return juce::jlimit (0.0f, 1.0f, limited (v));
}

// The lower bound is 1, not 0, so a recorded blur has a strength of at least one: 0 becomes 1 and
// 250 becomes 100.
int blurAmount (const juce::var& v) noexcept
{
    return juce::jlimit (1, 100, ApiHelpers::toInt (v));
}

// Shared by both shadow methods so that they apply the same radius range. A negative radius
// becomes 0, and the empty braces give an offset of (0, 0), which leaves the shadow directly
// beneath its shape.
juce::DropShadow shadowOf (const juce::var& colour, const juce::var& radius)
{
    return juce::DropShadow (colourOf (colour), juce::jlimit (0, DrawingValues::maxShadowRadius, ApiHelpers::toInt (radius)), {});
}
} // namespace graphics_object_detail

using namespace graphics_object_detail;
namespace RecordedSteps = ScriptedDrawActions;
namespace LayerEffects = ScriptedPostDrawActions;

// Each lambda captures nothing and reaches its object through the first argument. The digit in
// addFunctionN is the number of script arguments the lambda takes after that object, so a changed
// parameter list needs a different registration call as well. The functions registered here all
// return undefined to the script.
GraphicsObject::GraphicsObject (ProcessorWithScriptingContent* owner, ConstScriptingObject* parentObject)
    : ConstScriptingObject (owner, 0),
      parent (parentObject)
{
    using V = juce::var;

    addFunction1 ("fillAll", notOnAudioThread, [] (ApiClass* o, V c) { graphicsOf (o).fillAll (c); return V::undefined(); });
    addFunction1 ("setColour", notOnAudioThread, [] (ApiClass* o, V c) { graphicsOf (o).setColour (c); return V::undefined(); });
    addFunction1 ("setOpacity", notOnAudioThread, [] (ApiClass* o, V a) { graphicsOf (o).setOpacity (a); return V::undefined(); });
    addFunction2 ("drawRect", notOnAudioThread, [] (ApiClass* o, V r, V t) { graphicsOf (o).drawRect (r, t); return V::undefined(); });
    addFunction1 ("fillRect", notOnAudioThread, [] (ApiClass* o, V r) { graphicsOf (o).fillRect (r); return V::undefined(); });
    addFunction3 ("drawRoundedRectangle", notOnAudioThread, [] (ApiClass* o, V r, V c, V t) { graphicsOf (o).drawRoundedRectangle (r, c, t); return V::undefined(); });
    addFunction2 ("fillRoundedRectangle", notOnAudioThread, [] (ApiClass* o, V r, V c) { graphicsOf (o).fillRoundedRectangle (r, c); return V::undefined(); });
    addFunction5 ("drawLine", notOnAudioThread, [] (ApiClass* o, V x1, V x2, V y1, V y2, V t)
    {
        graphicsOf (o).drawLine (x1, x2, y1, y2, t);
        return V::undefined();
    });
    addFunction3 ("drawHorizontalLine", notOnAudioThread, [] (ApiClass* o, V y, V x1, V x2) { graphicsOf (o).drawHorizontalLine (y, x1, x2); return V::undefined(); });
    addFunction2 ("setFont", notOnAudioThread, [] (ApiClass* o, V n, V s) { graphicsOf (o).setFont (n, s); return V::undefined(); });
    addFunction2 ("drawText", notOnAudioThread, [] (ApiClass* o, V t, V r) { graphicsOf (o).drawText (t, r); return V::undefined(); });
    addFunction3 ("drawAlignedText", notOnAudioThread, [] (ApiClass* o, V t, V r, V a) { graphicsOf (o).drawAlignedText (t, r, a); return V::undefined(); });
    addFunction1 ("setGradientFill", notOnAudioThread, [] (ApiClass* o, V d) { graphicsOf (o).setGradientFill (d); return V::undefined(); });
    addFunction2 ("drawEllipse", notOnAudioThread, [] (ApiClass* o, V r, V t) { graphicsOf (o).drawEllipse (r, t); return V::undefined(); });
    addFunction1 ("fillEllipse", notOnAudioThread, [] (ApiClass* o, V r) { graphicsOf (o).fillEllipse (r); return V::undefined(); });
    addFunction4 ("drawImage", notOnAudioThread, [] (ApiClass* o, V n, V r, V x, V y) { graphicsOf (o).drawImage (n, r, x, y); return V::undefined(); });
    addFunction3 ("drawDropShadow", notOnAudioThread, [] (ApiClass* o, V r, V c, V s) { graphicsOf (o).drawDropShadow (r, c, s); return V::undefined(); });
    addFunction2 ("addDropShadowFromAlpha", notOnAudioThread, [] (ApiClass* o, V c, V s) { graphicsOf (o).addDropShadowFromAlpha (c, s); return V::undefined(); });
    addFunction3 ("drawTriangle", notOnAudioThread, [] (ApiClass* o, V r, V a, V t) { graphicsOf (o).drawTriangle (r, a, t); return V::undefined(); });
    addFunction2 ("fillTriangle", notOnAudioThread, [] (ApiClass* o, V r, V a) { graphicsOf (o).fillTriangle (r, a); return V::undefined(); });
    addFunction2 ("fillPath", notOnAudioThread, [] (ApiClass* o, V p, V r) { graphicsOf (o).fillPath (p, r); return V::undefined(); });
    addFunction3 ("drawPath", notOnAudioThread, [] (ApiClass* o, V p, V r, V t) { graphicsOf (o).drawPath (p, r, t); return V::undefined(); });
    addFunction2 ("rotate", notOnAudioThread, [] (ApiClass* o, V a, V c) { graphicsOf (o).rotate (a, c); return V::undefined(); });
    addFunction1 ("beginLayer", notOnAudioThread, [] (ApiClass* o, V p) { graphicsOf (o).beginLayer (p); return V::undefined(); });
    addFunction1 ("gaussianBlur", notOnAudioThread, [] (ApiClass* o, V a) { graphicsOf (o).gaussianBlur (a); return V::undefined(); });
    addFunction1 ("boxBlur", notOnAudioThread, [] (ApiClass* o, V a) { graphicsOf (o).boxBlur (a); return V::undefined(); });
    addFunction ("desaturate", notOnAudioThread, [] (ApiClass* o) { graphicsOf (o).desaturate(); return V::undefined(); });
    addFunction1 ("addNoise", notOnAudioThread, [] (ApiClass* o, V a) { graphicsOf (o).addNoise (a); return V::undefined(); });
    addFunction3 ("applyMask", notOnAudioThread, [] (ApiClass* o, V p, V r, V i) { graphicsOf (o).applyMask (p, r, i); return V::undefined(); });
    addFunction ("endLayer", notOnAudioThread, [] (ApiClass* o) { graphicsOf (o).endLayer(); return V::undefined(); });
}

GraphicsObject::~GraphicsObject()
{
    // Drops only the weak reference; the panel or look-and-feel behind it is not owned and is left
    // as it is.
    parent = nullptr;
}

juce::Identifier GraphicsObject::getStaticObjectName()
{
    // A function-local static, so the identifier is built once, on first use, and later calls
    // return copies of it.
    static const juce::Identifier id ("Graphics");
    return id;
}

// Takes a step fresh from new and passes it straight to the handler. Nothing here keeps or deletes
// the pointer, so a caller must not touch the step afterwards or record the same one twice.
void GraphicsObject::record (DrawActions::ActionBase* action)
{
    drawActionHandler.addDrawAction (action);
}

juce::Font GraphicsObject::fontFor (const juce::String& name, float height) const
{
    // The lookup needs both the script processor and its main controller. If either is null, the
    // plain font of the requested name and height below is used, so the caller gets a font in
    // every case.
    if (auto* owner = getScriptProcessor())
        if (auto* mc = owner->getMainControllerForScripting())
            return mc->getFontFromString (name, height);

    return juce::Font (name, height, juce::Font::plain);
}

DrawActions::ActionLayer* GraphicsObject::layerFor (const char* whatFor) const
{
    auto* layer = drawActionHandler.getOpenLayer();

    // The report does not leave the function, so null is still returned and callers have to test
    // the result before adding an effect.
    if (layer == nullptr)
        reportScriptError (juce::String ("You need to create a layer for ") + whatFor);

    return layer;
}

//==============================================================================
void GraphicsObject::fillAll (const juce::var& colour)
{
    record (new RecordedSteps::fillAll (colourOf (colour)));
}

void GraphicsObject::setColour (const juce::var& colour)
{
    record (new RecordedSteps::setColour (colourOf (colour)));
}

void GraphicsObject::setOpacity (const juce::var& opacity)
{
    record (new RecordedSteps::setOpacity (unitInterval (opacity)));
}

void GraphicsObject::drawRect (const juce::var& area, const juce::var& borderSize)
{
    record (new RecordedSteps::drawRect (areaOf (area), limited (borderSize)));
}

void GraphicsObject::fillRect (const juce::var& area)
{
    record (new RecordedSteps::fillRect (areaOf (area)));
}

void GraphicsObject::drawRoundedRectangle (const juce::var& area, const juce::var& cornerSize, const juce::var& borderSize)
{
    record (new RecordedSteps::drawRoundedRectangle (areaOf (area), limited (cornerSize), limited (borderSize)));
}

void GraphicsObject::fillRoundedRectangle (const juce::var& area, const juce::var& cornerSize)
{
    record (new RecordedSteps::fillRoundedRect (areaOf (area), limited (cornerSize)));
}

void GraphicsObject::drawLine (const juce::var& x1, const juce::var& x2, const juce::var& y1, const juce::var& y2,
                               const juce::var& lineThickness)
{
    // The script order x1, x2, y1, y2 is rearranged into point order for the step. A call with (0,
    // 100, 10, 10, 2) is recorded as a line from (0, 10) to (100, 10) with thickness 2.
    record (new RecordedSteps::drawLine (limited (x1), limited (y1), limited (x2), limited (y2), limited (lineThickness)));
}

void GraphicsObject::drawHorizontalLine (const juce::var& y, const juce::var& x1, const juce::var& x2)
{
    // The row is a whole number while the two ends stay fractional, hence the separate integer
    // conversion for y.
    record (new RecordedSteps::drawHorizontalLine (DrawingValues::limitedInt (y), limited (x1), limited (x2)));
}

void GraphicsObject::setFont (const juce::var& fontName, const juce::var& fontSize)
{
    // The font range is narrower at the bottom than the coordinate range: a negative size becomes
    // 0 before the font is looked up.
    const auto height = juce::jlimit (0.0f, DrawingValues::maxFontHeight, limited (fontSize));
    record (new RecordedSteps::setFont (fontFor (fontName.toString(), height)));
}

void GraphicsObject::drawText (const juce::var& text, const juce::var& area)
{
    record (new RecordedSteps::drawText (text.toString(), areaOf (area), juce::Justification::centred));
}

void GraphicsObject::drawAlignedText (const juce::var& text, const juce::var& area, const juce::var& alignment)
{
    const auto flags = ApiHelpers::getJustification (alignment.toString());
    record (new RecordedSteps::drawText (text.toString(), areaOf (area), juce::Justification (flags)));
}

void GraphicsObject::setGradientFill (const juce::var& gradientData)
{
    const auto* data = gradientData.getArray();

    if (data == nullptr)
    {
        reportScriptError ("Gradient Data is not sufficient");
        return;
    }

    // The exact count is checked before any element is read, because the code below indexes up to
    // d[5]. A shorter or longer array records no step.
    if (data->size() != 6)
    {
        reportScriptError ("Gradient Data must have six elements");
        return;
    }

    const auto& d = *data;
    // Each colour is followed by its own point, so [c1, 0, 0, c2, 0, 50] runs from c1 at the top
    // to c2 fifty units down. The final false selects a linear gradient instead of a radial one.
    juce::ColourGradient gradient (colourOf (d[0]), limited (d[1]), limited (d[2]),
                                   colourOf (d[3]), limited (d[4]), limited (d[5]), false);
    record (new RecordedSteps::setGradientFill (gradient));
}

void GraphicsObject::drawEllipse (const juce::var& area, const juce::var& lineThickness)
{
    record (new RecordedSteps::drawEllipse (areaOf (area), limited (lineThickness)));
}

void GraphicsObject::fillEllipse (const juce::var& area)
{
    record (new RecordedSteps::fillEllipse (areaOf (area)));
}

void GraphicsObject::drawImage (const juce::var& imageName, const juce::var& area, const juce::var& xOffset,
                                const juce::var& yOffset)
{
    juce::ignoreUnused (xOffset);
    // A cast across to the image interface, which the parent's declared type does not have. It
    // gives null both when the parent is already gone and when it is an owner without images, such
    // as a look-and-feel.
    const auto* images = dynamic_cast<const ImageSource*> (parent.get());

    if (images == nullptr)
    {
        reportScriptError ("drawImage is only allowed in a panel's paint routine");
        return;
    }

    const auto name = imageName.toString();
    const auto r = areaOf (area);
    const auto image = images->getLoadedImage (name);

    if (image.isValid())
    {
        // The width is the divisor of the scale, so an area of zero width records nothing. The
        // scale counts image pixels per unit of the area: an image 400 pixels wide in an area 200
        // wide gives 2.
        if (r.getWidth() != 0.0f)
            record (new RecordedSteps::drawImage (image, r, (float) image.getWidth() / r.getWidth(), DrawingValues::limitedInt (yOffset)));

        return;
    }

    // The order of the placeholder steps matters: the grey fill comes first so that the border and
    // the text land on top of it, and black is set once for both of them.
    record (new RecordedSteps::setColour (juce::Colour (0xff808080)));
    record (new RecordedSteps::fillRect (r));
    record (new RecordedSteps::setColour (juce::Colour (0xff000000)));
    record (new RecordedSteps::drawRect (r, 1.0f));
    record (new RecordedSteps::setFont (juce::Font (14.0f)));
    record (new RecordedSteps::drawText ("XXX", r, juce::Justification::centred));
    reportScriptError ("Image " + name + " not found");
}

void GraphicsObject::drawDropShadow (const juce::var& area, const juce::var& colour, const juce::var& radius)
{
    const auto r = ApiHelpers::getIntRectangleFromVar (area);
    // This rectangle has integer members and does not pass through areaOf(), so each of the four
    // is limited here, to the same distance either side of zero.
    const auto limit = [] (int v) { return juce::jlimit (-(int) DrawingValues::maxCoordinate, (int) DrawingValues::maxCoordinate, v); };
    const juce::Rectangle<int> limitedArea (limit (r.getX()), limit (r.getY()), limit (r.getWidth()), limit (r.getHeight()));
    record (new RecordedSteps::drawDropShadow (limitedArea, shadowOf (colour, radius)));
}

void GraphicsObject::addDropShadowFromAlpha (const juce::var& colour, const juce::var& radius)
{
    record (new RecordedSteps::addDropShadowFromAlpha (shadowOf (colour, radius)));
}

void GraphicsObject::drawTriangle (const juce::var& area, const juce::var& angle, const juce::var& lineThickness)
{
    auto p = trianglePath (DrawingValues::limitedAngle (angle));
    // The fit changes the outline before the stroke is recorded, so the line thickness is given in
    // drawing units and is not scaled with the triangle.
    DrawingValues::fitToArea (p, areaOf (area));
    record (new RecordedSteps::drawPath (p, limited (lineThickness)));
}

void GraphicsObject::fillTriangle (const juce::var& area, const juce::var& angle)
{
    auto p = trianglePath (DrawingValues::limitedAngle (angle));
    DrawingValues::fitToArea (p, areaOf (area));
    record (new RecordedSteps::fillPath (p));
}

void GraphicsObject::fillPath (const juce::var& path, const juce::var& area)
{
    const auto* source = pathObjectOf (path);

    if (source == nullptr)
        return;

    // A copy, since getPath() returns a reference and the fit below would otherwise need to change
    // the script's own path.
    auto p = source->getPath();
    const auto bounds = p.getBounds();

    // Written as a negated "greater than" so that a NaN extent is turned away too. A straight
    // horizontal line has height 0 and encloses nothing to fill; drawPath() has no such test,
    // because a line can still be stroked.
    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return;

    // Without an area array the path keeps its own coordinates.
    if (area.isArray())
        DrawingValues::fitToArea (p, areaOf (area));

    record (new RecordedSteps::fillPath (p));
}

void GraphicsObject::drawPath (const juce::var& path, const juce::var& area, const juce::var& thickness)
{
    const auto* source = pathObjectOf (path);

    if (source == nullptr)
        return;

    auto p = source->getPath();

    if (area.isArray())
        DrawingValues::fitToArea (p, areaOf (area));

    record (new RecordedSteps::drawPath (p, limited (thickness)));
}

void GraphicsObject::rotate (const juce::var& angle, const juce::var& centre)
{
    const auto c = ApiHelpers::getPointFromVar (centre);
    // The rotation is recorded as a step of its own and so takes its place in the sequence;
    // nothing recorded earlier is altered.
    record (new RecordedSteps::addTransform (juce::AffineTransform::rotation (DrawingValues::limitedAngle (angle), limited (c.x), limited (c.y))));
}

//==============================================================================
void GraphicsObject::beginLayer (const juce::var& drawOnParent)
{
    drawActionHandler.beginLayer ((bool) drawOnParent);
}

void GraphicsObject::gaussianBlur (const juce::var& amount)
{
    // The effect is created only once a layer is known to exist, so a call without one allocates
    // nothing. It goes to the layer's post actions and not through record(), which would make it
    // an ordinary drawing step. The other effects follow the same pattern.
    if (auto* layer = layerFor ("gaussian blur"))
        layer->addPostAction (new LayerEffects::guassianBlur (blurAmount (amount)));
}

void GraphicsObject::boxBlur (const juce::var& amount)
{
    if (auto* layer = layerFor ("box blur"))
        layer->addPostAction (new LayerEffects::boxBlur (blurAmount (amount)));
}

void GraphicsObject::desaturate()
{
    if (auto* layer = layerFor ("desaturating"))
        layer->addPostAction (new LayerEffects::desaturate());
}

void GraphicsObject::addNoise (const juce::var& amount)
{
    if (auto* layer = layerFor ("adding noise"))
        layer->addPostAction (new LayerEffects::addNoise (unitInterval (amount)));
}

void GraphicsObject::applyMask (const juce::var& path, const juce::var& area, const juce::var& invert)
{
    // The layer is checked before the path, so a call that lacks both reports only the missing
    // layer.
    auto* layer = layerFor ("applying a mask");

    if (layer == nullptr)
        return;

    const auto* source = pathObjectOf (path);

    if (source == nullptr)
    {
        reportScriptError ("No valid path object supplied");
        return;
    }

    auto p = source->getPath();
    // Unlike fillPath() and drawPath(), the mask is fitted whether or not an area array was given;
    // an area of the wrong type counts as an empty one.
    DrawingValues::fitToArea (p, areaOf (area));
    layer->addPostAction (new LayerEffects::applyMask (p, (bool) invert));
}

void GraphicsObject::endLayer()
{
    drawActionHandler.closeLayer();
}

} // namespace orva::ScriptingObjects
