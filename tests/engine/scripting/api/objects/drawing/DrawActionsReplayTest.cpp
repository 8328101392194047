// Recorded steps replayed offscreen and on views: what they draw, compared with
// stored images, and the replay's rules for publishing, cached images and
// captures of the parent.

#include "interface/look/ComponentDrawActions.h"
#include "engine/scripting/api/objects/drawing/PathObject.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"
#include "tests/ScreenshotComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace orva
{
namespace
{
namespace SD = ScriptedDrawActions;
namespace SP = ScriptedPostDrawActions;

// OV_DRAWING_IMAGES has to expand to an absolute path, since juce::File expects one. A paint's
// stored image is looked up here as its name plus ".png".
const juce::File storedImages { OV_DRAWING_IMAGES };

// Resolved at each call against the working directory of that moment, so the place depends on
// where the tests are started.
juce::File failureFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures");
}

/** The handler's published steps replayed into a new transparent image. */
juce::Image replayed (const DrawActions::Handler& handler, int width, int height)
{
    // The image is cleared on creation, so a pixel that no step touches stays transparent. Several
    // tests rely on this to tell "nothing drawn" from "drawn black".
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    DrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), width, height);
    return image;
}

// Corners lie in the unit square, so a caller scales to the size wanted and then moves. Scaled by
// 60 x 40 and moved by (20, 5), the corners become (50, 5), (80, 45) and (20, 45).
juce::Path triangle()
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    return p;
}

/** A 100 x 400 image whose rows tell where they came from: red = row / 2,
    blue = 255 - row / 2, green 0x40. */
juce::Image rowImage()
{
    juce::Image img (juce::Image::ARGB, 100, 400, true);

    // With 400 rows, y / 2 runs from 0 to 199 and fits a byte. Two neighbouring rows share a
    // colour: rows 100 and 101 both have red 50, so a red value places a row to within one.
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            img.setPixelAt (x, y, juce::Colour ((juce::uint8) (y / 2), 0x40, (juce::uint8) (255 - y / 2)));

    return img;
}

// One recorded paint. The name serves as the key in paint() below and as the stem of the stored
// image's file name, so renaming a case means renaming its image and its lookups too.
struct PaintCase
{
    const char* name;
    // Called with a fresh handler for each replay, and it must only record: the caller does the
    // flush.
    std::function<void (DrawActions::Handler&)> record;
    std::vector<juce::Rectangle<int>> textAreas;
};

