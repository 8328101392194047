/*
 * Derives bold, italic and upright fonts by looking at a font's typeface name and style and
 * choosing a matching face. Slanted faces keep the name of their upright source and differ in
 * style, so the name tests recognise the family and the style tests the variant, and a font can be
 * converted back again. For embedded faces the result is a new font, onto which withFace() and
 * keepUnderline() copy the old one's properties.
 */
#include "interface/widgets/FontHelpers.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva
{

namespace
{

// An upright face slanted by a fifth of the height, glyph by glyph as the
// characters are asked for.
class SlantedTypeface : public juce::CustomTypeface
{
public:
    SlantedTypeface (juce::Typeface::Ptr upright, const juce::String& style)
        : source (std::move (upright))
    {
        // The style string is what isItalic() and isBold() later read, so "Bold Italic" has to
        // contain both words.
        setCharacteristics (source->getName(), style, source->getAscent(), ' ');
    }

    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        if (c == 0)
            return false;

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        source->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

        // One glyph comes with two offsets, its start and its end; without both the width below
        // cannot be computed.
        if (glyphs.isEmpty() || offsets.size() < 2)
            return false;

        juce::Path p;
        source->getOutlineForGlyph (glyphs.getFirst(), p);
        // y grows downwards from the baseline at 0, so a negative shear leans the top to the
        // right. A point at y -0.7 moves by 0.14 and the baseline stays put.
        p.applyTransform (juce::AffineTransform::shear (-0.2f, 0.0f));
        // The width is the upright glyph's advance, so slanted text is as wide as upright text
        // apart from kerning.
        addGlyph (c, p, offsets[1] - offsets[0]);
        return true;
    }

private:
    juce::Typeface::Ptr source;
};

juce::Typeface::Ptr slanted (juce::Typeface::Ptr upright, const char* style)
{
    return new SlantedTypeface (upright, style);
}

// Each slanted face is built at the first request and then shared, so the glyphs it has collected
// are reused.
juce::Typeface::Ptr getSlantedRegular() { static auto t = slanted (GlobalOrvaLookAndFeel::getRegularTypeface(), "Italic"); return t; }
juce::Typeface::Ptr getSlantedBold()    { static auto t = slanted (GlobalOrvaLookAndFeel::getBoldTypeface(), "Bold Italic"); return t; }
juce::Typeface::Ptr getSlantedCode()    { static auto t = slanted (GlobalOrvaLookAndFeel::getCodeTypeface(), "Italic"); return t; }

// A font made from a typeface starts with default measurements, so height, horizontal scale and
// kerning are copied over. Underline is left to keepUnderline().
juce::Font withFace (juce::Typeface::Ptr t, const juce::Font& like)
{
    return juce::Font (t).withHeight (like.getHeight()).withHorizontalScale (like.getHorizontalScale())
                         .withExtraKerningFactor (like.getExtraKerningFactor());
}

juce::Font keepUnderline (juce::Font f, const juce::Font& like)
{
    f.setUnderline (like.isUnderlined());
    return f;
}

bool isOxygen (const juce::Font& f)
{
    // The code face is excluded explicitly, so it can never be treated as Oxygen whatever its name
    // begins with.
    return f.getTypefaceName().startsWith ("Oxygen") && ! FontHelpers::isCodeFont (f);
}

} // namespace

bool FontHelpers::isCodeFont (const juce::Font& f)
{
    return f.getTypefaceName() == GlobalOrvaLookAndFeel::getCodeTypeface()->getName()
        || f.getTypefaceName().startsWith ("Source Code");
}

bool FontHelpers::isItalic (const juce::Font& f)
{
    const auto style = f.getTypefaceStyle();
    return style.contains ("Italic") || style.contains ("Oblique");
}

bool FontHelpers::isBold (const juce::Font& f)
{
    return f.getTypefaceStyle().contains ("Bold");
}

juce::Font FontHelpers::getCodeFont (float height)
{
    return GlobalOrvaLookAndFeel::getCodeFont (height);
}

juce::Font FontHelpers::getBoldVariant (const juce::Font& f)
{
    // Tested first, so a font that is bold and italic keeps its slant.
    if (isBold (f))
        return f;

    if (isCodeFont (f))
        return f;

    if (isOxygen (f))
        return keepUnderline (withFace (GlobalOrvaLookAndFeel::getBoldTypeface(), f), f);

    return f.boldened();
}

juce::Font FontHelpers::getItalicVariant (const juce::Font& f)
{
    if (isItalic (f))
        return f;

    if (isCodeFont (f))
        return keepUnderline (withFace (getSlantedCode(), f), f);

    // The weight chooses the source face, so bold text stays bold when slanted.
    if (isOxygen (f))
        return keepUnderline (withFace (isBold (f) ? getSlantedBold() : getSlantedRegular(), f), f);

    return f.italicised();
}

juce::Font FontHelpers::getRegularVariant (const juce::Font& f)
{
    if (isCodeFont (f))
        return keepUnderline (withFace (GlobalOrvaLookAndFeel::getCodeTypeface(), f), f);

    if (isOxygen (f))
        return keepUnderline (withFace (isBold (f) ? GlobalOrvaLookAndFeel::getBoldTypeface()
                                                   : GlobalOrvaLookAndFeel::getRegularTypeface(), f), f);

    if (! isItalic (f))
        return f;

    // withStyle() replaces all style flags at once, so bold and underline are passed in again. A
    // bold, italic, underlined font loses only the italic.
    return f.withStyle ((isBold (f) ? juce::Font::bold : juce::Font::plain) | (f.isUnderlined() ? juce::Font::underlined : 0));
}

} // namespace orva
