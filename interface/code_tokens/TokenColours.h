#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <initializer_list>

namespace orva
{

/** A token type's name and colour in a tokeniser's scheme. */
struct TokenColour
{
    const char* name;
    juce::uint32 colour;
};

/** The scheme of a tokeniser whose token types are these, in order. */
inline juce::CodeEditorComponent::ColourScheme makeColourScheme (std::initializer_list<TokenColour> types)
{
    juce::CodeEditorComponent::ColourScheme cs;

    for (const auto& t : types)
        cs.set (t.name, juce::Colour (t.colour));

    return cs;
}

} // namespace orva
