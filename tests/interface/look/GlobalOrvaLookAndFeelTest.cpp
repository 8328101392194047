/*
 * Paints sliders off screen and checks the result as pixels and as text, then checks the look that
 * an engine hands out. A painted slider goes through a software renderer that notes each glyph's
 * number, font and x position before drawing it, and the text is rebuilt from these notes
 * afterwards. Thumb, track and background are pure red, blue and black, so one channel of a pixel
 * tells them apart. The engine tests paint nothing: they compare colours and typeface objects,
 * with the global font set before or after the look is first asked for.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "tests/engine/core/TestEngine.h"

#include <gtest/gtest.h>

#include <map>

namespace orva
{
namespace
{

/** Renders into an image like the framework's software renderer and records
    the glyphs it draws with their font, so a test can read back the text. */
struct TextCapturingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
    explicit TextCapturingRenderer (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

    // Two lists grow together here: glyphs[i] was drawn at x positions[i]. getText() relies on
    // their equal length.
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ glyphNumber, getFont() });
        positions.push_back (t.getTranslationX());
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    /** The drawn glyphs as text, for the characters of a number range; a gap
        as wide as a blank between two glyphs reads as a blank. */
    juce::String getText() const
    {
        juce::String text;
        float expectedX = 0.0f;

        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            const auto& [glyph, font] = glyphs[i];

            // expectedX is where the previous glyph ended, so the first glyph has no gap to
            // measure. With a blank 4 px wide, a gap of more than 2 px adds one blank, however
            // wide the gap is.
            if (i > 0 && positions[i] - expectedX > 0.5f * font.getStringWidthFloat (" "))
                text << ' ';

            // Glyph numbers mean something only within their typeface, so the table from number to
            // character is built for the font of this glyph.
            std::map<int, juce::juce_wchar> chars;
            const juce::String candidates ("0123456789.- ");

            for (auto c : candidates)
            {
                juce::Array<int> numbers;
                juce::Array<float> offsets;
                font.getTypefacePtr()->getGlyphPositions (juce::String::charToString (c), numbers, offsets);

                if (! numbers.isEmpty())
                    chars[numbers[0]] = c;
            }

            // A glyph outside the candidates reads as "?", and the width of "?" then stands in for
            // its own when the next gap is measured.
            const auto c = chars.count (glyph) > 0 ? juce::String::charToString (chars.at (glyph)) : juce::String ("?");
            text << c;
            expectedX = positions[i] + font.getStringWidthFloat (c);
        }

        return text;
    }

    std::vector<std::pair<int, juce::Font>> glyphs;
    std::vector<float> positions;
};

/** A slider of the given style painted by the look-and-feel. */
struct PaintedSlider
{
    PaintedSlider (juce::Slider::SliderStyle style, int width = 100, int height = 20)
        : slider (style, juce::Slider::NoTextBox), image (juce::Image::ARGB, width, height, true)
    {
        slider.setLookAndFeel (&laf);
        slider.setBounds (0, 0, width, height);
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff000000));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffff0000));
        slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff0000ff));
        // White text raises red and blue alike, so a pixel read to find the thumb or the track has
        // to lie clear of the text.
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
    }

    ~PaintedSlider() { slider.setLookAndFeel (nullptr); }

    /** Paints the slider into the image and gives the glyphs drawn as text. */
    juce::String paint()
    {
        // Without this a second paint would blend with the first, and the alpha values read from a
        // translucent, disabled slider would come out too high.
        image.clear (image.getBounds());
        TextCapturingRenderer renderer (image);

        {
            juce::Graphics g (renderer);
            slider.paintEntireComponent (g, true);
        }

        glyphs = renderer.glyphs;
        return renderer.getText();
    }

    juce::Colour pixel (int x, int y) const { return image.getPixelAt (x, y); }

    // Declared before the slider, so it is destroyed after it.
    GlobalOrvaLookAndFeel laf;
    juce::Slider slider;
    juce::Image image;
    std::vector<std::pair<int, juce::Font>> glyphs;
};

