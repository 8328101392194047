// The script's Graphics object: paints of compiled scripts recorded, published
// and replayed into images (compared with stored PNGs), the steps and reports
// each call leaves, layers and their effects, images of the owning panel, and
// the drawing ranges every number passes on its way to a step.

#include "engine/scripting/api/objects/drawing/DrawingValues.h"
#include "engine/scripting/api/objects/drawing/GraphicsObject.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace orva
{
namespace
{

using ScriptingObjects::GraphicsObject;
using ScriptingObjects::PathObject;
namespace Steps = ScriptedDrawActions;

// The macro has to give an absolute path, as juce::File doesn't accept a relative one.
const juce::File graphicsStoredImages (OV_GRAPHICS_IMAGES);

// Depends on the directory the tests are started from, so the images of a failed comparison land
// there and not beside the stored ones.
juce::File graphicsFailureFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
}

/** A panel as its graphics object sees it: a script object with loaded images. */
class ImagePanel : public ConstScriptingObject,
                   public GraphicsObject::ImageSource
{
public:
    // Has no processor and no constants. The graphics object gets its script processor separately,
    // so the panel only has to supply images.
    ImagePanel() : ConstScriptingObject (nullptr, 0) {}

    juce::Identifier objectTypeId() const override { return "ScriptPanel"; }

    // An unknown name gives a null image, which is what makes drawImage() draw its placeholder
    // box.
    juce::Image getLoadedImage (const juce::String& prettyName) const override
    {
        const auto i = images.find (prettyName);
        return i != images.end() ? i->second : juce::Image();
    }

    std::map<juce::String, juce::Image> images;
};

/** A script processor that sees "g", the graphics object of a panel. */
struct PaintRig
{
    // The members below are already initialised when this body runs, so script and panel can be
    // used here.
    PaintRig()
    {
        g = new GraphicsObject (script, panel.get());
        script->addObject ("g", g.get());
    }

    /** Runs the code as a paint (in onInit), then publishes what it recorded. */
    void paint (const juce::String& code)
    {
        // Forgets the reports of earlier paints, so that a test which paints several times sees
        // only those of the last one.
        test::ReportCatcher::clear();
        script->run (code);
        // Recorded steps become visible to published() only after this. They replace the steps of
        // the paint before and aren't added to them.
        g->getDrawHandler().flush();
    }

    DrawActions::Handler::ActionSnapshot published() const { return DrawActions::Handler::ActionSnapshot (&g->getDrawHandler()); }

    /** The published steps replayed into a new transparent ARGB image. */
    juce::Image replayed (int width, int height) const
    {
        // The last argument clears the image, so a pixel that no step touches stays transparent.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics context (image);
        DrawActions::replay (context, published(), width, height);
        return image;
    }

    // The order of these members matters: script is made inside rig, and g is given a bare pointer
    // to panel. Members are destroyed in reverse, so g goes before both the panel and the rig.
    test::ModuleScriptRig rig;
    test::ObjectScriptProcessor* script = test::addObjectScript (rig, rig.child);
    juce::ReferenceCountedObjectPtr<ImagePanel> panel { new ImagePanel() };
    juce::ReferenceCountedObjectPtr<GraphicsObject> g;
    test::ReportCatcher reports;
};

/** A step's class name; a layer with its own steps in brackets and "+n" for its effects. */
juce::String describe (DrawActions::ActionBase* a)
{
    // Layers are handled first because they hold steps of their own; nested ones come out as
    // nested brackets, such as "layer(layer(setColour))".
    if (auto* layer = dynamic_cast<DrawActions::ActionLayer*> (a))
    {
        juce::StringArray inner;

        for (auto* s : layer->getActions())
            inner.add (describe (s));

        // Left out when there are no effects, so an empty layer reads "layer()" and one with a
        // fill and six effects reads "layer(fillAll +6)".
        if (layer->getNumPostActions() > 0)
            inner.add ("+" + juce::String (layer->getNumPostActions()));

        return "layer(" + inner.joinIntoString (" ") + ")";
    }

// Expands to a test of the step's type that returns the type's name as text. A step type that
// isn't in the list below comes out as "?", so a new one needs its own entry.
#define OV_STEP_NAME(name) \
    if (dynamic_cast<Steps::name*> (a) != nullptr) \
        return #name;

    OV_STEP_NAME (fillAll) OV_STEP_NAME (setColour) OV_STEP_NAME (setOpacity) OV_STEP_NAME (addTransform)
    OV_STEP_NAME (fillRect) OV_STEP_NAME (drawRect) OV_STEP_NAME (fillRoundedRect) OV_STEP_NAME (drawRoundedRectangle)
    OV_STEP_NAME (fillEllipse) OV_STEP_NAME (drawEllipse) OV_STEP_NAME (drawLine) OV_STEP_NAME (drawHorizontalLine)
    OV_STEP_NAME (fillPath) OV_STEP_NAME (drawPath) OV_STEP_NAME (setFont) OV_STEP_NAME (drawText)
    OV_STEP_NAME (setGradientFill) OV_STEP_NAME (drawImage) OV_STEP_NAME (drawImageWithin) OV_STEP_NAME (drawDropShadow)
    OV_STEP_NAME (addDropShadowFromAlpha)
#undef OV_STEP_NAME

    return "?";
}

juce::String describe (const DrawActions::Handler::ActionSnapshot& steps)
{
    // The names are separated by single spaces, and no steps give an empty string, which is what
    // the cases of calls that record nothing compare with.
    juce::StringArray names;

    for (auto* a : steps)
        names.add (describe (a));

    return names.joinIntoString (" ");
}

template <typename StepType>
StepType* onlyStep (const DrawActions::Handler::ActionSnapshot& steps, int index = 0)
{
    // Null if the step is missing or of another type. That counts as a failure but doesn't end the
    // test, so callers have to check the pointer before they use it.
    auto* s = dynamic_cast<StepType*> (steps[index]);
    EXPECT_NE (s, nullptr) << "step " << index << " is " << (steps[index] != nullptr ? describe (steps[index]) : juce::String ("missing"));
    return s;
}

// Goes by way of int64 because an opaque colour such as 0xff000000 is too large for a signed int.
juce::var colour (juce::uint32 argb) { return (juce::int64) argb; }

// The strongest channel, so any strong colour counts as bright; alpha isn't looked at.
int brightness (juce::Colour c) { return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()); }

