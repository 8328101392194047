/*
 * Converts value trees to and from their compact text, passing the reader's size limits to the
 * parser, and hands out the current expansion only when the build setting allows one.
 */
#include "engine/scripting/content/ValueTreeText.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorState.h"

namespace orva
{

juce::String valueTreeToBase64 (const juce::ValueTree& v)
{
    return valueTreeToCompressedBase64 (v);
}

ParseLimits ValueTreeTextLimits::get()
{
    ParseLimits limits;
    limits.maxBytes = maxDecompressedBytes;
    limits.maxDepth = maxDepth;
    limits.maxTrees = maxTrees;
    return limits;
}

juce::ValueTree valueTreeFromBase64 (const juce::String& text)
{
    // The decoded size is at most three quarters of the length.
    if (text.length() > ValueTreeTextLimits::maxTextLength)
        return {};

    return compressedBase64ToValueTree (text, ValueTreeTextLimits::get());
}

bool isCompiledSettingFull()
{
    // Wrapping the constant in a juce::String compares the characters; a bare == would compare two
    // pointers.
    return juce::String (compiledExpansionType) == "Full";
}

Expansion* getFullExpansion (MainController* mc)
{
    if (! isCompiledSettingFull() || mc == nullptr)
        return nullptr;

    // A controller without a handler falls through to the null below.
    if (auto* handler = mc->getExpansionHandler())
        return handler->getCurrentExpansion();

    return nullptr;
}

} // namespace orva
