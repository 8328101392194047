#pragma once

// Where the piano's interface draws text, read from its script: the texts its
// background panel draws and each knob's value text beside its dial. Screenshot
// tests of the whole interface leave these out, and stay right when the script
// gains a knob.

#include <juce_graphics/juce_graphics.h>

#include <regex>
#include <string>
#include <vector>

namespace orva::test
{

/** The text areas at the scale, in the interface's pixels, each grown by a
    pixel of antialiasing on every side. Knobs have their default size (128 x
    48, the dial the square at the left). */
inline std::vector<juce::Rectangle<int>> interfaceTextAreas (const juce::File& script, float scale)
{
    const auto text = script.loadFileAsString().toStdString();
    std::vector<juce::Rectangle<float>> areas;

    const std::regex knob (R"(Content\.addKnob\s*\(\s*"[^"]*"\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*\))");

    for (std::sregex_iterator it (text.begin(), text.end(), knob), end; it != end; ++it)
    {
        const auto x = std::stof ((*it)[1].str()), y = std::stof ((*it)[2].str());
        areas.push_back ({ x + 48.0f, y, 80.0f, 48.0f });
    }

    const std::regex drawn (R"(drawAlignedText\s*\([^\[]*\[\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\])");

    for (std::sregex_iterator it (text.begin(), text.end(), drawn), end; it != end; ++it)
        areas.push_back ({ std::stof ((*it)[1].str()), std::stof ((*it)[2].str()),
                           std::stof ((*it)[3].str()), std::stof ((*it)[4].str()) });

    std::vector<juce::Rectangle<int>> result;

    for (const auto& a : areas)
        result.push_back ((a * scale).getSmallestIntegerContainer().expanded (1));

    return result;
}

} // namespace orva::test