//==============================================================================
TEST (GraphicsObject, APaintOfACompiledScriptReplaysAsStored)
{
    PaintRig rig;
    rig.paint (R"(
        const var diamond = Content.createPath();
        diamond.startNewSubPath(1, 0);
        diamond.lineTo(2, 1);
        diamond.lineTo(1, 2);
        diamond.lineTo(0, 1);
        diamond.closeSubPath();

        g.fillAll(0xff202830);
        g.setColour(0xffe0a040);
        g.fillRoundedRectangle([10, 30, 60, 40], 8);
        g.setColour(0xffffffff);
        g.drawLine(10, 90, 20, 20, 1);
        g.setGradientFill([0xffff0000, 80, 30, 0xff0000ff, 80, 70]);
        g.fillRect([80, 30, 40, 40]);
        g.setColour(0xff40c040);
        g.fillTriangle([130, 30, 30, 30], 0);
        g.setColour(0xff40c0ff);
        g.fillPath(diamond, [165, 30, 30, 30]);
        g.setColour(0xffffffff);
        g.setFont("Sans", 16);
        g.drawText("Tessaro", [0, 75, 200, 24]);
        g.setColour(0xffff8080);
        g.rotate(Math.PI / 4, [100, 118]);
        g.fillRect([92, 110, 16, 16]);
    )");

    EXPECT_TRUE (test::ReportCatcher::get().isEmpty()) << test::ReportCatcher::get().joinIntoString ("; ");
    const auto image = rig.replayed (200, 140);
    // Glyph shapes differ with the fonts of a machine, so the text gets its own check at the end:
    // a count of bright pixels in this area, where nothing else is drawn.
    const juce::Rectangle<int> textArea (0, 75, 200, 24);

    const auto result = test::compareWithStoredImage (image, graphicsStoredImages.getChildFile ("paint.png"), { textArea },
                                                      graphicsFailureFolder(), { 2, 0.0 });
    EXPECT_TRUE (result.matches) << result.message;

    const auto background = juce::Colour (0xff202830);
    const auto at = [&] (int x, int y) { return image.getPixelAt (x, y); };

    // x1, x2, y1, y2: a horizontal line at y 20 from x 10 to 90, not a line from (10, 90) to (20, 20)
    EXPECT_GT (juce::jmax (brightness (at (50, 19)), brightness (at (50, 20))), 0x80);
    // A line of thickness 1 centred on y 20 covers half of row 19 and half of row 20. White at
    // half strength over a background whose strongest channel is 0x30 gives about 151, above the
    // 128 asked for, and the brighter row is taken.
    EXPECT_GT (juce::jmax (brightness (at (85, 19)), brightness (at (85, 20))), 0x80);
    EXPECT_EQ (at (95, 20), background);
    // With the arguments read as two points, the line from (10, 90) to (20, 20) would pass x 12.6
    // at this height and colour this pixel.
    EXPECT_EQ (at (12, 72), background);

    // the gradient runs from red at the top to blue at the bottom
    EXPECT_GT (at (100, 32).getRed(), 0xe0);
    // Rows 32 and 68 lie about a sixteenth in from the ends of the gradient at 30 and 70, which
    // leaves roughly 239 of 255 in the channel.
    EXPECT_GT (at (100, 68).getBlue(), 0xe0);

    // the triangle points up; the fitted diamond fills its area's middle, not its corners
    EXPECT_EQ (at (145, 33).getGreen(), 0xc0);
    EXPECT_EQ (at (132, 32), background);
    EXPECT_EQ (at (132, 58).getGreen(), 0xc0);
    EXPECT_EQ (at (180, 45), juce::Colour (0xff40c0ff));
    // The diamond is drawn two units wide and scaled to the 30 by 30 area, so it touches the
    // middle of each side and leaves the corners free.
    EXPECT_EQ (at (166, 31), background);

    // turned by 45 degrees about its centre: a tip above the square's top edge, its corner empty
    EXPECT_EQ (at (100, 108), juce::Colour (0xffff8080));
    // Half the diagonal of the 16 wide square is 11.3, so its tip reaches up to about y 106.7,
    // past the old top edge at 110. The old corner at (93, 111) is 6.5 away from the centre in
    // both directions, 13 in sum, and so lies outside the turned square.
    EXPECT_EQ (at (93, 111), background);

    int textPixels = 0;

    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = 0; x < 200; ++x)
            textPixels += brightness (at (x, y)) > 0xc0 ? 1 : 0;

    EXPECT_GT (textPixels, 30) << "no text drawn";
}

