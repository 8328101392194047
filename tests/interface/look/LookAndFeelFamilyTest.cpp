/*
 * Draws the look-and-feel classes into small offscreen images and checks the pixels, fonts, bounds
 * and colours that come out. Nearly all direct drawing goes through paintInto, whose image starts
 * transparent, so a zero alpha means that nothing was painted there. Where a whole component has
 * to paint itself, a component snapshot takes the place of that helper. Most geometry is kept in
 * case tables that a loop walks, streaming values of the case into the failure message. Objects
 * that components refer to are declared before them, so that they outlive them.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/widgets/FontHelpers.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace orva
{
namespace
{

/** Records the fonts of the glyphs drawn, and draws them. */
struct FontRecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
    explicit FontRecordingRenderer (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        // Asks for the font at the moment of drawing, after the painting code has made its last
        // change to it, so the entry has the height really used and not the one first set.
        fonts.push_back (getFont());
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<juce::Font> fonts;
};

/** Paints into a transparent image of the size with a look-and-feel operation. */
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // The fourth argument clears the image to transparent. Without it the zero-alpha checks would
    // read undefined pixels.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::String toString (juce::Rectangle<int> r) { return r.toString(); }

// PropertyComponent leaves refresh() pure virtual. The empty override is what makes it possible to
// create one, since only its bounds matter to the layout call.
struct TestProperty : public juce::PropertyComponent
{
    explicit TestProperty (const juce::String& name = "Property") : PropertyComponent (name) {}
    void refresh() override {}
};

struct PathSet : public PathFactory
{
    juce::String getId() const override { return "Test Icons"; }

    // The two shapes differ in their upper corners: the square fills its 10 x 10 box, while the
    // triangle has its apex at (5, 0) and its base at y = 10. The toggle test tells them apart by
    // a pixel near the top left. Other names give an empty path.
    juce::Path createPath (const juce::String& name) override
    {
        juce::Path p;

        if (name == "square")
            p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        else if (name == "triangle")
            p.addTriangle (0.0f, 10.0f, 10.0f, 10.0f, 5.0f, 0.0f);

        return p;
    }
};