// What a script's paint routine records for these paints, step by step.
const std::vector<PaintCase>& paintCases()
{
    // Built once, on first use. Only the lambdas are shared; each call of one creates new steps,
    // so no state of a step carries over from one test to another.
    static const std::vector<PaintCase> cases {
        { "rounded_rectangles", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colour (0xff203040)));
              h.addDrawAction (new SD::setColour (juce::Colour (0xffe0a020)));
              h.addDrawAction (new SD::fillRoundedRect ({ 10.0f, 10.0f, 60.0f, 40.0f }, 8.0f));
              h.addDrawAction (new SD::setColour (juce::Colour (0xff40ff80)));
              h.addDrawAction (new SD::drawRoundedRectangle ({ 20.5f, 55.5f, 70.0f, 35.0f }, 6.0f, 2.0f));
          }, {} },
        { "centred_text", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colours::white));
              h.addDrawAction (new SD::setColour (juce::Colours::black));
              // The text area given for this case, { 12, 32, 76, 36 }, is this box shrunk by 2
              // pixels on each side. That keeps the one pixel frame out of it, and out of the
              // count of dark pixels in the test further down.
              h.addDrawAction (new SD::drawRect ({ 10.0f, 30.0f, 80.0f, 40.0f }, 1.0f));
              h.addDrawAction (new SD::setFont (juce::Font (16.0f)));
              h.addDrawAction (new SD::drawText ("Tessaro", { 10.0f, 30.0f, 80.0f, 40.0f }, juce::Justification::centred));
          }, { { 12, 32, 76, 36 } } },
        { "vertical_gradient", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::setGradientFill (juce::ColourGradient (juce::Colour (0xffff0000), 0.0f, 0.0f,
                                                                              juce::Colour (0xff0000ff), 0.0f, 100.0f, false)));
              h.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 100.0f, 100.0f }));
          }, {} },
        { "horizontal_line", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colours::black));
              h.addDrawAction (new SD::setColour (juce::Colours::white));
              h.addDrawAction (new SD::drawLine (10.0f, 20.0f, 90.0f, 20.0f, 1.0f));
              h.addDrawAction (new SD::drawHorizontalLine (60, 30.0f, 70.0f));
              // The ends are swapped on purpose: x1 is 70 and x2 is 30. The test below expects row
              // 70 to stay black.
              h.addDrawAction (new SD::drawHorizontalLine (70, 70.0f, 30.0f));
          }, {} },
        { "paths_rotated", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colour (0xff101010)));
              h.addDrawAction (new SD::setColour (juce::Colour (0xff30c0ff)));
              auto fitted = triangle();
              fitted.applyTransform (juce::AffineTransform::scale (60.0f, 40.0f).translated (20.0f, 5.0f));
              h.addDrawAction (new SD::fillPath (fitted));
              // Acts on the steps after it, so the filled triangle above stays upright while its
              // outline is turned by 0.5 radians.
              h.addDrawAction (new SD::addTransform (juce::AffineTransform::rotation (0.5f, 50.0f, 75.0f)));
              h.addDrawAction (new SD::setColour (juce::Colour (0xffff6030)));
              h.addDrawAction (new SD::drawPath (fitted, 3.0f));
              // The circle's centre is (50, 75), the pivot of the rotation, so it keeps its place
              // although the transform is still in force.
              h.addDrawAction (new SD::fillEllipse ({ 35.0f, 60.0f, 30.0f, 30.0f }));
          }, {} },
        { "image_rows", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colours::black));
              // The two images share the canvas without overlap: this one takes the top 50 rows,
              // the next one the bottom 50.
              h.addDrawAction (new SD::drawImage (rowImage(), { 0.0f, 0.0f, 100.0f, 50.0f }, 1.0f, 100));
              h.addDrawAction (new SD::drawImageWithin (rowImage(), { 0.0f, 50.0f, 100.0f, 50.0f }));
          }, {} },
        { "shadow_and_opacity", [] (DrawActions::Handler& h)
          {
              h.addDrawAction (new SD::fillAll (juce::Colours::white));
              h.addDrawAction (new SD::drawDropShadow ({ 20, 20, 60, 30 }, juce::DropShadow (juce::Colours::black, 8, {})));
              h.addDrawAction (new SD::setColour (juce::Colour (0xff2060ff)));
              // Has to follow setColour, because opacity changes the current fill and a new colour
              // would replace it. Nothing resets it afterwards, so the ellipse is half transparent
              // as well.
              h.addDrawAction (new SD::setOpacity (0.5f));
              h.addDrawAction (new SD::fillRect ({ 20.0f, 20.0f, 60.0f, 30.0f }));
              h.addDrawAction (new SD::drawEllipse ({ 20.0f, 60.0f, 60.0f, 30.0f }, 3.0f));
          }, {} },
    };

    return cases;
}

TEST (DrawActionsReplay, PaintsMatchTheirStoredImages)
{
    for (const auto& c : paintCases())
    {
        SCOPED_TRACE (c.name);
        DrawActions::Handler handler;
        c.record (handler);
        // Publishes the recorded steps. Without it the replay would draw nothing and the image
        // would stay transparent.
        handler.flush();

        const auto image = replayed (handler, 100, 100);
        const auto result = test::compareWithStoredImage (image, storedImages.getChildFile (juce::String (c.name) + ".png"),
                                                          c.textAreas, failureFolder(), { 2, 0.0 });
        // EXPECT rather than ASSERT, so one differing paint does not stop the others from being
        // compared. The trace above names the paint.
        EXPECT_TRUE (result.matches) << result.message;
    }
}