TEST (GraphicsObject, AMissingImageDrawsAGreyBoxWithABlackBorderAndXXX)
{
    PaintRig rig;
    rig.paint (R"(
        g.fillAll(0xffffffff);
        g.drawImage("missing", [5, 5, 50, 50], 0, 0);
    )");

    // The placeholder consists of ordinary steps: a grey fill, a black frame and the text. It
    // changes the current colour and font as it goes.
    EXPECT_EQ (describe (rig.published()), "fillAll setColour fillRect setColour drawRect setFont drawText");
    EXPECT_EQ (test::ReportCatcher::get(), juce::StringArray ("Image missing not found"));

    const auto image = rig.replayed (60, 60);
    const juce::Rectangle<int> textArea (15, 20, 30, 20);
    const auto result = test::compareWithStoredImage (image, graphicsStoredImages.getChildFile ("missing_image.png"), { textArea },
                                                      graphicsFailureFolder(), { 2, 0.0 });
    EXPECT_TRUE (result.matches) << result.message;

    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xffffffff));
    EXPECT_EQ (image.getPixelAt (12, 12), juce::Colour (0xff808080));
    EXPECT_EQ (image.getPixelAt (5, 30), juce::Colour (0xff000000));
    // The area starts at 5 and is 50 wide, so its last column is 54; the frame lies inside the
    // area.
    EXPECT_EQ (image.getPixelAt (54, 30), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (30, 54), juce::Colour (0xff000000));

    int dark = 0;

    // This area keeps well inside the frame, so the dark pixels counted here can only be text.
    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
            dark += brightness (image.getPixelAt (x, y)) < 0x40 ? 1 : 0;

    EXPECT_GT (dark, 10) << "no XXX drawn";
}

