// What the border panel, the image-strip component and the multi-line label
// draw, painted into images with the software renderer.

#include "interface/controls/BorderPanel.h"
#include "interface/controls/ImageComponentWithMouseCallback.h"
#include "interface/controls/MultilineLabel.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orva
{
namespace
{

// Renders a component into a new, fully transparent image, so pixels it leaves alone keep alpha 0,
// which isEmpty() relies on. An image needs at least one pixel each way, so a component of width 0
// is painted into a column 1 px wide.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    // The true leaves out the alpha level JUCE keeps for the component itself, so any translucency
    // measured in these tests comes from its own drawing.
    c.paintEntireComponent (g, true);
    return image;
}

// Looks at alpha only: an opaque black pixel counts as drawn.
bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

TEST (BorderPanelPaint, GradientBoxWithBorderOrNothing)
{
    struct Case
    {
        int w, h;
        float border;
        bool popup;
        bool drawn;
    };

    // The border may take up to half the shorter side of the box. A popup first loses 12 px on
    // each side: 30x30 leaves 6x6, where a border of 1 fits; 24x60 leaves no width; 40x40 leaves
    // 16x16, whose half is 8, so 9 is too wide. A NaN border must not stop the box from being
    // drawn.
    const Case cases[] = {
        { 100, 80, 1.0f, false, true },
        { 100, 80, 10.0f, false, true },
        { 100, 80, 40.0f, false, true },  // exactly half the height
        { 100, 80, 41.0f, false, false }, // wider than half the height
        { 100, 200, 51.0f, false, false }, // wider than half the width
        { 100, 80, 0.0f, false, true },
        { 100, 80, std::numeric_limits<float>::quiet_NaN(), false, true },
        { 30, 30, 1.0f, true, true },
        { 24, 60, 0.0f, true, false },     // nothing left inside the popup margin
        { 40, 40, 9.0f, true, false },     // wider than half of what the margin leaves
        { 0, 40, 0.0f, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " border " + juce::String (c.border)
                      + (c.popup ? " popup" : ""));
        BorderPanel panel;
        panel.setSize (c.w, c.h);
        panel.setColours (juce::Colour (0xffff0000), juce::Colour (0xff0000ff), juce::Colour (0xff00ff00));
        panel.setBorder (c.border, 0.0f);
        panel.setIsPopupPanel (c.popup);
        // Must follow setIsPopupPanel(), which shows the button. Left visible, it would put pixels
        // in the image of popups that are expected to be empty.
        panel.getCloseButton().setVisible (false); // the box alone

        const auto image = paintOf (panel);
        EXPECT_EQ (! isEmpty (image), c.drawn);
    }
}

TEST (BorderPanelPaint, ColoursGoFromTopToBottomInsideTheBorder)
{
    BorderPanel panel;
    panel.setSize (100, 100);
    panel.setColours (juce::Colour (0xffff0000), juce::Colour (0xff0000ff), juce::Colour (0xff00ff00));
    panel.setBorder (10.0f, 0.0f);

    const auto image = paintOf (panel);
    // x = 2 lies within the 10 px border, which takes the third colour.
    EXPECT_EQ (image.getPixelAt (2, 50), juce::Colour (0xff00ff00));
    // Row 12 is just inside the top border and row 88 just inside the bottom one. The colours are
    // already slightly blended there, so the checks use limits instead of exact values.
    EXPECT_GT (image.getPixelAt (50, 12).getRed(), 200);
    EXPECT_LT (image.getPixelAt (50, 12).getBlue(), 50);
    EXPECT_GT (image.getPixelAt (50, 88).getBlue(), 200);
    EXPECT_LT (image.getPixelAt (50, 88).getRed(), 50);

    // A popup panel leaves its 12 px margin free and shows the close button there.
    panel.setIsPopupPanel (true);
    EXPECT_TRUE (panel.getCloseButton().isVisible());
    // The button is 24 px square, twice the margin, and sits in the top right corner: 100 - 24 =
    // 76.
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (76, 0, 24, 24));
    panel.getCloseButton().setVisible (false);
    const auto popup = paintOf (panel);
    EXPECT_EQ (popup.getPixelAt (5, 50).getAlpha(), 0);
    // The border now starts at the margin and covers x = 12 to 21, so 14 is inside it while 5 is
    // in the free margin.
    EXPECT_EQ (popup.getPixelAt (14, 50), juce::Colour (0xff00ff00));
}

