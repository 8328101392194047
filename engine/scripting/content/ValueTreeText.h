#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/services/BoundedParsing.h"

namespace orva
{

class Expansion;
class MainController;

/** The product's expansion type, a build setting: "Disabled", "FilesOnly" or "Full". */
constexpr const char* compiledExpansionType = "Disabled";

/** The compact text of a value tree: the framework's stream form, zlib at
    level 9, as juce::MemoryBlock::toBase64Encoding() writes it (the byte
    count, a dot, then six bits a character). An invalid tree gives the text
    of an empty type with no properties and no children. Any thread but the
    audio thread.
*/
juce::String valueTreeToBase64 (const juce::ValueTree& v);

/** What valueTreeFromBase64() reads at most: the text comes from outside (the
    clipboard, stored files). A preset collection of many hundred presets
    fits these. */
struct ValueTreeTextLimits
{
    static constexpr int maxTextLength = 64 * 1024 * 1024;
    static constexpr size_t maxDecompressedBytes = 64 * 1024 * 1024;
    static constexpr size_t maxTrees = 1000000;
    static constexpr int maxDepth = 64;

    /** The parse limits of the decompressed stream (properties of one tree:
        BoundedParsing::maxNamesPerNode). */
    static ParseLimits get();
};

/** The tree of a compact text. The text is checked before anything is
    allocated for it; a text that is no such form, or goes beyond
    ValueTreeTextLimits (length, decompressed size, number of trees, nesting,
    properties of one tree), gives an invalid tree. Any thread but the audio
    thread.
*/
juce::ValueTree valueTreeFromBase64 (const juce::String& text);

/** True only when the compiled expansion type is "Full" (never in this product). */
bool isCompiledSettingFull();

/** The controller's current expansion when the compiled type is "Full",
    otherwise null. Message thread. */
Expansion* getFullExpansion (MainController* mc);

} // namespace orva
