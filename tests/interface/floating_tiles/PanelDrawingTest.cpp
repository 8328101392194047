// The text buttons, message boxes and property rows of the engine's looks,
// drawn into images with the software renderer.

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"

#include <gtest/gtest.h>

#include <memory>

namespace orva {
namespace {

/** Within the tolerance per channel; a translucent pixel's colour channels
    lose precision in the image's premultiplied storage, so get 3. */
bool near (juce::Colour a, juce::uint32 expectedArgb, int tolerance = 1)
{
    const juce::Colour e (expectedArgb);
    // With an alpha of 64 a premultiplied channel has only 65 possible values, so one step is
    // about 4 in the colour that is read back and rounding can be off by 2.
    const auto rgbTolerance = e.getAlpha() < 255 ? juce::jmax (3, tolerance) : tolerance;

    // Alpha is stored as it is and loses nothing, so it is held to the caller's own tolerance
    // before the wider one takes over for the colours.
    if (std::abs (a.getAlpha() - e.getAlpha()) > tolerance)
        return false;

    tolerance = rgbTolerance;
    return std::abs (a.getAlpha() - e.getAlpha()) <= tolerance && std::abs (a.getRed() - e.getRed()) <= tolerance
           && std::abs (a.getGreen() - e.getGreen()) <= tolerance && std::abs (a.getBlue() - e.getBlue()) <= tolerance;
}

// The cast to 64 bits keeps the value positive. Leading zeros are dropped, so a transparent colour
// prints shorter.
juce::String hex (juce::Colour c) { return juce::String::toHexString ((juce::int64) c.getARGB()); }

/** The three looks that share the message-box and text-button drawing. */
std::unique_ptr<AlertWindowLookAndFeel> makeLook (int which)
{
    // The other two looks derive from the first, which lets one pointer type hold all three. Any
    // number but 0 and 1 gives the film strip look.
    switch (which)
    {
        case 0: return std::make_unique<AlertWindowLookAndFeel>();
        case 1: return std::make_unique<GlobalOrvaLookAndFeel>();
        default: return std::make_unique<FilmstripLookAndFeel>();
    }
}

struct Drawn
{
    juce::Colour fill;     // the middle of the button
    juce::Colour text;     // the most opaque pixel of the text
};

/** The button's background alone, and its text alone, each on a transparent
    image at four times the size (so that the glyphs cover whole pixels). */
Drawn drawButton (AlertWindowLookAndFeel& laf, juce::TextButton& b)
{
    constexpr int scale = 4, w = 120, h = 40;
    // The button must have the look before its colours are asked for: findColour falls back to the
    // look when the button has no colour of its own.
    b.setLookAndFeel (&laf);
    b.setBounds (0, 0, w, h);

    juce::Image background (juce::Image::ARGB, w * scale, h * scale, true);
    {
        // The graphics context ends with this block, so the drawing is finished before any pixel
        // is read.
        juce::Graphics g (background);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        laf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), false, false);
    }

    juce::Image text (juce::Image::ARGB, w * scale, h * scale, true);
    {
        juce::Graphics g (text);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        laf.drawButtonText (g, b, false, false);
    }

    // The middle is pixel (240, 80) of the 480 by 160 image. It comes from the image without text,
    // so no glyph can cover it.
    Drawn d { background.getPixelAt (w * scale / 2, h * scale / 2), juce::Colours::transparentBlack };

    for (int y = 0; y < text.getHeight(); ++y)
        for (int x = 0; x < text.getWidth(); ++x)
            if (const auto c = text.getPixelAt (x, y); c.getAlpha() > d.text.getAlpha())
                d.text = c;

    // JUCE wants no component to refer to a look that is being destroyed, so the button lets go of
    // it here.
    b.setLookAndFeel (nullptr);
    return d;
}

TEST (PanelDrawing, TextButtonColoursFollowTheSetColoursAndTheState)
{
    constexpr int fill = EngineColourIds::textButtonFill, textId = EngineColourIds::text;

    struct Case
    {
        const char* name;
        bool enabled;
        juce::uint32 fillSet, textSet; // 0: not set
        juce::uint32 expectedFill, expectedText;
    };

    // 0.9 and 0.5 of 255 are 230 and 128 (halves rounded to even).
    const Case cases[] = {
        { "disabled default", false, 0, 0, 0x80aaaaaa, 0x80252525 },
        { "enabled default", true, 0, 0, 0xe6aaaaaa, 0xff252525 },
        { "opaque black counts as unset", true, 0xff000000, 0xff000000, 0xe6aaaaaa, 0xff252525 },
        { "a grey of its own", true, 0xff606060, 0xff101010, 0xe6606060, 0xff101010 },
        { "a translucent black is a colour", false, 0x80000000, 0, 0x40000000, 0x80252525 },
    };

    for (int look = 0; look < 3; ++look)
    {
        auto laf = makeLook (look);

        for (const auto& c : cases)
        {
            // A new button for each case, so that no colour set for an earlier row is left on it.
            juce::TextButton b ("WWWWWW");

            if (c.fillSet != 0)
                b.setColour (fill, juce::Colour (c.fillSet));

            if (c.textSet != 0)
                b.setColour (textId, juce::Colour (c.textSet));

            b.setEnabled (c.enabled);
            // The fill's own alpha is multiplied by the state's factor: the translucent black with
            // alpha 0x80, or 128, on a disabled button gives 64, which is 0x40. Text keeps its
            // full alpha when enabled and gets half when disabled.
            const auto d = drawButton (*laf, b);
            EXPECT_TRUE (near (d.fill, c.expectedFill)) << c.name << " look " << look << ": " << hex (d.fill);
            EXPECT_TRUE (near (d.text, c.expectedText)) << c.name << " look " << look << ": " << hex (d.text);
        }
    }

    // The look's own colour comes after the button's and before the bright one.
    AlertWindowLookAndFeel laf;
    laf.setColour (fill, juce::Colour (0xff2040c0));
    juce::TextButton b ("W");
    // The fill also loses a tenth of its saturation. The greys in the table can't show this, as
    // they have none, so a blue and a green are used here.
    const auto expected = [] (juce::uint32 c) { return juce::Colour (c).withMultipliedSaturation (0.9f).withMultipliedAlpha (0.9f); };
    auto drawn = drawButton (laf, b).fill;
    EXPECT_TRUE (near (drawn, expected (0xff2040c0).getARGB())) << hex (drawn) << " " << hex (expected (0xff2040c0));
    // The look still has its blue, so a green fill proves that the button's own colour comes
    // first.
    b.setColour (fill, juce::Colour (0xff00ff00));
    drawn = drawButton (laf, b).fill;
    EXPECT_TRUE (near (drawn, expected (0xff00ff00).getARGB())) << hex (drawn) << " " << hex (expected (0xff00ff00));
}