/** A recorded step that fills the area it is given. */
struct Fill : public DrawActions::ActionBase
{
    explicit Fill (juce::Colour c) : colour (c) {}
    void perform (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

/** A recorded step that wants an image of its own. */
struct FillInImage : public Fill
{
    using Fill::Fill;
    // The fill itself is inherited, so this step differs from Fill only in what it asks of the
    // handler.
    bool needsCachedImage() const noexcept override { return true; }
};

TEST (BorderPanelPaint, DrawActionsReplayWhenPublished)
{
    // Declared outside the inner block so that it outlives the panel and can publish once more
    // after the panel is destroyed.
    DrawActions::Handler handler;

    {
        BorderPanel panel (&handler);
        panel.setSize (40, 30);
        panel.setUseDrawActions (true);

        // Nothing published yet: nothing drawn, not even the box.
        EXPECT_TRUE (isEmpty (paintOf (panel)));

        // Both fills are translucent, at alpha 128 and 64, so the later blue does not hide the red
        // and the pixel shows whether both steps ran.
        handler.addDrawAction (new Fill (juce::Colour (0x80ff0000)));
        handler.addDrawAction (new FillInImage (juce::Colour (0x400000ff)));
        // Recorded steps stay invisible until flush() publishes them.
        EXPECT_TRUE (isEmpty (paintOf (panel)));
        handler.flush();

        auto image = paintOf (panel);
        const auto p = image.getPixelAt (20, 15);
        EXPECT_GT (p.getRed(), 0);
        EXPECT_GT (p.getBlue(), 0);
        EXPECT_EQ (p.getGreen(), 0);

        // An opaque panel starts from black.
        panel.setOpaque (true);
        image = paintOf (panel);
        // The two fills alone would leave the pixel translucent; full alpha shows that something
        // opaque was laid beneath them.
        EXPECT_EQ (image.getPixelAt (20, 15).getAlpha(), 255);

        // Without draw actions it is the box again.
        panel.setOpaque (false);
        panel.setUseDrawActions (false);
        // No colours were set on this panel, so this is the white it starts with.
        EXPECT_EQ (paintOf (panel).getPixelAt (20, 15), juce::Colours::white);
    }

    // The panel is gone: publishing must not reach it.
    handler.addDrawAction (new Fill (juce::Colours::red));
    handler.flush();
    // Runs the message loop so that a notification still queued for the destroyed panel would be
    // delivered within the test.
    test::pump (50);
}

//==============================================================================
juce::Image stripOfTwoFrames()
{
    // Two 20x20 frames, one above the other: offset 0 starts at the red one and offset 20 at the
    // blue one.
    juce::Image strip (juce::Image::ARGB, 20, 40, true);
    juce::Graphics g (strip);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, 20, 20);
    g.setColour (juce::Colours::blue);
    g.fillRect (0, 20, 20, 20);
    return strip;
}

TEST (ImageComponentStrip, SourceAreaFollowsTheComponentsAspectRatio)
{
    struct Case
    {
        int w, h, offset;
        juce::Rectangle<int> source;
    };

    // The source spans the strip's full width of 20 and starts at the offset; its height is 20 * h
    // / w, so 40x10 gives 5 and 30x20 gives 13. Offset and height are each limited to 2^24 =
    // 16777216: in the last case 20 * 10000000 / 10 = 20000000 is cut to that. Their sum, 2^25,
    // still fits an int.
    const Case cases[] = {
        { 20, 20, 0, { 0, 0, 20, 20 } },
        { 10, 10, 20, { 0, 20, 20, 20 } },
        { 40, 10, 0, { 0, 0, 20, 5 } },
        { 30, 20, 0, { 0, 0, 20, 13 } }, // 13.33 truncated
        { 0, 20, 0, {} },                // no width: nothing to show
        { 20, 0, 0, {} },
        // offsets far past the image: limited, nothing shown, nothing overflows
        { 10, 10, std::numeric_limits<int>::max(), { 0, 1 << 24, 20, 20 } },
        { 10, 10000000, std::numeric_limits<int>::max(), { 0, 1 << 24, 20, 1 << 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        ImageComponentWithMouseCallback component;
        component.setImage (stripOfTwoFrames());
        component.setOffset (c.offset);
        component.setSize (c.w, c.h);
        EXPECT_EQ (component.getSourceArea(), c.source);

        // Paints (or not) without dividing by zero.
        if (c.h <= 1000)
        {
            // The 10000000 px high case is not painted, as its image would need about 400 MB at
            // four bytes a pixel.
            const auto image = paintOf (component);
            // The strip is 40 px high, so a source starting at row 40 or below has nothing to
            // show, even though its area is not empty.
            EXPECT_EQ (! isEmpty (image), c.source.getY() < 40 && ! c.source.isEmpty());
        }
    }
}

TEST (ImageComponentStrip, OffsetPicksTheFrameAndAlphaIsLimited)
{
    ImageComponentWithMouseCallback component;
    component.setSize (10, 10);
    // Without an image the component draws nothing.
    EXPECT_TRUE (isEmpty (paintOf (component)));

    component.setImage (stripOfTwoFrames());
    EXPECT_EQ (paintOf (component).getPixelAt (5, 5), juce::Colours::red);

    component.setOffset (20);
    EXPECT_EQ (paintOf (component).getPixelAt (5, 5), juce::Colours::blue);

    component.setAlpha (5.0f);
    // Finite values are limited to 0 to 1: 5 draws fully opaque, and -1 further down draws
    // nothing.
    EXPECT_EQ (paintOf (component).getPixelAt (5, 5).getAlpha(), 255);
    component.setAlpha (0.5f);
    // 0.5 * 255 is 127.5, so the tolerance allows for rounding in the renderer.
    EXPECT_NEAR (paintOf (component).getPixelAt (5, 5).getAlpha(), 128, 2);
    component.setAlpha (std::numeric_limits<float>::infinity());
    // Infinity is ignored, not limited: the 0.5 set before stays.
    EXPECT_EQ (component.getAlpha(), 0.5f);
    component.setAlpha (-1.0f);
    EXPECT_TRUE (isEmpty (paintOf (component)));

    component.setScale (0.01);
    // 0.1 is the smallest scale; the NaN that follows leaves it unchanged.
    EXPECT_EQ (component.getScale(), 0.1);
    component.setScale (std::nan (""));
    EXPECT_EQ (component.getScale(), 0.1);
}

//==============================================================================
TEST (MultilineLabelEditing, EditorTakesLinesAndHidesPasswords)
{
    struct Case
    {
        bool multiline, password;
    };

    const Case cases[] = { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.multiline) + juce::String ((int) c.password));
        MultilineLabel label;
        label.setSize (100, 30);
        label.setEditable (true);
        label.setMultiline (c.multiline);
        label.setUsePasswordCharacter (c.password);
        label.setText ("secret", juce::dontSendNotification);
        // The editor exists only while the label is being edited, so the modes and the text are
        // set first and must reach the editor as it opens.
        label.showEditor();

        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->isMultiLine(), c.multiline);
        EXPECT_EQ (editor->getReturnKeyStartsNewLine(), c.multiline);
        // Character 0 is JUCE's value for showing the text as typed.
        EXPECT_EQ (editor->getPasswordCharacter(), c.password ? (juce::juce_wchar) '*' : (juce::juce_wchar) 0);
        label.hideEditor (true);
    }
}