TEST (DrawActionsReplay, WhatThePaintsDrawWhereItMatters)
{
    const auto paint = [] (const char* name)
    {
        for (const auto& c : paintCases())
            if (juce::String (c.name) == name)
            {
                DrawActions::Handler handler;
                c.record (handler);
                handler.flush();
                return replayed (handler, 100, 100);
            }

        // An unknown name gives a null image, whose pixels read as transparent black. The colour
        // checks below then fail, so a misspelt name does not pass unnoticed.
        return juce::Image();
    };

    // drawLine from (10, 20) to (90, 20), one pixel: a horizontal line across
    // row 20 (antialiased over rows 19 and 20), nothing above or below.
    const auto lines = paint ("horizontal_line");
    // A one pixel line centred on y = 20 covers 19.5 to 20.5, half of each row. Each has a
    // brightness near 0.5, so the sum is tested, with 0.9 leaving room for rounding.
    EXPECT_GT (lines.getPixelAt (50, 19).getBrightness() + lines.getPixelAt (50, 20).getBrightness(), 0.9f);
    EXPECT_EQ (lines.getPixelAt (50, 22).getBrightness(), 0.0f);
    EXPECT_EQ (lines.getPixelAt (5, 20).getBrightness(), 0.0f);
    // drawHorizontalLine fills one row from x1 to x2, and nothing when x2 < x1.
    EXPECT_EQ (lines.getPixelAt (50, 60), juce::Colours::white);
    EXPECT_EQ (lines.getPixelAt (75, 60), juce::Colours::black);
    EXPECT_EQ (lines.getPixelAt (50, 70), juce::Colours::black);

    // drawImage with y offset 100 and scale 1 shows rows 100..149 of the image.
    const auto rows = paint ("image_rows");
    // Row 100 of the source has red 100 / 2 = 50, and row 149 has 149 / 2 = 74. The tolerance of 1
    // allows for rounding while drawing.
    EXPECT_NEAR (rows.getPixelAt (50, 0).getRed(), 50, 1);
    EXPECT_NEAR (rows.getPixelAt (50, 49).getRed(), 74, 1);

    // The text is drawn inside its box, in the text colour.
    const auto text = paint ("centred_text");
    int dark = 0;

    for (int y = 32; y < 68; ++y)
        for (int x = 12; x < 88; ++x)
            dark += text.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;

    // The area holds 76 x 36 = 2736 pixels. A low limit shows that glyphs were drawn without tying
    // the test to the exact shapes of a font.
    EXPECT_GT (dark, 40);
    EXPECT_EQ (text.getPixelAt (30, 20), juce::Colours::white);
}

TEST (DrawActionsReplay, OnlyPublishedStepsAreDrawnAndTwoFlushesPublishNothing)
{
    DrawActions::Handler handler;
    handler.addDrawAction (new SD::fillAll (juce::Colours::red));
    EXPECT_TRUE (replayed (handler, 4, 4).getPixelAt (1, 1).isTransparent());

    handler.flush();
    EXPECT_EQ (replayed (handler, 4, 4).getPixelAt (1, 1), juce::Colours::red);

    // Recorded but not published: the last published list is still what is drawn.
    handler.addDrawAction (new SD::fillAll (juce::Colours::blue));
    EXPECT_EQ (replayed (handler, 4, 4).getPixelAt (1, 1), juce::Colours::red);

    handler.flush();
    EXPECT_EQ (replayed (handler, 4, 4).getPixelAt (1, 1), juce::Colours::blue);

    // Nothing was recorded since the last flush, so this one publishes an empty list in place of
    // the blue fill.
    handler.flush();
    EXPECT_TRUE (replayed (handler, 4, 4).getPixelAt (1, 1).isTransparent());

    // An opaque view is filled black first, even with nothing published.
    juce::Component view;
    view.setOpaque (true);
    view.setSize (4, 4);
    // Starts transparent, so the opaque black expected below can only come from the replay.
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    ComponentDrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), 4, 4, &view);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
}