TEST (LinearSliderDrawing, TwoValueSliderWritesItsRangeWithTheDecimalsOfItsInterval)
{
    // The interval decides the decimals: 0.01 gives two, 0.001 gives three. An interval of 0.5
    // gives none, so its minimum of 1.5 is written rounded, as 2.
    const struct
    {
        double interval, minValue, maxValue;
        const char* expected;
    } cases[] = {
        { 0.01, 1.25, 7.5, "1.25 - 7.50" },
        { 0.1, 1.2, 7.5, "1.2 - 7.5" },
        { 0.5, 1.5, 7.0, "2 - 7" },
        { 1.0, 2.0, 7.0, "2 - 7" },
        { 0.001, 0.125, 9.999, "0.125 - 9.999" },
        { 0.0, 1.25, 7.5, "1.25 - 7.50" }, // no interval: two decimals, nothing divides by zero
    };

    for (const auto& c : cases)
    {
        PaintedSlider p (juce::Slider::TwoValueHorizontal);
        // The range comes first, because the slider fits the two values to the range and interval
        // it has when they are set.
        p.slider.setRange (0.0, 10.0, c.interval);
        p.slider.setMinAndMaxValues (c.minValue, c.maxValue, juce::dontSendNotification);

        EXPECT_EQ (p.paint(), juce::String (c.expected)) << c.interval;
        EXPECT_EQ (GlobalOrvaLookAndFeel::getRangeText (p.slider), juce::String (c.expected)) << c.interval;
        // Stops here if nothing was drawn, as front() on an empty list is undefined.
        ASSERT_FALSE (p.glyphs.empty());
        EXPECT_EQ (p.glyphs.front().second.getTypefaceName(), GlobalOrvaLookAndFeel::getRegularTypeface()->getName());
        EXPECT_FLOAT_EQ (p.glyphs.front().second.getHeight(), 13.0f);
    }
}

TEST (LinearSliderDrawing, TwoValueThumbReachesOnePixelBeyondBothPositions)
{
    PaintedSlider p (juce::Slider::TwoValueHorizontal, 200, 20);
    p.slider.setRange (0.0, 10.0, 1.0);
    p.slider.setMinAndMaxValues (3.0, 6.0, juce::dontSendNotification);
    p.paint();

    const auto minPos = juce::roundToInt (p.slider.getPositionOfValue (3.0));
    const auto maxPos = juce::roundToInt (p.slider.getPositionOfValue (6.0));
    // The values lie 3 of 10 units apart on a slider 200 px wide, about 60 px. The samples below
    // need that room: minPos + 3 has to be well inside the thumb, away from its right edge.
    ASSERT_GT (maxPos - minPos, 20);

    // The thumb covers the columns from minPos - 1 to maxPos, both included. Its edge columns may
    // be blended, so they are only asked for more than 100, while the inside has to be full red
    // without blue.
    EXPECT_EQ (p.pixel (minPos - 2, 4).getRed(), 0);
    EXPECT_GT (p.pixel (minPos - 1, 4).getRed(), 100);
    EXPECT_EQ (p.pixel (minPos + 3, 4).getRed(), 255);
    EXPECT_EQ (p.pixel (minPos + 3, 4).getBlue(), 0);
    EXPECT_GT (p.pixel (maxPos, 4).getRed(), 100);
    EXPECT_EQ (p.pixel (maxPos + 1, 4).getRed(), 0);

    // The track lines at both positions.
    EXPECT_GT (p.pixel (minPos, 4).getBlue(), 100);
    EXPECT_GT (p.pixel (maxPos - 1, 4).getBlue(), 100);
}

TEST (LinearSliderDrawing, BarsFillByValueAndDimWhenDisabled)
{
    {
        PaintedSlider p (juce::Slider::LinearBarVertical, 20, 100);
        p.slider.setRange (0.0, 1.0);
        // A full bar has to be red near both ends, at y 3 and y 96 of 100; an empty one has no red
        // in the samples from y 2 to y 90.
        p.slider.setValue (1.0, juce::dontSendNotification);
        p.paint();
        EXPECT_EQ (p.pixel (10, 3).getRed(), 255);
        EXPECT_EQ (p.pixel (10, 96).getRed(), 255);

        p.slider.setValue (0.0, juce::dontSendNotification);
        p.paint();

        for (int y = 2; y < 98; y += 8)
            EXPECT_EQ (p.pixel (10, y).getRed(), 0) << y;
    }

    {
        juce::Component parent;
        PaintedSlider p (juce::Slider::LinearBar, 100, 20);
        parent.addAndMakeVisible (p.slider);
        p.slider.setRange (0.0, 1.0);
        p.slider.setValue (0.5, juce::dontSendNotification);

        p.paint();
        // At 0.5 the bar ends near x 50, so x 25 lies in the filled part and x 75 in the
        // background.
        EXPECT_EQ (p.pixel (25, 10).getAlpha(), 255);
        EXPECT_EQ (p.pixel (25, 10).getRed(), 255);
        EXPECT_EQ (p.pixel (75, 10).getRed(), 0);

        // A component counts as disabled when its parent is, so the slider has to dim although its
        // own flag is untouched.
        parent.setEnabled (false);
        p.paint();
        // The background at 40 %, the thumb at 40 % over it.
        EXPECT_NEAR (p.pixel (75, 10).getAlpha(), 0.4 * 255, 2.0);
        // In numbers: 0.4 * 255 = 102 for the background alone, and 0.64 * 255 = 163.2 where the
        // thumb lies over it.
        EXPECT_NEAR (p.pixel (25, 10).getAlpha(), (0.4 + 0.6 * 0.4) * 255, 2.0);
        parent.removeChildComponent (&p.slider);
    }
}