TEST (PanelDrawing, MessageBoxIsAGradientWithAHeaderAndABrightOutline)
{
    AlertWindowLookAndFeel laf;
    juce::AlertWindow alert ("Title", "Message", juce::MessageBoxIconType::NoIcon);
    alert.setSize (200, 100);

    juce::AttributedString s;
    // The text is laid out in red on purpose: the box has to draw it in its own colour, and any
    // red that is left would show.
    s.append ("WWWW", juce::Font (20.0f), juce::Colours::red);
    juce::TextLayout layout;
    layout.createLayout (s, 150.0f);

    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (image);
        laf.drawAlertBox (g, alert, { 20, 50, 150, 40 }, layout);
    }

    // The outline, then inside it the header over the gradient.
    EXPECT_TRUE (near (image.getPixelAt (0, 50), 0xffaaaaaa));
    EXPECT_TRUE (near (image.getPixelAt (199, 99), 0xffaaaaaa));
    EXPECT_TRUE (near (image.getPixelAt (100, 99), 0xffaaaaaa));

    // Both pixels lie at x = 10, left of the text area that starts at 20, so the text can't change
    // them.
    const auto header = image.getPixelAt (10, 20), belowHeader = image.getPixelAt (10, 40);
    EXPECT_GT (header.getBrightness(), belowHeader.getBrightness() + 0.03f) << hex (header) << " " << hex (belowHeader);
    EXPECT_GT (image.getPixelAt (10, 40).getBrightness(), image.getPixelAt (10, 97).getBrightness());
    // Row 98 is the last one inside the outline in row 99, where the gradient has reached its dark
    // end.
    EXPECT_TRUE (near (image.getPixelAt (10, 98), 0xff252525, 3)) << hex (image.getPixelAt (10, 98));

    // The text in the bright colour: no red anywhere.
    int bright = 0;

    // The loops cover the text area passed to drawAlertBox: x from 20 to 169 and y from 50 to 89.
    for (int y = 50; y < 90; ++y)
    {
        for (int x = 20; x < 170; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // A grey has as much red as blue; the 2 leaves room for rounding.
            EXPECT_LE (c.getRed() - c.getBlue(), 2) << x << "," << y;
            bright += near (c, 0xffaaaaaa, 2) ? 1 : 0;
        }
    }

    // Without this count the check for red would also pass on a box with no text at all.
    EXPECT_GT (bright, 20);
}

struct Row : public juce::PropertyComponent
{
    Row() : juce::PropertyComponent ("Row") {}
    // The base class leaves refresh pure virtual, so a row needs a body for it even with nothing
    // to update.
    void refresh() override {}
};

TEST (PanelDrawing, PropertyRowsGetLinesOnlyWhenTheyHaveAWidth)
{
    OvPropertyPanelLookAndFeel laf;
    Row row;

    // Only the width passed to the look changes; the image stays 40 pixels wide. The middle must
    // be filled in both cases, so the fill can't depend on that width.
    for (int width : { 0, 40 })
    {
        juce::Image image (juce::Image::ARGB, 40, 10, true);
        {
            juce::Graphics g (image);
            laf.drawPropertyComponentBackground (g, width, 10, row);
        }

        const auto middle = image.getPixelAt (20, 5);
        EXPECT_EQ (middle.getARGB(), 0xff3d3d3du) << width;

        const auto top = image.getPixelAt (20, 0), bottom = image.getPixelAt (20, 9);

        if (width == 0)
        {
            EXPECT_EQ (top, middle);
            EXPECT_EQ (bottom, middle);
        }
        else
        {
            // White with alpha 7 lifts each channel from 61 to about 66, and black with alpha 12
            // lowers it to about 58.
            EXPECT_TRUE (near (top, juce::Colour (0xff3d3d3d).overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x07)).getARGB()))
                << hex (top);
            EXPECT_TRUE (near (bottom, juce::Colour (0xff3d3d3d).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x0c)).getARGB()))
                << hex (bottom);
            EXPECT_GT (top.getBrightness(), middle.getBrightness());
            EXPECT_LT (bottom.getBrightness(), middle.getBrightness());
        }
    }
}

} // namespace
} // namespace orva