TEST (DrawActionsReplay, ContextStateReachesALayerWithoutEffectsButNotOneWithEffects)
{
    DrawActions::Handler handler;
    handler.addDrawAction (new SD::setColour (juce::Colour (0xff00ff00)));

    handler.beginLayer (false);
    handler.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 5.0f, 10.0f }));
    handler.closeLayer();

    auto* withEffect = handler.beginLayer (false);
    // Noise of amount 0 should not alter any pixel, but its presence makes this a layer with
    // effects. The two layers otherwise differ only in which half they fill.
    withEffect->addPostAction (new SP::addNoise (0.0f));
    // No colour is set inside this layer, so what it fills with shows which context it draws on.
    handler.addDrawAction (new SD::fillRect ({ 5.0f, 0.0f, 5.0f, 10.0f }));
    handler.closeLayer();
    handler.flush();

    const auto image = replayed (handler, 10, 10);
    EXPECT_EQ (image.getPixelAt (2, 5), juce::Colour (0xff00ff00));
    // Drawn on the layer's own image, whose context starts with black.
    EXPECT_EQ (image.getPixelAt (7, 5), juce::Colour (0xff000000));
}

TEST (DrawActionsReplay, AShadowFromAlphaAtTopLevelGetsAFreshTransparentImage)
{
    DrawActions::Handler handler;
    handler.addDrawAction (new SD::setColour (juce::Colours::white));
    handler.addDrawAction (new SD::fillRect ({ 10.0f, 10.0f, 20.0f, 20.0f }));
    // Added outside any layer, so there is no layer image to take the alpha from. The pointer is
    // kept to read the step's cached image after the replays.
    auto* shadow = new SD::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 6, {}));
    handler.addDrawAction (shadow);
    handler.flush();

    // The second round replays with the cached image left by the first. It must come out the same,
    // so nothing from round one may show up in round two.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto image = replayed (handler, 40, 40);

        // No shadow around the rectangle: the image it was taken from was empty.
        EXPECT_TRUE (image.getPixelAt (32, 20).isTransparent());
        // The rectangle spans x from 10 to 30, so x = 8 and x = 32 lie about 2 pixels outside it.
        // A shadow of radius 6 taken from the rectangle would tint both.
        EXPECT_TRUE (image.getPixelAt (8, 20).isTransparent());
        EXPECT_EQ (image.getPixelAt (20, 20), juce::Colours::white);

        ASSERT_TRUE (shadow->cachedImage.isValid());
        EXPECT_EQ (shadow->cachedImage.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
        // This spot is white in the result, so a transparent pixel here shows that the cached
        // image is not a copy of what was drawn.
        EXPECT_TRUE (shadow->cachedImage.getPixelAt (20, 20).isTransparent());
    }

    // A huge radius from a script is limited.
    EXPECT_EQ (SD::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 1 << 30, {})).shadow.radius,
               SD::addDropShadowFromAlpha::maxRadius);
}