TEST (GraphicsObject, ALoadedImageFillsTheAreasWidthFromTheRowOffset)
{
    PaintRig rig;
    juce::Image tall (juce::Image::ARGB, 100, 400, true);

    // Gives each row a colour of its own: red counts up to 255 and starts again, and green tells
    // the second round from the first. Row 256 has red 0 like row 0, but green 100.
    for (int y = 0; y < tall.getHeight(); ++y)
        for (int x = 0; x < tall.getWidth(); ++x)
            tall.setPixelAt (x, y, juce::Colour ((juce::uint8) (y % 256), (juce::uint8) (y / 256 * 100), (juce::uint8) 50));

    rig.panel->images["tall"] = tall;

    // the x offset changes nothing
    for (auto xOffset : { 0, 37 })
    {
        rig.paint ("g.drawImage(\"tall\", [0, 0, 100, 50], " + juce::String (xOffset) + ", 100);");
        EXPECT_TRUE (test::ReportCatcher::get().isEmpty());

        auto* step = onlyStep<Steps::drawImage> (rig.published());
        ASSERT_NE (step, nullptr);
        // The scale is the image's width divided by the area's width, here 100 / 100.
        EXPECT_EQ (step->scaleFactor, 1.0f);
        EXPECT_EQ (step->yOffset, 100);

        const auto image = rig.replayed (100, 50);

        // Compares the exact colour: row 0 of the area has to show row 100 of the image, and row
        // 49 row 149.
        for (int y = 0; y < 50; ++y)
            ASSERT_EQ (image.getPixelAt (50, y), tall.getPixelAt (50, 100 + y)) << "row " << y << ", x offset " << xOffset;
    }

    // half the width: twice the image's rows per row of the area
    rig.paint ("g.drawImage(\"tall\", [0, 0, 50, 25], 0, 100);");
    auto* half = onlyStep<Steps::drawImage> (rig.published());
    ASSERT_NE (half, nullptr);
    EXPECT_EQ (half->scaleFactor, 2.0f);

    const auto image = rig.replayed (50, 25);

    // At scale 2, row 24 of the area shows about row 148 of the image. The tolerance of 2 leaves
    // room for the blending of neighbouring rows, and red doesn't start again before row 256.
    for (int y = 0; y < 25; ++y)
        EXPECT_NEAR ((int) image.getPixelAt (25, y).getRed(), 100 + 2 * y, 2) << "row " << y;

    // an area without width records nothing
    rig.paint ("g.drawImage(\"tall\", [0, 0, 0, 50], 0, 0);");
    // A width of 0 would make the scale a division by 0, so the call has to stop before it records
    // a step.
    EXPECT_EQ (rig.published().size(), 0);
}

TEST (GraphicsObject, ImagesAreDrawnOnlyForAPanel)
{
    // Built by hand because PaintRig always supplies a panel; here the graphics object gets no
    // source of images.
    test::ModuleScriptRig rig;
    auto* script = test::addObjectScript (rig, rig.child);
    juce::ReferenceCountedObjectPtr<GraphicsObject> g (new GraphicsObject (script, nullptr));
    script->addObject ("g", g.get());
    test::ReportCatcher reports;

    script->run ("g.drawImage(\"missing\", [0, 0, 50, 50], 0, 0);");
    g->getDrawHandler().flush();
    EXPECT_EQ (DrawActions::Handler::ActionSnapshot (&g->getDrawHandler()).size(), 0);
    // The refusal comes before the image is looked up: no report of a missing image and no
    // placeholder.
    EXPECT_EQ (test::ReportCatcher::get(), juce::StringArray ("drawImage is only allowed in a panel's paint routine"));
}

//==============================================================================
TEST (GraphicsObject, EachCallRecordsItsStepsOrReports)
{
    // The steps are written as describe() gives them, and the reports have to match in number,
    // text and order.
    struct Case
    {
        const char* code;
        const char* steps;
        juce::StringArray reports;
    };

    // Some calls are recorded under another name: triangles become path steps and rotate becomes
    // addTransform. Effects add to the "+n" of their layer and aren't steps, so the two blurs,
    // desaturate, the noise and the two masks make "+6". Outside a layer each effect reports and
    // leaves nothing.
    const Case cases[] = {
        { "g.drawRect(\"abc\", 2);", "drawRect", {} },
        { "g.setGradientFill([1, 2, 3, 4, 5]);", "", { "Gradient Data must have six elements" } },
        { "g.setGradientFill(\"x\");", "", { "Gradient Data is not sufficient" } },
        { "g.desaturate(); g.gaussianBlur(3); g.boxBlur(3); g.addNoise(0.5); g.applyMask(p, [0, 0, 10, 10], false);", "",
          { "You need to create a layer for desaturating", "You need to create a layer for gaussian blur",
            "You need to create a layer for box blur", "You need to create a layer for adding noise",
            "You need to create a layer for applying a mask" } },
        { "g.beginLayer(false); g.applyMask(5, [0, 0, 10, 10], false); g.endLayer();", "layer()", { "No valid path object supplied" } },
        { "g.beginLayer(true); g.fillAll(0xff000000); g.gaussianBlur(0); g.boxBlur(500); g.desaturate(); g.addNoise(-1);"
          "g.applyMask(p, [0, 0, 10, 10], true); g.applyMask(line, 0, false); g.endLayer(); g.fillRect([0, 0, 1, 1]);",
          "layer(fillAll +6) fillRect", {} },
        { "g.beginLayer(false); g.beginLayer(false); g.setColour(1); g.endLayer(); g.endLayer(); g.setColour(2);",
          "layer(layer(setColour)) setColour", {} },
        // a flat path fills nothing but strokes; anything but a path records nothing and reports nothing
        { "g.fillPath(line, [0, 0, 100, 100]); g.drawPath(line, 0, 1); g.fillPath(\"p\", [0, 0, 1, 1]); g.drawPath({}, 0, 1);",
          "drawPath", {} },
        { "g.fillPath(p, 0); g.fillPath(p, [0, 0, 5, 5]); g.drawPath(p, [1, 2, 3, 4], 1); g.fillTriangle([0, 0, 5, 5], 1);"
          "g.drawTriangle([0, 0, 5, 5], 1, 2);", "fillPath fillPath drawPath fillPath drawPath", {} },
        { "g.fillAll(1); g.setColour(2); g.setOpacity(0.5); g.fillRect([0, 0, 1, 1]); g.drawRoundedRectangle([0, 0, 1, 1], 1, 1);"
          "g.fillEllipse([0, 0, 1, 1]); g.drawEllipse([0, 0, 1, 1], 1); g.drawHorizontalLine(1, 0, 5);"
          "g.drawAlignedText(\"a\", [0, 0, 1, 1], \"left\"); g.drawDropShadow([0, 0, 5, 5], 3, 4);"
          "g.addDropShadowFromAlpha(3, 4); g.rotate(1, [0, 0]);",
          "fillAll setColour setOpacity fillRect drawRoundedRectangle fillEllipse drawEllipse drawHorizontalLine drawText "
          "drawDropShadow addDropShadowFromAlpha addTransform", {} },
    };

    // Shared by all cases, which works because each paint replaces the steps and clears the
    // reports of the one before.
    PaintRig rig;

    for (const auto& c : cases)
    {
        // Every case can use p, a triangle with an area, and line, a path with no height, which
        // shows how fills and strokes treat a flat shape.
        rig.paint (juce::String ("const var p = Content.createPath(); p.startNewSubPath(0, 0); p.lineTo(10, 10); p.lineTo(0, 10);\n"
                                 "const var line = Content.createPath(); line.startNewSubPath(0, 5); line.lineTo(10, 5);\n")
                   + c.code);
        EXPECT_EQ (describe (rig.published()), c.steps) << c.code;
        EXPECT_EQ (test::ReportCatcher::get(), c.reports) << c.code;
    }
}

