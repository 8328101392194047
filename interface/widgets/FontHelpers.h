#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orva
{

/** Bold, italic and regular variants of the engine's fonts at the same
    height. The embedded typefaces (Oxygen and the code face) map to their
    embedded variants; since no italic faces are embedded, their italic
    variants are slanted copies of the upright faces, named like them with
    the style "Italic" (or "Bold Italic"). Other fonts get the framework's
    styles. Message thread (a slanted face builds its glyphs as they are
    asked for).
*/
struct FontHelpers
{
    /** A bold font unchanged; Oxygen becomes Oxygen Bold; the code face stays
        (it has no bold cut); any other font is made bold by the framework. */
    static juce::Font getBoldVariant (const juce::Font& f);

    /** An italic or oblique font unchanged; the embedded faces become their
        slanted copies; other fonts get the italic style. */
    static juce::Font getItalicVariant (const juce::Font& f);

    /** The upright variant of the same family (bold kept). */
    static juce::Font getRegularVariant (const juce::Font& f);

    /** The embedded monospaced code face at that height. */
    static juce::Font getCodeFont (float height);

    /** True for the code face and its slanted copy. */
    static bool isCodeFont (const juce::Font& f);

    static bool isItalic (const juce::Font& f);
    static bool isBold (const juce::Font& f);
};

} // namespace orva
