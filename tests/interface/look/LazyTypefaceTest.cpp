/*
 * Holds typefaces that put off reading their font data against the framework's typeface for the
 * same bytes. One test compares names, metrics, glyphs and drawn pixels, both for the typefaces
 * the product hands out and for ones made straight from the data. Another counts how many
 * framework typefaces get made, and when. The last feeds in data that is no font and expects the
 * fallback font's results.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "platform/LazyTypeface.h"

#include <OvFontData.h>

#include <gtest/gtest.h>

namespace orva
{
namespace
{

using platform::LazyTypeface;

// Draws the text four times into one image: at 11, 23 and 35 px in rows 38 px apart, then once at
// 15 px, rotated. The sizes lie on both sides of the 30 px limit.
juce::Image drawnWith (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 600, 120, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    // below 30 px the framework hints the outlines vertically, above it doesn't
    for (int i = 0; i < 3; ++i)
    {
        g.setFont (font.withHeight (11.0f + 12.0f * (float) i));
        g.drawText (text, 4, 2 + 38 * i, 592, 38, juce::Justification::centredLeft, false);
    }

    // The rotation (0.1 radians) applies to what is drawn from here on, so the three upright rows
    // keep their place.
    g.addTransform (juce::AffineTransform::rotation (0.1f));
    g.setFont (font.withHeight (15.0f));
    g.drawSingleLineText (text, 10, 100);
    return image;
}

// Walks the area of a, so both images need the same size: a larger b would have pixels that are
// never compared. Zero means the images are identical.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return n;
}

// The data is only pointed to and has to outlive this; the typeface is held by a counted
// reference.
struct FontData
{
    const char* data;
    int size;
    juce::Typeface::Ptr product;   // the product's typeface for the data
};

// The regular font is listed twice because the product hands it out in two places, and each of
// them is checked.
std::vector<FontData> interfaceFonts()
{
    return { { OvFontData::OxygenRegular_ttf, OvFontData::OxygenRegular_ttfSize, PopupLookAndFeel::getRegularTypeface() },
             { OvFontData::OxygenBold_ttf, OvFontData::OxygenBold_ttfSize, PopupLookAndFeel::getBoldTypeface() },
             { OvFontData::OxygenMonoRegular_ttf, OvFontData::OxygenMonoRegular_ttfSize, PopupLookAndFeel::getCodeTypeface() },
             { OvFontData::OxygenRegular_ttf, OvFontData::OxygenRegular_ttfSize, MainController::getDefaultTypeface() } };
}

// What the interface's fonts give through the lazy typeface is what the
// framework's typeface for the same data gives: names, metrics, glyphs,
// outlines, edge tables and the drawn text, pixel for pixel.
TEST (LazyTypeface, GivesWhatTheFrameworksTypefaceForTheDataGives)
{
    // Holds letter pairs that fonts commonly kern, such as AV and To, besides digits, punctuation
    // and characters beyond ASCII, written as their UTF-8 bytes.
    const auto text = juce::String (juce::CharPointer_UTF8 ("AVATAR Wave To, \"fi\" 0123-9 g@j {} \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"));

    for (const auto& f : interfaceFonts())
    {
        const auto framework = juce::Typeface::createSystemTypefaceFor (f.data, (size_t) f.size);
        SCOPED_TRACE (framework->getName() + " " + framework->getStyle());

        // the names the product gives without reading the data are the data's own
        auto* product = dynamic_cast<LazyTypeface*> (f.product.get());
        // Also proves that the product hands out the lazy kind; the names below are read through
        // this pointer.
        ASSERT_NE (product, nullptr);
        EXPECT_EQ (product->getName(), framework->getName());
        EXPECT_EQ (product->getStyle(), framework->getStyle());

        // The second way to a lazy typeface: no names are passed in, so they have to come from the
        // data.
        const auto read = LazyTypeface::fromData (f.data, (size_t) f.size);
        EXPECT_EQ (read->getName(), framework->getName());
        EXPECT_EQ (read->getStyle(), framework->getStyle());

        for (auto* lazy : { f.product.get(), read.get() })
        {
            // The metrics are compared exactly, without a tolerance: both sides are meant to come
            // from the same calculation on the same bytes.
            EXPECT_EQ (lazy->getAscent(), framework->getAscent());
            EXPECT_EQ (lazy->getDescent(), framework->getDescent());
            EXPECT_EQ (lazy->getHeightToPointsFactor(), framework->getHeightToPointsFactor());
            EXPECT_EQ (lazy->isHinted(), framework->isHinted());
            EXPECT_EQ (lazy->getStringWidth (text), framework->getStringWidth (text));

            juce::Array<int> glyphs, otherGlyphs;
            juce::Array<float> offsets, otherOffsets;
            lazy->getGlyphPositions (text, glyphs, offsets);
            framework->getGlyphPositions (text, otherGlyphs, otherOffsets);
            EXPECT_EQ (glyphs, otherGlyphs);
            EXPECT_EQ (offsets, otherOffsets);

            for (auto glyph : glyphs)
            {
                juce::Path a, b;
                EXPECT_EQ (lazy->getOutlineForGlyph (glyph, a), framework->getOutlineForGlyph (glyph, b));
                EXPECT_EQ (a.toString(), b.toString()) << glyph;

                // hinted at 12 px
                std::unique_ptr<juce::EdgeTable> e (lazy->getEdgeTableForGlyph (glyph, juce::AffineTransform::scale (12.0f), 12.0f));
                std::unique_ptr<juce::EdgeTable> o (framework->getEdgeTableForGlyph (glyph, juce::AffineTransform::scale (12.0f), 12.0f));
                // A glyph with nothing to fill may have no edge table; then neither side may have
                // one.
                ASSERT_EQ (e != nullptr, o != nullptr) << glyph;

                if (e != nullptr)
                    EXPECT_EQ (e->getMaximumBounds(), o->getMaximumBounds()) << glyph;
            }

            // The edge tables above are compared by their bounds alone; a difference inside a
            // glyph shows up here.
            EXPECT_EQ (differingPixels (drawnWith (juce::Font (lazy), text), drawnWith (juce::Font (framework), text)), 0);
        }
    }
}

// The framework's typeface is made by the first metric, glyph or outline
// asked for, once; fonts made, resized, scaled and compared by name make none.
TEST (LazyTypeface, MakesTheFrameworksTypefaceOnlyWhenFirstAskedForAMetricOrAGlyph)
{
    using Ask = std::function<void (juce::Typeface&)>;
    // Each entry is tried as the very first request to a fresh typeface, so a request that failed
    // to make the framework's typeface, or made a second one, is reported by its name.
    const std::pair<const char*, Ask> firstAsks[] = {
        { "ascent", [] (juce::Typeface& t) { t.getAscent(); } },
        { "descent", [] (juce::Typeface& t) { t.getDescent(); } },
        { "points", [] (juce::Typeface& t) { t.getHeightToPointsFactor(); } },
        { "hinting", [] (juce::Typeface& t) { t.isHinted(); } },
        { "width", [] (juce::Typeface& t) { t.getStringWidth ("a"); } },
        { "glyphs", [] (juce::Typeface& t) { juce::Array<int> g; juce::Array<float> x; t.getGlyphPositions ("a", g, x); } },
        { "outline", [] (juce::Typeface& t) { juce::Path p; t.getOutlineForGlyph (1, p); } },
        { "edges", [] (juce::Typeface& t) { std::unique_ptr<juce::EdgeTable> e (t.getEdgeTableForGlyph (1, {}, 10.0f)); } },
        { "drawn", [] (juce::Typeface& t)
          {
              juce::Image image (juce::Image::ARGB, 40, 20, true);
              juce::Graphics g (image);
              g.setFont (juce::Font (&t).withHeight (12.0f));
              // the framework keeps the layouts of drawn lines by the font's name: a line not drawn before
              static int lines = 0;
              // The counter is shared by all calls, so the texts are "a1", "a2" and so on. A
              // repeated text could be drawn from a kept layout without asking this typeface for
              // anything.
              g.drawSingleLineText ("a" + juce::String (++lines), 2, 15);
          } },
    };

    for (const auto& [name, ask] : firstAsks)
    {
        SCOPED_TRACE (name);
        // A new object for each request, since a typeface that has been made once can't show a
        // first request again.
        const juce::Typeface::Ptr typeface = new LazyTypeface ("Oxygen-Sans", "Sans-Book", OvFontData::OxygenRegular_ttf,
                                                               (size_t) OvFontData::OxygenRegular_ttfSize);
        auto& lazy = dynamic_cast<LazyTypeface&> (*typeface);
        // The count covers all lazy typefaces of the process, earlier tests included, so only its
        // growth from here tells anything.
        const auto before = LazyTypeface::getNumMade();

        auto font = juce::Font (typeface).withHeight (20.0f);
        font.setHeightWithoutChangingWidth (24.0f);
        font.setHorizontalScale (0.9f);
        font = font.withExtraKerningFactor (0.1f);
        EXPECT_EQ (font.getTypefaceName(), "Oxygen-Sans");
        EXPECT_EQ (font.getTypefacePtr(), typeface);
        // Checked before the request: the font changes above must not have touched the data.
        EXPECT_FALSE (lazy.isMade());
        EXPECT_EQ (LazyTypeface::getNumMade(), before);

        ask (lazy);
        EXPECT_TRUE (lazy.isMade());
        EXPECT_EQ (LazyTypeface::getNumMade(), before + 1);

        // Repeats the whole list, the first request included, on the same object: the count has to
        // stay at one more than before.
        for (const auto& other : firstAsks)
            other.second (lazy);

        EXPECT_EQ (LazyTypeface::getNumMade(), before + 1);
    }
}

// Data that is no font (a project's font data is read from its files) gives a
// typeface without a name, drawn by the fallback font: the framework's
// typeface for such data reads past the face it couldn't open.
TEST (LazyTypeface, DataThatIsNoFontIsDrawnByTheFallbackFont)
{
    const char notAFont[] = "not a font at all";
    // The first 200 bytes of a real font: it starts like one, but most of its content is cut off.
    // Passing the length keeps zero bytes within the data.
    const std::string truncated (OvFontData::OxygenRegular_ttf, 200);
    // The expected widths are taken from this font.
    const auto fallback = juce::Font (juce::Font::getFallbackFontName(), juce::Font::getFallbackFontStyle(), 1.0f).getTypefacePtr();

    // Three kinds of bad data: plain text (18 bytes with its closing zero), a font cut short, and
    // no data at all. Each has to give a typeface and not null.
    for (const auto& typeface : { LazyTypeface::fromData (notAFont, sizeof (notAFont)),
                                  LazyTypeface::fromData (truncated.data(), truncated.size()),
                                  LazyTypeface::fromData (nullptr, 0) })
    {
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().isEmpty());
        EXPECT_EQ (typeface->getStringWidth ("abc"), fallback->getStringWidth ("abc"));

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions ("abc", glyphs, offsets);
        // One glyph for each of the three characters, even though the data has none to offer.
        EXPECT_EQ (glyphs.size(), 3);

        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (typeface).withHeight (14.0f));
        g.drawSingleLineText ("abc", 2, 15);
        // Drawing has to get this far; the text starts at x 2 on the baseline y 15, so the top
        // left corner stays empty.
        EXPECT_TRUE (image.getPixelAt (0, 0).isTransparent());
    }
}

} // namespace
} // namespace orva