TEST (GraphicsObject, StepsHoldTheConvertedArguments)
{
    PaintRig rig;
    rig.paint (R"(
        const var p = Content.createPath();
        p.startNewSubPath(0, 0);
        p.lineTo(10, 10);
        const var line = Content.createPath();
        line.startNewSubPath(0, 5);
        line.lineTo(10, 5);

        g.drawLine(10, 90, 20, 20, 1);
        g.drawAlignedText("a", [0, 0, 50, 20], "middle");
        g.drawAlignedText("a", [0, 0, 50, 20], "topRight");
        g.setGradientFill([0xffff0000, 0, 0, 0xff0000ff, 0, 100]);
        g.fillTriangle([10, 10, 20, 20], 0);
        g.drawTriangle([0, 0, 20, 20], Math.PI / 2, 2);
        g.rotate(0.5, [10, 20]);
        g.drawPath(line, [20, 30, 100, 100], 2);
        g.setFont("Sans", 20);
        g.setFont("Sans", 1000000000);
        g.setOpacity(2);
        g.drawHorizontalLine(5.7, 1, 9);
        g.drawDropShadow([1, 2, 3, 4], 0xff000000, 500);
        g.fillPath(p, 0);
        p.clear();
        p.startNewSubPath(50, 50);
        p.lineTo(60, 70);
        g.drawRect("abc", 2);
    )");

    const auto steps = rig.published();
    // The steps below are found by position, so the count is asserted first. From there on each
    // step is checked inside an if, so that one of a wrong type doesn't hide the results of the
    // others.
    ASSERT_EQ (steps.size(), 15) << describe (steps);

    if (auto* s = onlyStep<Steps::drawLine> (steps, 0))
    {
        // The script passes both x values first and then both y values: 10, 90, 20, 20 is the line
        // from (10, 20) to (90, 20).
        EXPECT_EQ (juce::Line<float> (s->x1, s->y1, s->x2, s->y2), juce::Line<float> (10, 20, 90, 20));
        EXPECT_EQ (s->thickness, 1.0f);
    }

    if (auto* s = onlyStep<Steps::drawText> (steps, 1))
    {
        // The sum of JUCE's flags for centred vertically, 32, and centred horizontally, 4.
        EXPECT_EQ (s->justification.getFlags(), 36);
    }

    if (auto* s = onlyStep<Steps::drawText> (steps, 2))
    {
        // The sum of the flags for top, 8, and right, 2.
        EXPECT_EQ (s->justification.getFlags(), 10);
    }

    if (auto* s = onlyStep<Steps::setGradientFill> (steps, 3))
    {
        EXPECT_FALSE (s->fill.isRadial);
        EXPECT_EQ (s->fill.point1, juce::Point<float> (0, 0));
        // The array holds a colour and its x and y, and then the same again, so the second point
        // is (0, 100).
        EXPECT_EQ (s->fill.point2, juce::Point<float> (0, 100));
        ASSERT_EQ (s->fill.getNumColours(), 2);
        EXPECT_EQ (s->fill.getColour (0), juce::Colour (0xffff0000));
        EXPECT_EQ (s->fill.getColour (1), juce::Colour (0xff0000ff));
        EXPECT_EQ (s->fill.getColourPosition (1), 1.0);
    }

    if (auto* s = onlyStep<Steps::fillPath> (steps, 4))
    {
        EXPECT_EQ (s->path.getBounds(), juce::Rectangle<float> (10, 10, 20, 20));
    }

    if (auto* s = onlyStep<Steps::drawPath> (steps, 5))
    {
        // Compared as whole numbers because the sine and cosine of the quarter turn leave small
        // rounding errors. The area is square, so turning the triangle keeps its bounds.
        EXPECT_EQ (s->path.getBounds().toNearestInt(), juce::Rectangle<int> (0, 0, 20, 20));
        EXPECT_EQ (s->thickness, 2.0f);
        // turned a quarter: the tip points right
        EXPECT_TRUE (s->path.contains (18.0f, 10.0f));
        // Just below where the tip of the triangle would be without the turn.
        EXPECT_FALSE (s->path.contains (10.0f, 2.0f));
    }

    if (auto* s = onlyStep<Steps::addTransform> (steps, 6))
    {
        // The angle is in radians and the point is the centre of the turn, so the matrix has a
        // shift as well as the rotation.
        const auto expected = juce::AffineTransform::rotation (0.5f, 10.0f, 20.0f);
        EXPECT_FLOAT_EQ (s->transform.mat02, expected.mat02);
        EXPECT_FLOAT_EQ (s->transform.mat12, expected.mat12);
        EXPECT_FLOAT_EQ (s->transform.mat01, expected.mat01);
    }

    // flat in y: scale 1 there, moved to the area's top
    if (auto* s = onlyStep<Steps::drawPath> (steps, 7))
    {
        // The line is 10 wide and has no height. Its width is stretched ten times to 100, while in
        // y a scale of 100 / 0 has to be avoided.
        EXPECT_EQ (s->path.getBounds(), juce::Rectangle<float> (20, 30, 100, 0));
    }

    if (auto* s = onlyStep<Steps::setFont> (steps, 8))
    {
        EXPECT_EQ (s->font.getHeight(), 20.0f);
    }

    if (auto* s = onlyStep<Steps::setFont> (steps, 9))
    {
        // A height of 1000000000 is cut to the largest one allowed; the call isn't dropped.
        EXPECT_EQ (s->font.getHeight(), DrawingValues::maxFontHeight);
    }

    if (auto* s = onlyStep<Steps::setOpacity> (steps, 10))
    {
        EXPECT_EQ (s->opacity, 1.0f);
    }

    if (auto* s = onlyStep<Steps::drawHorizontalLine> (steps, 11))
    {
        // The row is a whole number and the fraction is cut off: 5.7 gives 5, not 6.
        EXPECT_EQ (s->y, 5);
        EXPECT_EQ (s->x1, 1.0f);
        EXPECT_EQ (s->x2, 9.0f);
    }

    if (auto* s = onlyStep<Steps::drawDropShadow> (steps, 12))
    {
        EXPECT_EQ (s->area, juce::Rectangle<int> (1, 2, 3, 4));
        // A radius of 500 is above the limit and is recorded as the limit.
        EXPECT_EQ (s->shadow.radius, DrawingValues::maxShadowRadius);
        EXPECT_EQ (s->shadow.offset, juce::Point<int>());
    }

    // recorded before the path changed: the copy stays
    if (auto* s = onlyStep<Steps::fillPath> (steps, 13))
    {
        EXPECT_EQ (s->path.getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    }

    if (auto* s = onlyStep<Steps::drawRect> (steps, 14))
    {
        // A text is no area, which gives an empty rectangle. The step is recorded all the same,
        // with its thickness intact.
        EXPECT_TRUE (s->area.isEmpty());
        EXPECT_EQ (s->thickness, 2.0f);
    }
}

TEST (GraphicsObject, AnUnmatchedLayerEndsWithThePaint)
{
    PaintRig rig;
    rig.paint ("g.beginLayer(false); g.setColour(1);");
    // Publishing takes the open layer along with its steps, although the script never ended it.
    EXPECT_EQ (describe (rig.published()), "layer(setColour)");

    // Were the layer still open, the fill would land inside it and desaturate would find a layer
    // to work on instead of reporting.
    rig.paint ("g.fillAll(1); g.desaturate();");
    EXPECT_EQ (describe (rig.published()), "fillAll");
    EXPECT_EQ (test::ReportCatcher::get(), juce::StringArray ("You need to create a layer for desaturating"));
}

TEST (GraphicsObject, EffectAmountsAreLimitedToTheirRanges)
{
    const auto picture = juce::String ("g.fillAll(0xff000000); g.setColour(0xffffffff); g.fillRect([10, 10, 20, 20]);");
    // Draws the picture inside a layer, so that the effects have something to work on, and returns
    // the result as an image.
    const auto paintWith = [&] (PaintRig& rig, const juce::String& effects)
    {
        rig.paint ("g.beginLayer(false);" + picture + effects + "g.endLayer();");
        return rig.replayed (40, 40);
    };

    // Compares pixel by pixel over the size of the first image, so both have to be equally large;
    // here all are 40 by 40.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    PaintRig rig;
    // Drawn without a layer, so the first check also shows that a layer whose effects do nothing
    // changes no pixel.
    rig.paint (picture);
    const auto plain = rig.replayed (40, 40);

    // no noise below 0, blurs of at least 1 (which change nothing)
    EXPECT_TRUE (same (paintWith (rig, "g.addNoise(-1); g.boxBlur(0); g.gaussianBlur(-5);"), plain));

    // at most 100
    const auto widest = paintWith (rig, "g.gaussianBlur(100);");
    // Shows that a blur of 100 has a visible effect; otherwise the equality with 500 on the next
    // line would prove little.
    EXPECT_FALSE (same (widest, plain));
    EXPECT_TRUE (same (paintWith (rig, "g.gaussianBlur(500);"), widest));
    EXPECT_TRUE (same (paintWith (rig, "g.boxBlur(1000);"), paintWith (rig, "g.boxBlur(100);")));
}

//==============================================================================
/** Every number a step holds. */
std::vector<float> numbersOf (DrawActions::ActionBase* a)
{
    std::vector<float> n;
    const auto addArea = [&n] (juce::Rectangle<float> r) { n.insert (n.end(), { r.getX(), r.getY(), r.getWidth(), r.getHeight() }); };
    // For a path the edges of its bounds stand for all its points, since no point lies outside
    // them.
    const auto addPath = [&n] (const juce::Path& p)
    {
        const auto b = p.getBounds();
        n.insert (n.end(), { b.getX(), b.getY(), b.getRight(), b.getBottom() });
    };

    // Each step matches the line of its own type. Types that aren't listed add nothing, so a new
    // step type with numbers needs a line here, or the test below won't look at them.
    if (auto* s = dynamic_cast<Steps::setOpacity*> (a)) n.push_back (s->opacity);
    if (auto* s = dynamic_cast<Steps::fillRect*> (a)) addArea (s->area);
    if (auto* s = dynamic_cast<Steps::drawRect*> (a)) { addArea (s->area); n.push_back (s->thickness); }
    if (auto* s = dynamic_cast<Steps::fillRoundedRect*> (a)) { addArea (s->area); n.push_back (s->corner); }
    if (auto* s = dynamic_cast<Steps::drawRoundedRectangle*> (a)) { addArea (s->area); n.insert (n.end(), { s->corner, s->thickness }); }
    if (auto* s = dynamic_cast<Steps::fillEllipse*> (a)) addArea (s->area);
    if (auto* s = dynamic_cast<Steps::drawEllipse*> (a)) { addArea (s->area); n.push_back (s->thickness); }
    if (auto* s = dynamic_cast<Steps::drawLine*> (a)) n.insert (n.end(), { s->x1, s->y1, s->x2, s->y2, s->thickness });
    if (auto* s = dynamic_cast<Steps::drawHorizontalLine*> (a)) n.insert (n.end(), { (float) s->y, s->x1, s->x2 });
    if (auto* s = dynamic_cast<Steps::fillPath*> (a)) addPath (s->path);
    if (auto* s = dynamic_cast<Steps::drawPath*> (a)) { addPath (s->path); n.push_back (s->thickness); }
    if (auto* s = dynamic_cast<Steps::setFont*> (a)) n.push_back (s->font.getHeight());
    if (auto* s = dynamic_cast<Steps::drawText*> (a)) addArea (s->area);
    if (auto* s = dynamic_cast<Steps::setGradientFill*> (a)) n.insert (n.end(), { s->fill.point1.x, s->fill.point1.y, s->fill.point2.x, s->fill.point2.y });
    if (auto* s = dynamic_cast<Steps::drawDropShadow*> (a)) { addArea (s->area.toFloat()); n.push_back ((float) s->shadow.radius); }
    if (auto* s = dynamic_cast<Steps::addDropShadowFromAlpha*> (a)) n.push_back ((float) s->shadow.radius);
    if (auto* s = dynamic_cast<Steps::addTransform*> (a))
    {
        // a rotation about a point within range moves by up to (1 + sqrt 2) times the range
        const auto& t = s->transform;
        const auto shift = 1.0f + std::sqrt (2.0f);
        // Dividing the shift brings it back to the same limit as the plain coordinates, so the
        // caller can hold every number against one maximum. The other four entries are sines and
        // cosines and stay within 1.
        n.insert (n.end(), { t.mat00, t.mat01, t.mat02 / shift, t.mat10, t.mat11, t.mat12 / shift });
    }

    // Takes in the steps inside a layer, at any depth. The amounts of the layer's effects aren't
    // collected.
    if (auto* layer = dynamic_cast<DrawActions::ActionLayer*> (a))
        for (auto* inner : layer->getActions())
            for (auto f : numbersOf (inner))
                n.push_back (f);

    return n;
}

TEST (GraphicsObject, EveryNumberIsFiniteAndLimitedBeforeItReachesAStep)
{
    // Each fails in its own way: 1.0e300 is finite as a double but too large for a float, 1.0e30
    // fits a float but is far beyond the drawing range, and 1.0e-310 is so small that it becomes 0
    // as a float.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300, 1.0e30, 1.0e-310 };

    for (auto value : bad)
    {
        // A new rig for each value, so that no steps are carried over.
        PaintRig rig;
        // The calls go straight to the object and not through a script, so each value arrives
        // exactly as listed.
        auto& g = *rig.g;
        const juce::var v (value);
        const juce::var area (juce::Array<juce::var> { v, v, v, v });
        const juce::var point (juce::Array<juce::var> { v, v });
        // Only the positions are bad; with valid colours and all six elements the gradient is
        // recorded and not refused.
        const juce::var gradient (juce::Array<juce::var> { colour (0xffff0000), v, v, colour (0xff0000ff), v, v });

        juce::ReferenceCountedObjectPtr<PathObject> path (new PathObject (nullptr));
        path->startNewSubPath (0, 0);
        // The path gets the bad value in x and in y separately, since paths reach the steps with
        // coordinates of their own.
        path->lineTo (v, 10);
        path->lineTo (10, v);
        path->lineTo (5, 5);
        const juce::var p (path.get());

        g.fillAll (colour (0xff000000));
        g.setOpacity (v);
        g.setColour (colour (0xffffffff));
        g.drawRect (area, v);
        g.fillRect (area);
        g.drawRoundedRectangle (area, v, v);
        g.fillRoundedRectangle (area, v);
        g.drawLine (v, v, v, v, v);
        g.drawHorizontalLine (v, v, v);
        g.setFont ("Default", v);
        g.drawText ("a", area);
        g.setGradientFill (gradient);
        g.drawEllipse (area, v);
        g.fillEllipse (area);
        g.drawDropShadow (area, colour (0xff000000), v);
        g.drawTriangle (area, v, v);
        g.fillTriangle (area, v);
        g.fillPath (p, area);
        g.drawPath (p, area, v);
        // With 0 in place of an area the path isn't fitted, so its own coordinates go into the
        // step.
        g.drawPath (p, 0, v);
        // The effects only work inside a layer; without one these calls would just report, and
        // their amounts would never reach the replay.
        g.beginLayer (false);
        g.addDropShadowFromAlpha (colour (0xff000000), v);
        g.gaussianBlur (v);
        g.boxBlur (v);
        g.addNoise (v);
        g.applyMask (p, area, true);
        g.endLayer();
        g.rotate (v, point);
        // A plain square drawn after the rotation, so that the replay also uses a transform made
        // from the bad value.
        g.fillRect (juce::Array<juce::var> { 1, 1, 10, 10 });
        // The script isn't run here, so the steps have to be published by hand.
        g.getDrawHandler().flush();

        const auto steps = rig.published();
        // Keeps the loop below from passing over an empty or nearly empty list.
        ASSERT_GT (steps.size(), 20);

        for (auto* s : steps)
            for (auto f : numbersOf (s))
                ASSERT_TRUE (std::isfinite (f) && std::abs (f) <= DrawingValues::maxCoordinate)
                    << describe (s) << " holds " << f << " for " << value;

        // the rasteriser meets nothing it cannot convert (the sanitizers watch the replay)
        const auto image = rig.replayed (32, 32);
        EXPECT_TRUE (image.isValid());
    }
}

} // namespace
} // namespace orva