TEST (MultilineLabelEditing, PasswordModeDrawsOneStarPerCharacterAndAnOutline)
{
    // Paints a new label each time, so no state carries over between comparisons. A transparent
    // outline, the default argument, means that the label's own outline colour is left as it is.
    const auto paintWith = [] (const juce::String& text, bool password, juce::Colour outline = {})
    {
        MultilineLabel label;
        label.setSize (120, 30);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff202020));

        if (! outline.isTransparent())
            label.setColour (juce::Label::outlineColourId, outline);

        label.setUsePasswordCharacter (password);
        label.setText (text, juce::dontSendNotification);
        return paintOf (label);
    };

    // Expects images of equal size; those from paintWith are all 120x30.
    const auto differ = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    // The same number of characters looks the same; the text itself never shows.
    EXPECT_FALSE (differ (paintWith ("abc", true), paintWith ("xyz", true)));
    EXPECT_TRUE (differ (paintWith ("abc", true), paintWith ("abcd", true)));
    // The counterpart without password mode: the same two texts do differ, so the comparison is
    // able to notice a change of letters.
    EXPECT_TRUE (differ (paintWith ("abc", false), paintWith ("xyz", false)));

    // x = 0 at half height is on the left edge, where the outline runs: black unless a colour was
    // set.
    EXPECT_EQ (paintWith ("abc", true).getPixelAt (0, 15), juce::Colours::black);
    EXPECT_EQ (paintWith ("abc", true, juce::Colour (0xffff8000)).getPixelAt (0, 15), juce::Colour (0xffff8000));
    // Two rows below the top edge the background shows, so the outline does not reach that far in.
    EXPECT_EQ (paintWith ("abc", true).getPixelAt (60, 2), juce::Colour (0xff202020));
}

} // namespace
} // namespace orva
