#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace orva::test
{

/** A token type with the name and colour its scheme should give it. */
struct ExpectedTokenColour
{
    int type;
    const char* name;
    juce::uint32 colour;
};

/** The tokeniser's scheme holds exactly these types, each named and coloured so. */
inline void expectColourScheme (juce::CodeTokeniser& tokeniser, std::initializer_list<ExpectedTokenColour> expected)
{
    const auto scheme = tokeniser.getDefaultColourScheme();
    ASSERT_EQ (scheme.types.size(), (int) expected.size());

    for (const auto& e : expected)
    {
        EXPECT_EQ (scheme.types[e.type].name, e.name);
        EXPECT_EQ (scheme.types[e.type].colour.getARGB(), e.colour) << e.name;
    }
}

} // namespace orva::test
