// Fuzz target for the compact text of value trees (clipboard text and stored
// strings): the input is read as text, and (wrapped into the compressed form)
// as a raw value-tree stream. A tree that reads back must stay within the
// limits and give the same tree after a round trip.

#include "engine/scripting/content/ValueTreeText.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

int depthOf (const juce::ValueTree& v)
{
    int deepest = 0;

    for (const auto& child : v)
        deepest = juce::jmax (deepest, depthOf (child));

    return deepest + 1;
}

void checkTree (const juce::ValueTree& v)
{
    if (! v.isValid())
        return;

    check (depthOf (v) <= orva::ValueTreeTextLimits::maxDepth);
    // Compared as text: the framework's comparison of two empty binary
    // properties hands null pointers to memcmp.
    const auto text = orva::valueTreeToBase64 (v);
    check (orva::valueTreeToBase64 (orva::valueTreeFromBase64 (text)) == text);
}

juce::String wrapAsText (const void* data, size_t size)
{
    juce::MemoryBlock compressed;

    {
        juce::MemoryOutputStream out (compressed, false);
        juce::GZIPCompressorOutputStream zipper (out, 1);
        zipper.write (data, size);
        zipper.flush();
    }

    return compressed.toBase64Encoding();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (juce::CharPointer_UTF8::isValidString (text, (int) size))
        checkTree (orva::valueTreeFromBase64 (juce::String::fromUTF8 (text, (int) size)));

    checkTree (orva::valueTreeFromBase64 (wrapAsText (data, size)));
    return 0;
}