TEST (DrawActionsReplay, NumbersNoRasteriserCanTakeAreLimitedBeforeDrawing)
{
    const float inf = std::numeric_limits<float>::infinity();

    // Not a number, both infinities, and two finite values far beyond the range of int. The finite
    // ones matter because a test for finiteness alone would let them through.
    for (const float v : { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -1.0e30f })
    {
        SCOPED_TRACE (v);
        // Only x and the height are extreme; y and the width stay ordinary, so one bad member has
        // to be enough for the limits to act.
        const juce::Rectangle<float> area (v, 10.0f, 40.0f, v);
        juce::Path path;
        path.startNewSubPath (0.0f, 0.0f);
        path.lineTo (v, 20.0f);
        path.lineTo (10.0f, v);
        path.closeSubPath();

        DrawActions::Handler handler;
        handler.addDrawAction (new SD::fillAll (juce::Colours::white));
        handler.addDrawAction (new SD::setColour (juce::Colours::black));
        handler.addDrawAction (new SD::setOpacity (v));
        handler.addDrawAction (new SD::fillRect (area));
        handler.addDrawAction (new SD::drawRect (area, v));
        handler.addDrawAction (new SD::fillRoundedRect (area, v));
        handler.addDrawAction (new SD::drawRoundedRectangle (area, v, v));
        handler.addDrawAction (new SD::fillEllipse (area));
        handler.addDrawAction (new SD::drawEllipse (area, v));
        handler.addDrawAction (new SD::drawLine (v, 0.0f, 10.0f, v, v));
        handler.addDrawAction (new SD::drawHorizontalLine (5, 0.0f, v));
        handler.addDrawAction (new SD::fillPath (path));
        handler.addDrawAction (new SD::drawPath (path, v));
        handler.addDrawAction (new SD::drawText ("x", area));
        handler.addDrawAction (new SD::drawImage (rowImage(), area, v, 0));
        handler.addDrawAction (new SD::drawImageWithin (rowImage(), area));
        handler.addDrawAction (new SD::setGradientFill (juce::ColourGradient (juce::Colours::red, v, 0.0f, juce::Colours::blue, 0.0f, v, false)));
        handler.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 50.0f, 50.0f }));
        auto* layer = handler.beginLayer (false);
        // Gives the layer an effect, so the extreme path is also used as a mask and not just
        // filled and stroked.
        layer->addPostAction (new SP::applyMask (path, false));
        handler.addDrawAction (new SD::fillAll (juce::Colours::red));
        handler.closeLayer();
        // Stays in force for the rest of the list, so the steps after it are drawn under whatever
        // this transform was limited to.
        handler.addDrawAction (new SD::addTransform (juce::AffineTransform::rotation (v, v, 0.0f)));
        handler.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 20.0f, 20.0f }));

        // Rotations about far centres add up.
        for (int i = 0; i < 20; ++i)
            handler.addDrawAction (new SD::addTransform (juce::AffineTransform::rotation (3.0f, v, v)));

        handler.addDrawAction (new SD::fillRect ({ 0.0f, 0.0f, 20.0f, 20.0f }));
        handler.addDrawAction (new SD::drawText ("x", { 0.0f, 0.0f, 20.0f, 20.0f }));
        handler.flush();

        const auto image = replayed (handler, 50, 50);
        // No pixel is compared, as the results for such numbers are not fixed. Reaching this line
        // means that the replay of every step returned for this v.
        EXPECT_TRUE (image.isValid());
    }
}

/** Whether the rasteriser, filling the path under the transform, meets only
    edges whose width over height it can convert to int: it divides for each
    edge whose ends round to different rows of 1/256 pixel. */
bool quotientsFitInt (const juce::Path& p, const juce::AffineTransform& t)
{
    // Works on the flattened path after the transform, as curves only become edges there. Edges
    // with both ends in one row are skipped, which also rules out a division by zero. The test is
    // written as "not less than", so a quotient that is not a number counts as not fitting.
    for (juce::PathFlatteningIterator it (p, t); it.next();)
        if (juce::roundToInt (it.y1 * 256.0f) != juce::roundToInt (it.y2 * 256.0f))
            if (! (std::abs ((double) ((it.x2 - it.x1) / (it.y2 - it.y1))) < 2147483647.0))
                return false;

    // An empty path also ends here, so a caller has to check separately that there is something to
    // draw.
    return true;
}