// Geometry of the family: where things go and how big they are, one case per line.
TEST (LookAndFeelFamily, PlacesAndSizes)
{
    PopupLookAndFeel popup;
    AlertWindowLookAndFeel alert;
    OvPropertyPanelLookAndFeel propertyPanel;

    const auto idealSize = [&popup] (const juce::String& text, bool separator, int standardHeight)
    {
        // Both are filled by reference. Starting at 0 makes a size that was never written show up
        // in the compared text.
        int w = 0, h = 0;
        popup.getIdealPopupMenuItemSize (text, separator, standardHeight, w, h);
        return juce::String (w) + " x " + juce::String (h);
    };

    const auto comboLabel = [] (juce::LookAndFeel& laf, int w, int h)
    {
        // The label starts with empty bounds, so the text shows just what the positioning did. In
        // the table the vertical inset changes between two neighbouring heights: 19 keeps 2 at
        // each side (19 - 4 = 15), 20 keeps 5 (20 - 10 = 10). The width is 120 - 25 = 95 in both.
        juce::ComboBox box;
        box.setLookAndFeel (&laf);
        box.setSize (w, h);
        juce::Label label;
        laf.positionComboBoxText (box, label);
        box.setLookAndFeel (nullptr);
        return toString (label.getBounds());
    };

    const auto contentPosition = [] (juce::LookAndFeel& laf, int w, int h)
    {
        // The panel cases leave one pixel free at the right: 110 + 489 = 599 and 100 + 199 = 299.
        // The start only moves from 100 to 110 when the width doubles, so the name column does not
        // grow in proportion.
        TestProperty p;
        p.setSize (w, h);
        return toString (laf.getPropertyComponentContentPosition (p));
    };

    // A text button with the default (transparent black) fill colour: the overlay alone.
    const auto buttonOverlay = [&alert] (bool highlighted, bool down, bool enabled = true, bool defaults = true)
    {
        juce::TextButton b ("OK");
        b.setEnabled (enabled);

        // Without this call the button has no colours of its own, and the fill comes from whatever
        // the drawing code falls back to. The disabled case of the table relies on that.
        if (defaults)
            GlobalOrvaLookAndFeel::setDefaultColours (b, false);

        b.setSize (40, 20);
        const auto image = paintInto (40, 20, [&] (juce::Graphics& g) { alert.drawButtonBackground (g, b, {}, highlighted, down); });
        // The centre of the 40 x 20 button, well away from its edges and corners, so neither an
        // outline nor anti-aliasing mixes into the colour.
        const auto p = image.getPixelAt (20, 10);

        // Stored premultiplied: a half-transparent grey reads back within a step.
        if (p.getAlpha() < 0xff && p.getAlpha() > 0x40 && p.getRed() == p.getBlue() && std::abs ((int) p.getRed() - 0xaa) <= 1)
            return juce::String::toHexString (p.getAlpha()) + " bright";

        // The alpha comes first in the text: 33FFFFFF is white at 0x33 of 0xff, a fifth, and
        // 00000000 is an untouched pixel. Both have an alpha below the 0x40 bound above, so they
        // get here with their exact value.
        return p.toDisplayString (true);
    };

    const auto filmstripFrame = [] (int numFrames, double value)
    {
        // Every frame of its own shade of red.
        juce::Image strip (juce::Image::ARGB, 50, 50 * numFrames, true);

        // The red channel holds the frame's index, so the red read back names the frame that was
        // drawn. This works up to 256 frames, after which the cast to eight bits would wrap.
        for (int i = 0; i < numFrames; ++i)
            strip.clear ({ 0, i * 50, 50, 50 }, juce::Colour ((juce::uint8) i, 0, 0));

        FilmstripLookAndFeel laf;
        laf.setFilmstripImage (strip, numFrames, true);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (0.0, 1.0);
        knob.setValue (value);
        // Knob, target image and frame are all 50 x 50, and the middle pixel is far from the
        // frame's borders. At 0.5 the 128 frames give 0.5 * 127 = 63.5, cut to 63; at 1 the last
        // index, 127, and not 128.
        knob.setSize (50, 50);
        const auto image = paintInto (50, 50, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 50, 50, 0.0f, 0.0f, 1.0f, knob); });
        return juce::String (image.getPixelAt (25, 25).getRed());
    };

    const auto boldFont = [] (const juce::Font& f)
    {
        // Name, style and height go into one text, so a variant that finds the right typeface but
        // loses the height still fails.
        const auto b = FontHelpers::getBoldVariant (f);
        return b.getTypefaceName() + " " + b.getTypefaceStyle() + " " + juce::String (b.getHeight());
    };

    // Measured here because the width depends on the font in use; the item is expected to be 42
    // pixels wider than its text. The height of 21 agrees with the 16-pixel popup font times 1.3,
    // which is 20.8, rounded.
    const auto textWidth = (int) std::ceil (popup.getPopupMenuFont().getStringWidthFloat ("Item"));
    // Starts from a font that is both bold and italic, to show that asking for the bold variant
    // keeps the italic. Its expected text takes the typeface name from the result itself, so this
    // case pins the style and the height.
    const auto boldItalic = juce::Font (PopupLookAndFeel::getRegularTypeface()).withHeight (15.0f).withStyle (juce::Font::bold | juce::Font::italic);

    // The actual values are functions that run in the loop below, while the expected ones are
    // computed as the table is built. The functions capture the objects above by reference, which
    // therefore have to live as long as the table. The first badge shows the arithmetic: 60 - 3 -
    // 14 = 43 from the left and 3 from the top. On the 5-pixel control the offsets leave no room,
    // and the width becomes 0 instead of negative.
    const struct
    {
        const char* what;
        std::function<juce::String()> actual;
        juce::String expected;
    } cases[] = {
        { "badge on a 60 x 40 control", [] { return toString (NumberTag::LookAndFeelMethods::getTagArea ({ 0, 0, 60, 40 }, 3, 14)); }, "43 3 14 14" },
        { "badge on a control narrower than the offsets", [] { return toString (NumberTag::LookAndFeelMethods::getTagArea ({ 10, 10, 5, 40 }, 3, 14)); }, "13 13 0 14" },
        { "combo label, 19 high", [&] { return comboLabel (popup, 120, 19); }, "5 2 95 15" },
        { "combo label, 20 high", [&] { return comboLabel (popup, 120, 20); }, "5 5 95 10" },
        { "property content, popup", [&] { return contentPosition (popup, 300, 20); }, "100 1 178 17" },
        { "property content, panel 600", [&] { return contentPosition (propertyPanel, 600, 20); }, "110 1 489 17" },
        { "property content, panel 300", [&] { return contentPosition (propertyPanel, 300, 20); }, "100 1 199 17" },
        { "popup item, standard height 0", [&] { return idealSize ("Item", false, 0); }, juce::String (textWidth + 42) + " x 21" },
        { "popup item, standard height 12", [&] { return idealSize ("Item", false, 12).fromFirstOccurrenceOf (" x ", false, false); }, "18" },
        { "popup separator, standard height 0", [&] { return idealSize ({}, true, 0); }, "50 x 10" },
        { "popup separator, standard height 24", [&] { return idealSize ({}, true, 24); }, "50 x 12" },
        { "popup font of the popup look", [&] { return juce::String (popup.getPopupMenuFont().getHeight()); }, "16" },
        { "filmstrip frame of 128 at 0.5", [&] { return filmstripFrame (128, 0.5); }, "63" },
        { "filmstrip frame of 128 at 1", [&] { return filmstripFrame (128, 1.0); }, "127" },
        { "text button, plain", [&] { return buttonOverlay (false, false); }, "00000000" },
        { "text button, down", [&] { return buttonOverlay (false, true); }, "33FFFFFF" },
        { "text button, highlighted", [&] { return buttonOverlay (true, false); }, "19FFFFFF" },
        { "text button without colours, disabled", [&] { return buttonOverlay (false, false, false, false); }, "80 bright" },
        { "bold of bold italic", [&] { return boldFont (boldItalic); }, boldFont (boldItalic).upToFirstOccurrenceOf (" ", false, false) + " Bold Italic 15" },
        { "bold of Oxygen", [&] { return boldFont (PopupLookAndFeel::getRegularFont (13.0f)); },
          PopupLookAndFeel::getBoldTypeface()->getName() + " " + PopupLookAndFeel::getBoldTypeface()->getStyle() + " 13" },
        { "bold of the code face", [&] { return boldFont (PopupLookAndFeel::getCodeFont (20.0f)); },
          PopupLookAndFeel::getCodeTypeface()->getName() + " " + PopupLookAndFeel::getCodeTypeface()->getStyle() + " 20" },
        { "bold of another face", [&] { return juce::String ((int) FontHelpers::getBoldVariant (juce::Font ("Serif", 14.0f, juce::Font::plain)).isBold()); }, "1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual(), c.expected) << c.what;
}

TEST (LookAndFeelFamily, PopupItemsSeparatorsAndFontLimit)
{
    PopupLookAndFeel laf;

    // A separator is a single line of 0x55999999 just above the middle.
    const auto separator = paintInto (80, 10, [&] (juce::Graphics& g) {
        laf.drawPopupMenuItem (g, { 0, 0, 80, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    // With a height of 10 the line is in row 4. The rows on both sides are checked too, as a line
    // at a fractional position would spread over two of them. Column 40 is the middle, so an inset
    // at the ends does not matter.
    EXPECT_EQ (separator.getPixelAt (40, 4), juce::Colour (0x55999999));
    EXPECT_EQ (separator.getPixelAt (40, 3).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (40, 5).getAlpha(), 0);

    // A 24-pixel item draws a 30-pixel font at 24 / 1.3.
    laf.font = juce::Font ("Serif", 30.0f, juce::Font::plain);
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    // Graphics draws through this renderer by reference, so it has to outlive the inner block, and
    // its list of fonts can be read after the block ends.
    FontRecordingRenderer renderer (image);
    {
        juce::Graphics g (renderer);
        laf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, false, false, false, "Item", {}, nullptr, nullptr);
    }
    // Stops the test here when no glyph was drawn, since front() on an empty vector is undefined.
    ASSERT_FALSE (renderer.fonts.empty());
    // 24 / 1.3 is about 18.46, less than the 30 asked for, so the limit decides. A font that
    // already fitted would not show that it is applied.
    EXPECT_NEAR (renderer.fonts.front().getHeight(), 24.0f / 1.3f, 0.01f);

    // A ticked item draws its tick in the icon area at the left, a highlighted one its gradient.
    const auto ticked = paintInto (200, 24, [&] (juce::Graphics& g) {
        laf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, true, {}, {}, nullptr, nullptr);
    });
    // The highlight leaves the leftmost column free and is all but opaque in the middle of the
    // row. The text is empty, so no glyph can account for the second result.
    EXPECT_EQ (ticked.getPixelAt (0, 12).getAlpha(), 0);
    EXPECT_GT (ticked.getPixelAt (100, 12).getAlpha(), 250);
}

TEST (LookAndFeelFamily, ProgressBarsTableHeadersAndValueSliders)
{
    AlertWindowLookAndFeel alert;
    // ProgressBar keeps a reference to this variable, which is why it is declared before the bar.
    // The drawing gets its value as an argument, so the tests never change it.
    double progress = 0.0;
    juce::ProgressBar bar (progress);

    // A width of 104 leaves 100 columns between margins of 2, so one percent is one column. At 0.3
    // the fill takes columns 2 to 31: column 31 is filled and 33 is dark again.
    const auto barAt = [&] (double p) { return paintInto (104, 20, [&] (juce::Graphics& g) { alert.drawProgressBar (g, bar, 104, 20, p, {}); }); };
    const juce::Colour dark (0xff252525);

    const auto third = barAt (0.3);
    EXPECT_EQ (third.getPixelAt (0, 10), alert.bright);     // outline
    EXPECT_NE (third.getPixelAt (31, 10), dark);            // fill up to 2 + 30
    EXPECT_EQ (third.getPixelAt (33, 10), dark);

    // Neither value is progress under way: 1 is finished, and a negative one stands for an unknown
    // amount in JUCE. Both give the plain dark background, without the outline at column 0 and
    // without a fill at column 20.
    for (const auto p : { 1.0, -1.0 })
    {
        const auto full = barAt (p);
        EXPECT_EQ (full.getPixelAt (0, 10), dark) << p;
        EXPECT_EQ (full.getPixelAt (20, 10), dark) << p;
    }

    // A header column leaves a one-pixel gap; an empty one draws nothing.
    TableHeaderLookAndFeel headerLaf;
    juce::TableHeaderComponent header;
    const auto column = paintInto (100, 20, [&] (juce::Graphics& g) { headerLaf.drawTableHeaderColumn (g, header, {}, 1, 100, 20, true, true, 0); });
    // The column is 100 wide, so its background ends at column 98, and 99 is the gap that
    // separates it from the next one.
    EXPECT_EQ (column.getPixelAt (98, 10), juce::Colour (0xff474747));
    EXPECT_EQ (column.getPixelAt (99, 10).getAlpha(), 0);
    // The image is wider than the column of width 0, so a background or a letter drawn in spite of
    // it would show up at column 0.
    const auto none = paintInto (10, 20, [&] (juce::Graphics& g) { headerLaf.drawTableHeaderColumn (g, header, "A", 1, 0, 20, false, false, 0); });
    EXPECT_EQ (none.getPixelAt (0, 10).getAlpha(), 0);

    // Value sliders: bipolar bars grow from the centre, others from the left; an empty range draws no bar.
    OvPropertyPanelLookAndFeel panel;
    // The area is 102 wide and the bar can use columns 2 to 101, a hundred of them. For -1 to 1
    // the centre is at 52, so a value of 1 fills 52 to 101 and -1 fills 2 to 51. For 0 to 1 a
    // value of 0.5 fills fifty columns from the left, again 2 to 51.
    const struct
    {
        double start, end, value;
        int filledFrom, filledTo; // columns of the bar, -1 for none
    } cases[] = {
        { -1.0, 1.0, 0.0, -1, -1 },
        { -1.0, 1.0, 1.0, 52, 101 },
        { -1.0, 1.0, -1.0, 2, 51 },
        { 0.0, 1.0, 0.5, 2, 51 },
        { 2.0, 2.0, 2.0, -1, -1 },
    };

    for (const auto& c : cases)
    {
        juce::Slider s (juce::Slider::LinearBar, juce::Slider::NoTextBox);
        s.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
        s.setColour (juce::Slider::thumbColourId, juce::Colours::red);
        s.setRange (c.start, c.end);
        s.setValue (c.value, juce::dontSendNotification);
        // The three slider positions are passed as 0, so the length of the bar can only come from
        // the range and value of the slider itself.
        const auto image = paintInto (102, 20, [&] (juce::Graphics& g) { panel.drawLinearSlider (g, 0, 0, 102, 20, 0, 0, 0, juce::Slider::LinearBar, s); });

        for (int x = 0; x < 102; ++x)
        {
            const auto filled = x >= c.filledFrom && x <= c.filledTo && c.filledFrom >= 0;
            // Checks every column, so a bar one pixel too long or too short fails at its end. The
            // threshold separates red from the black background without demanding an exact shade.
            EXPECT_EQ (image.getPixelAt (x, 10).getRed() > 100, filled) << c.start << " " << c.value << " at " << x;
        }

        EXPECT_EQ (image.getPixelAt (50, 1).getRed(), 0) << "bars start at y = 2";
    }
}

TEST (LookAndFeelFamily, KnobsAndFilmstripsWithBadRangesAndCounts)
{
    // The skew is an exponent on the linear proportion: 0.25 to the power of 0.5 is 0.5. For an
    // empty range the expected result is 0, where a plain division would be 0 / 0 and give NaN,
    // which equals nothing.
    const struct
    {
        double start, end, value, skew, expected;
    } proportions[] = {
        { 0.0, 10.0, 10.0, 1.0, 1.0 },
        { 0.0, 10.0, 0.0, 1.0, 0.0 },
        { 0.0, 1.0, 0.25, 0.5, 0.5 },
        { 3.0, 3.0, 3.0, 1.0, 0.0 },    // empty range
    };

    for (const auto& c : proportions)
    {
        juce::Slider s;
        // The range comes before the value because a slider clamps its value to the range it has
        // at that moment.
        s.setRange (c.start, c.end);
        s.setSkewFactor (c.skew);
        s.setValue (c.value, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (GlobalOrvaLookAndFeel::getSkewedProportion (s), c.expected) << c.start << " " << c.end << " " << c.value;
    }

    // Filmstrips that can't be one draw as the main look-and-feel; a usable one draws its frame.
    const auto snapshot = [] (juce::LookAndFeel& laf, bool toggle)
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        juce::ToggleButton button ("Toggle");
        // Both components are made and put in the same state, but only the chosen one gets the
        // look-and-feel and a size. Two snapshots of one kind can thus differ only through the
        // look-and-feel.
        juce::Component& c = toggle ? (juce::Component&) button : (juce::Component&) knob;
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5);
        button.setToggleState (true, juce::dontSendNotification);
        c.setLookAndFeel (&laf);
        c.setSize (100, 60);
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        c.setLookAndFeel (nullptr);
        return image;
    };

    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        // The size is taken from the first image alone. The snapshots compared here have the same
        // size, 100 x 60 at scale 1.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    GlobalOrvaLookAndFeel global;
    const auto plainKnob = snapshot (global, false), plainToggle = snapshot (global, true);

    // A strip is usable when it has a positive count of frames and each is at least one pixel
    // high. 4 rows for 6 frames give 4 / 6 = 0 pixels, while 60 rows give 10 pixels for 6 frames
    // and 20 for 3.
    const struct
    {
        int imageHeight, numFrames;
        bool usable;
    } strips[] = { { 60, 0, false }, { 60, -2, false }, { 4, 6, false }, { 60, 6, true }, { 60, 3, true } };

    for (const auto& c : strips)
    {
        FilmstripLookAndFeel laf;
        juce::Image image (juce::Image::ARGB, 10, c.imageHeight, true);
        // One solid colour for the whole strip is enough: the test asks whether the strip was
        // drawn at all, not which frame.
        image.clear (image.getBounds(), juce::Colours::red);
        laf.setFilmstripImage (image, c.numFrames, true);

        EXPECT_EQ (laf.hasUsableFilmstrip(), c.usable) << c.numFrames;
        // Expects equality with the plain drawing exactly when the strip is not usable, so one
        // line covers both the fallback and the strip. The toggle check below differs for 3
        // frames, which suit a knob but not a toggle.
        EXPECT_EQ (same (snapshot (laf, false), plainKnob), ! c.usable) << c.numFrames;
        // A toggle needs 2 or 6 frames.
        EXPECT_EQ (same (snapshot (laf, true), plainToggle), ! c.usable || c.numFrames != 6) << c.numFrames;
    }
}

TEST (LookAndFeelFamily, ShapeButtonsFollowTheirToggleState)
{
    PathSet icons;
    int clicks = 0;
    struct Counter : public juce::Button::Listener
    {
        // Holds a reference to the test's own counter. The icons and this listener are declared
        // before the button and so are destroyed after it.
        explicit Counter (int& n) : count (n) {}
        void buttonClicked (juce::Button*) override { ++count; }
        int& count;
    } counter (clicks);

    OrvaShapeButton b ("square", &counter, icons, "triangle");
    b.setSize (20, 20);
    b.enableToggleMode();

    // The top-left corner: in the square, not in the triangle; the normal state's colour.
    const auto corner = [&b]
    {
        // A click can leave the button in another state with another colour. Going back to normal
        // first makes the samples comparable.
        b.setState (juce::Button::buttonNormal);
        return b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f).getPixelAt (4, 4);
    };
    EXPECT_LT (corner().getAlpha(), 0x10);

    // triggerClick() only posts a message. The toggle state and the count change once the message
    // loop has run, hence the pump before the checks.
    b.triggerClick();
    orva::test::pump (50);
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (clicks, 1);
    // The square in the on colour (over its shadow).
    const auto on = corner();
    // The channels are eight bits wide but are promoted to int before the addition, so adding 0x30
    // cannot wrap around.
    EXPECT_GT (on.getGreen(), on.getRed() + 0x30);
    EXPECT_GT (on.getGreen(), on.getBlue() + 0x30);
    EXPECT_GE (on.getAlpha(), 0xcc);

    // Setting the current state again does nothing; another state sends nothing.
    b.setToggleStateAndShape (true);
    // The first call finds the state already on and the second switches it off. The count stays at
    // 1 for both, and the corner is empty again because the triangle is back.
    b.setToggleStateAndShape (false);
    EXPECT_EQ (clicks, 1);
    EXPECT_LT (corner().getAlpha(), 0x10);

    // Without an off shape both states show the same icon in their own colours.
    OrvaShapeButton single ("square", nullptr, icons);
    single.setSize (20, 20);
    EXPECT_TRUE (single.offShape == single.onShape);
}

TEST (LookAndFeelFamily, BadgesAndTheSearchBar)
{
    NumberTag::DefaultLookAndFeel laf;
    auto colour = juce::Colours::red;

    const auto badge = [&] (int number) {
        return paintInto (60, 40, [&] (juce::Graphics& g) { laf.drawNumberTag (g, colour, { 0, 0, 60, 40 }, 3, 14, number); });
    };

    const auto none = badge (0);
    const auto two = badge (2);
    // A badge for the number 0 is not drawn at all. Offset 3 and size 14 put the area at x = 43,
    // so column 44 is where the outline of the badge for 2 is looked for.
    EXPECT_EQ (none.getPixelAt (44, 10).getAlpha(), 0);
    EXPECT_GT (two.getPixelAt (44, 10).getBrightness(), 0.5f) << "the outline at x + 1";
    EXPECT_EQ (two.getPixelAt (20, 10).getAlpha(), 0) << "nothing far from the badge";

    // The number is written in the default font at height 14: its white ink
    // inside the outline is that of the digit drawn alone (the shadow is red).
    const juce::Rectangle<int> tag (43, 3, 14, 14);
    const auto whiteInk = [&tag] (const juce::Image& image)
    {
        juce::Array<juce::Point<int>> ink;

        // Clear of the outline and its rounded corners.
        for (int y = tag.getY() + 3; y < tag.getBottom() - 3; ++y)
            for (int x = tag.getX() + 3; x < tag.getRight() - 3; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getGreen() * c.getAlpha() > 0x50 * 255)
                    ink.add ({ x, y });

        return ink;
    };

    const auto digitsIn = [&tag] (juce::Font font)
    {
        return paintInto (60, 40, [&] (juce::Graphics& g) {
            // The cast picks the overload that takes 0 to 255; the other one takes a float from 0
            // to 1.
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
            g.setFont (font);
            g.drawText ("3", tag, juce::Justification::centred, false);
        });
    };

    const auto drawn = whiteInk (badge (3));
    const auto plain = whiteInk (digitsIn (juce::Font (14.0f)));
    // Two empty lists would be equal, so the comparison that follows means something only when the
    // reference digit has ink.
    ASSERT_FALSE (plain.isEmpty());
    EXPECT_EQ (drawn, plain);
    EXPECT_NE (whiteInk (digitsIn (juce::Font (14.0f, juce::Font::bold))), plain) << "the check tells the fonts apart";

    // A search bar of 1 x 1 still draws its icon at (6, 5).
    DefaultPresetBrowserLookAndFeel browser;
    const auto bar = paintInto (30, 30, [&] (juce::Graphics& g) { browser.drawPresetBrowserSearchBar (g, { 0, 0, 1, 1 }); });
    // Counts painted pixels in columns 6 to 23 and rows 5 to 22 apart from those elsewhere. More
    // than 20 inside prove an icon, and up to 2 outside are tolerated.
    int inIcon = 0, outside = 0;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            (juce::Rectangle<int> (6, 5, 18, 18).contains (x, y) ? inIcon : outside) += bar.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (inIcon, 20);
    EXPECT_LE (outside, 2);

    // The default transparent background draws nothing.
    juce::Component c;
    c.setSize (20, 20);
    const auto background = paintInto (20, 20, [&] (juce::Graphics& g) { browser.drawPresetBrowserBackground (g, c); });
    EXPECT_EQ (background.getPixelAt (10, 10).getAlpha(), 0);
}

TEST (LookAndFeelFamily, GlobalConstructionColoursAndLayouts)
{
    GlobalOrvaLookAndFeel laf;
    EXPECT_EQ (laf.font.getTypefacePtr(), PopupLookAndFeel::getRegularTypeface());
    EXPECT_EQ (laf.font.getHeight(), 13.0f);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xff999999));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xff252525));
    EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff90ffb1));
    EXPECT_EQ (laf.getKnobImageA().getHeight(), 96 * 128);
    EXPECT_EQ (laf.getToggleImage().getBounds(), juce::Rectangle<int> (0, 0, 32, 64));
    // The popup font rule: the base font isn't "Oxygen" any more for this class's popup font (Oxygen Bold 14).
    EXPECT_EQ (laf.getPopupMenuFont().getHeight(), 14.0f);

    // Colours: the defaults on a parent only, or on every child too.
    juce::Component parent, child;
    // The child is added without being made visible, so the recursive colour setting below has to
    // reach hidden children too.
    parent.addChildComponent (child);
    GlobalOrvaLookAndFeel::setDefaultColours (parent, false);
    EXPECT_EQ (getEngineColour (parent, EngineColourIds::backgroundBottom), juce::Colour (0xfb111111));
    // The child has no colour of its own yet and reads as black, which shows that the call above
    // stopped at the parent.
    EXPECT_EQ (getEngineColour (child, EngineColourIds::backgroundBottom), juce::Colours::black);
    GlobalOrvaLookAndFeel::setDefaultColours (parent, true);
    EXPECT_EQ (getEngineColour (child, EngineColourIds::outline), juce::Colour (0x4cffffff));
    parent.removeAllChildren();

    // Rotary text boxes sit 3 pixels above the bottom for the drag style only.
    for (const auto style : { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::Rotary })
    {
        juce::Slider s (style, juce::Slider::TextBoxBelow);
        s.setLookAndFeel (&laf);
        s.setSize (100, 80);
        // The qualified name calls the framework's version past the override, which gives the
        // layout to compare with. Rotary has to keep its y, while the drag style has to end at 80
        // - 3 = 77.
        const auto framework = laf.juce::LookAndFeel_V2::getSliderLayout (s).textBoxBounds;
        const auto box = laf.getSliderLayout (s).textBoxBounds;
        EXPECT_EQ (box.getY(), style == juce::Slider::Rotary ? framework.getY() : 80 - box.getHeight() - 3);
        s.setLookAndFeel (nullptr);
    }

    // A text button whose fill is opaque black is drawn in the bright colour.
    juce::TextButton b ("OK");
    b.setColour (EngineColourIds::textButtonFill, juce::Colours::black);
    b.setSize (40, 20);
    const auto image = paintInto (40, 20, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, b, {}, false, false); });
    const auto expected = laf.bright.withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f);
    // Compares the alpha only, and within one step, because the premultiplied storage rounds.
    EXPECT_NEAR (image.getPixelAt (20, 10).getAlpha(), expected.getAlpha(), 1);
}

} // namespace
} // namespace orva