TEST (LinearSliderDrawing, EmptyRangeAndOtherStylesDrawWithoutDividingByZero)
{
    const juce::Slider::SliderStyle styles[] = { juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
                                                 juce::Slider::LinearHorizontal, juce::Slider::TwoValueHorizontal };

    for (auto style : styles)
    {
        PaintedSlider p (style, 40, 40);
        // Start and end are equal, so a value's share of the range would be 0 / 0 if it were
        // computed plainly.
        p.slider.setRange (3.0, 3.0, 0.0);
        p.slider.setValue (3.0, juce::dontSendNotification);
        p.paint();

        // The track outline at the edge, no thumb where the range is empty.
        EXPECT_GT (p.pixel (0, 20).getBlue(), 100) << (int) style;

        // The two-value style is left out: its thumb reaches a pixel beyond its positions and it
        // writes white text, so red may show even here.
        if (style != juce::Slider::TwoValueHorizontal)
        {
            EXPECT_EQ (p.pixel (20, 10).getRed(), 0) << (int) style;
        }
    }

    // What is no usable interval falls back to two decimals. The count stays within 0 to 10:
    // 1.0e-30 would ask for 30 decimals, and 100.0 for fewer than none.
    EXPECT_EQ (GlobalOrvaLookAndFeel::getNumDecimalsForInterval (std::numeric_limits<double>::quiet_NaN()), 2);
    EXPECT_EQ (GlobalOrvaLookAndFeel::getNumDecimalsForInterval (-1.0), 2);
    EXPECT_EQ (GlobalOrvaLookAndFeel::getNumDecimalsForInterval (1.0e-30), 10);
    EXPECT_EQ (GlobalOrvaLookAndFeel::getNumDecimalsForInterval (100.0), 0);
}

TEST (GlobalLookOfAnEngine, ApplyingItAlwaysSetsTheSharedColours)
{
    test::TestController tc;
    juce::Component c;
    c.setLookAndFeel (tc.getGlobalLookAndFeel());

    // The component already uses this look before the call, and the colours have to be set all the
    // same.
    applyGlobalLookAndFeel (tc, c);

    EXPECT_EQ (&c.getLookAndFeel(), tc.getGlobalLookAndFeel());
    EXPECT_EQ (c.findColour (0xff123533), juce::Colour (0x66333333));
    EXPECT_EQ (c.findColour (0xff123536), juce::Colour (0xffffffff));
    c.setLookAndFeel (nullptr);
}

TEST (GlobalLookOfAnEngine, FollowsTheGlobalFont)
{
    test::TestController tc;
    auto* laf = dynamic_cast<juce::LookAndFeel_V2*> (tc.getGlobalLookAndFeel());
    ASSERT_NE (laf, nullptr);

    // The look exists before the font changes, so it has to follow the change and not keep the
    // typeface it was made with.
    tc.setGlobalFont ("Some Font");
    juce::Font probe (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain);
    // Compares typeface objects, not names. The expected one comes from the controller's own font,
    // so the check doesn't depend on a font of that name being installed.
    EXPECT_EQ (laf->getTypefaceForFont (probe), tc.getGlobalFont().getTypefacePtr());
}

// The look is made when first asked for: a global font set before then is
// the typeface it is made with, and it stays the same object afterwards.
TEST (GlobalLookOfAnEngine, MadeLaterItTakesTheGlobalFontSetBefore)
{
    test::TestController tc;
    tc.setGlobalFont ("Some Font");

    auto* laf = dynamic_cast<juce::LookAndFeel_V2*> (tc.getGlobalLookAndFeel());
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (tc.getGlobalLookAndFeel(), laf);

    juce::Font probe (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain);
    EXPECT_EQ (laf->getTypefaceForFont (probe), tc.getGlobalFont().getTypefacePtr());
}

} // namespace
} // namespace orva