TEST (DrawActionsReplay, NearlyLevelEdgesReachTheRasteriserOnItsGrid)
{
    const auto row = 1.0f / 512.0f; // where y rounds to the next row
    juce::Path line;
    // The two ends of this edge are the floats just below and just above the boundary, about
    // 3.5e-10 apart, yet they round to rows 0 and 1. Over a width of 100 the quotient is about
    // 2.9e11, far above the int limit of about 2.1e9.
    line.startNewSubPath (0.0f, std::nextafter (row, 0.0f));
    line.lineTo (100.0f, std::nextafter (row, 1.0f));
    line.lineTo (0.0f, 8.0f);
    line.closeSubPath();

    // stored path bytes: a quadratic so flat that its top lies on a row boundary
    const juce::uint8 flatCurveBytes[] = {
        0x00, 0x6d, 0x00, 0x6e, 0x40, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x71, 0x25, 0x00, 0x00, 0x77, 0x25,
        0x00, 0x40, 0x3c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71, 0x25, 0x00, 0x00, 0x71, 0x25, 0x00, 0x1e, 0x6c, 0x00,
        0x00, 0x40, 0x40, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x6d, 0x00, 0x40, 0x40, 0x00, 0x40
    };
    ScriptingObjects::PathObject flatCurve (nullptr);
    flatCurve.loadFromBytes (flatCurveBytes, sizeof (flatCurveBytes));

    juce::Path circle;
    // Radius 15 about (18.3, 17.7). The fractional position keeps its edges off whole pixels, and
    // even with a 2 pixel stroke it stays inside the 40 x 40 image, so no coverage is cut off.
    circle.addEllipse (3.3f, 2.7f, 30.0f, 30.0f);

    struct Case
    {
        const char* name;
        juce::Path path;
        // What quotientsFitInt must say of the untreated path. The first two cases have to be
        // false, or the checks on the prepared paths would prove nothing.
        bool fitsAsItIs;
    };

    const Case cases[] = {
        { "a line across a row boundary", line, false },
        { "a flat curve", flatCurve.getPath(), false },
        { "a circle", circle, true },
    };

    // as drawn, and on a context that scales and moves (a display's scale, a component's offset)
    const juce::AffineTransform contexts[] = { {}, juce::AffineTransform::scale (1.25f).translated (0.3f, -0.7f) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (quotientsFitInt (c.path, {}), c.fitsAsItIs);

        // The path to be filled is ready once the step is constructed, and likewise the stroke's
        // outline, so both can be examined before anything is drawn.
        SD::fillPath fill (c.path);
        SD::drawPath stroke (c.path, 2.0f);
        // Needed because quotientsFitInt is true for an empty path: a step that dropped the whole
        // shape would otherwise pass.
        EXPECT_FALSE (fill.filled.isEmpty());
        EXPECT_FALSE (stroke.outline.isEmpty());

        for (const auto& t : contexts)
        {
            // Checked under both contexts, since scaling by 1.25 and moving shifts the points
            // against the rows, and an edge that was level before could then cross a boundary.
            EXPECT_TRUE (quotientsFitInt (fill.filled, t));
            EXPECT_TRUE (quotientsFitInt (stroke.outline, t));

            juce::Image image (juce::Image::ARGB, 40, 40, true);
            juce::Graphics g (image);
            g.addTransform (t);
            g.setColour (juce::Colours::white);
            // Runs the real rasteriser on the same paths and transform; the pixels are not
            // compared here.
            fill.perform (g);
            stroke.perform (g);
        }
    }

    // The fill and the stroke cover what the circle and its ring cover.
    const auto coverage = [] (const std::function<void (juce::Graphics&)>& draw)
    {
        // The inner scope ends the Graphics before the pixels are read, so the drawing is complete
        // by then.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            draw (g);
        }

        // With opaque white on a transparent image, a pixel's alpha is the share of it that is
        // covered. The sum is therefore the drawn area in pixels.
        double sum = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getAlpha() / 255.0;

        return std::make_pair (sum, image);
    };

    SD::fillPath fill (circle);
    SD::drawPath stroke (circle, 2.0f);
    const auto [filled, ownFill] = coverage ([&] (juce::Graphics& g) { fill.perform (g); });
    const auto stroked = coverage ([&] (juce::Graphics& g) { stroke.perform (g); }).first;
    const auto pi = juce::MathConstants<double>::pi;
    // The disc has an area of pi x 225, about 706.9. The stroke reaches one pixel to either side
    // of radius 15, a ring from 14 to 16 of about 188.5. Two pixels of tolerance cover the
    // antialiased rim.
    EXPECT_NEAR (filled, pi * 15.0 * 15.0, 2.0);
    EXPECT_NEAR (stroked, pi * (16.0 * 16.0 - 14.0 * 14.0), 2.0);
    EXPECT_EQ (ownFill.getPixelAt (18, 17).getAlpha(), 255);
    EXPECT_EQ (ownFill.getPixelAt (1, 1).getAlpha(), 0);
}

