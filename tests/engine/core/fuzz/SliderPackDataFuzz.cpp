// Fuzz target for the stored text of slider packs: the data is restored, every
// value must be a usable number, and the stored form must survive a round trip.

#include "engine/core/data/SliderPackData.h"
#include "engine/core/data/Table.h"
#include "tests/FuzzChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto encoded = juce::String::fromUTF8 (text, (int) size);

    orva::SliderPackData pack (nullptr, nullptr);
    pack.setNumSliders (3);
    pack.fromBase64 (encoded);

    const auto numSliders = pack.getNumSliders();

    if (encoded.isEmpty())
    {
        check (numSliders == 3);
    }
    else
    {
        juce::MemoryBlock block;
        orva::decodeStoredBase64 (encoded, block);
        check (numSliders == (int) (block.getSize() / sizeof (float)));
    }

    for (int i = 0; i < numSliders; ++i)
        check (std::isfinite (pack.getValue (i)));

    const auto stored = pack.toBase64();

    orva::SliderPackData copy (nullptr, nullptr);
    copy.fromBase64 (stored);
    check (copy.getNumSliders() == numSliders);
    check (copy.toBase64() == stored);

    for (int i = 0; i < numSliders; ++i)
        check (copy.getValue (i) == pack.getValue (i));

    return 0;
}
