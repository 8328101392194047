#include "platform/EmbeddedTypeface.h"

#include <OvFontData.h>

#include <gtest/gtest.h>

namespace orva
{
namespace
{

juce::Image drawnWith (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 600, 90, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    for (int i = 0; i < 3; ++i)
    {
        g.setFont (font.withHeight (11.0f + 9.0f * (float) i));
        g.drawText (text, 4, 2 + 28 * i, 592, 28, juce::Justification::centredLeft, false);
    }

    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The interface's fonts, read without the framework's list of the system's
// fonts, give what the framework's own typefaces for the same data give:
// names, metrics, outlines, kerning and the drawn text, pixel for pixel.
TEST (EmbeddedTypeface, ReadsTheFontDataAsTheFrameworksTypefacesDo)
{
    const struct { const char* data; int size; } fonts[] = {
        { OvFontData::OxygenRegular_ttf, OvFontData::OxygenRegular_ttfSize },
        { OvFontData::OxygenBold_ttf, OvFontData::OxygenBold_ttfSize },
        { OvFontData::OxygenMonoRegular_ttf, OvFontData::OxygenMonoRegular_ttfSize },
    };

    const auto text = juce::String (juce::CharPointer_UTF8 ("AVATAR Wave To, \"fi\" 0123-9 g@j {} \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"));

    for (const auto& f : fonts)
    {
        const auto framework = juce::Typeface::createSystemTypefaceFor (f.data, (size_t) f.size);
        const auto embedded = platform::createTypefaceFromData (f.data, (size_t) f.size);
        ASSERT_NE (embedded, nullptr);
        SCOPED_TRACE (framework->getName() + " " + framework->getStyle());

        EXPECT_EQ (embedded->getName(), framework->getName());
        EXPECT_EQ (embedded->getStyle(), framework->getStyle());
        EXPECT_EQ (embedded->getAscent(), framework->getAscent());
        EXPECT_EQ (embedded->getDescent(), framework->getDescent());
        EXPECT_EQ (embedded->getStringWidth (text), framework->getStringWidth (text));

        juce::Array<int> glyphs, otherGlyphs;
        juce::Array<float> offsets, otherOffsets;
        embedded->getGlyphPositions (text, glyphs, offsets);
        framework->getGlyphPositions (text, otherGlyphs, otherOffsets);
        EXPECT_EQ (glyphs, otherGlyphs);
        EXPECT_EQ (offsets, otherOffsets);

        for (auto glyph : glyphs)
        {
            juce::Path a, b;
            embedded->getOutlineForGlyph (glyph, a);
            framework->getOutlineForGlyph (glyph, b);
            EXPECT_EQ (a.toString(), b.toString()) << glyph;
        }

        EXPECT_TRUE (samePixels (drawnWith (juce::Font (embedded), text), drawnWith (juce::Font (framework), text)));
    }
}

// Data that is no font gives a typeface without a name or glyphs of its own:
// as for any glyph a font lacks, the framework's fallback font stands in.
TEST (EmbeddedTypeface, DataThatIsNoFontGivesATypefaceOfNoGlyphsOfItsOwn)
{
    const char notAFont[] = "not a font at all";
    const auto typeface = platform::createTypefaceFromData (notAFont, sizeof (notAFont));
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().isEmpty());

    EXPECT_GT (typeface->getStringWidth ("abc"), 0.0f);
}

} // namespace
} // namespace orva