/** A view that replays its handler as a script panel's view does. */
struct ReplayingView : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // Counts each paint, including those made while another view captures the parent. The test
        // of two siblings uses it to put a bound on them.
        ++paints;
        // Passes the view itself, through which the replay can reach the parent for a layer that
        // starts from it.
        ComponentDrawActions::replay (g, DrawActions::Handler::ActionSnapshot (&handler), getWidth(), getHeight(), this);
    }

    DrawActions::Handler handler;
    int paints = 0;
};

struct BlueParent : public juce::Component
{
    // Pure blue has one channel at 255 and two at 0, so the desaturated value is their mean, 255 /
    // 3 = 85.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0000ff)); }
};

TEST (DrawActionsReplay, ALayerOnItsParentStartsFromWhatLiesUnderTheView)
{
    BlueParent parent;
    parent.setSize (60, 40);
    ReplayingView view;
    parent.addAndMakeVisible (view);
    view.setBounds (10, 10, 30, 20);

    // Draws nothing itself: only the captured parent, desaturated.
    auto* layer = view.handler.beginLayer (true);
    layer->addPostAction (new SP::desaturate());
    view.handler.closeLayer();
    view.handler.flush();

    const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    // The view covers x 10 to 39 and y 10 to 29 of the parent, so this pixel is inside it and the
    // next two, at (5, 5) and (45, 20), are outside and must keep their blue.
    EXPECT_EQ (shot.getPixelAt (20, 20), juce::Colour (85, 85, 85));
    EXPECT_EQ (shot.getPixelAt (5, 5), juce::Colour (0xff0000ff));
    EXPECT_EQ (shot.getPixelAt (45, 20), juce::Colour (0xff0000ff));
    // The mark set during a capture must be gone once the snapshot has returned.
    EXPECT_FALSE (ComponentDrawActions::isBeingCaptured (&view));

    // Partly outside its parent: the capture is clipped and placed at its spot.
    view.setBounds (40, 30, 30, 20);
    const auto clipped = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (clipped.getPixelAt (50, 35), juce::Colour (85, 85, 85));

    // A sibling that also draws on the parent: each capture paints the other
    // view, whose own capture then leaves out both.
    ReplayingView sibling;
    parent.addAndMakeVisible (sibling);
    view.setBounds (0, 0, 30, 20);
    // The views overlap in x 20 to 29 and y 10 to 19. The pixels tested lie in the first view
    // only, in the sibling only, and in neither.
    sibling.setBounds (20, 10, 30, 20);
    auto* siblingLayer = sibling.handler.beginLayer (true);
    siblingLayer->addPostAction (new SP::desaturate());
    sibling.handler.closeLayer();
    sibling.handler.flush();

    const auto both = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (both.getPixelAt (5, 5), juce::Colour (85, 85, 85));
    EXPECT_EQ (both.getPixelAt (45, 25), juce::Colour (85, 85, 85));
    EXPECT_EQ (both.getPixelAt (55, 35), juce::Colour (0xff0000ff));
    // Each view's paint can cause the other to paint, so the total, which includes the two earlier
    // snapshots, is bounded to show that the captures do not keep setting each other off.
    EXPECT_LT (view.paints + sibling.paints, 20);
    parent.removeChildComponent (&sibling);

    // Without a parent the layer starts transparent.
    parent.removeChildComponent (&view);
    view.setBounds (0, 0, 30, 20);
    const auto alone = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (alone.getPixelAt (10, 10).isTransparent());
}

} // namespace
} // namespace orva
