// Expands untrusted bytes as a zstd frame with every dictionary, into every
// target kind, and reads them through the decompressing stream. The first byte
// picks the path; the rest is the data.

#include "engine/files/CompressedStreams.h"
#include "engine/files/ZCompressor.h"

#include <cstdint>

namespace
{
template <typename Compressor>
void expandEverything (Compressor& compressor, const juce::MemoryBlock& frame)
{
    juce::MemoryBlock block;
    compressor.expand (frame, block);

    juce::String text;
    compressor.expand (frame, text);

    juce::ValueTree tree;
    compressor.expand (frame, tree);

    auto inPlace = frame;
    compressor.expandInPlace (inPlace);
}

void readStream (const juce::MemoryBlock& data)
{
    zstd::ZstdInputStream in (std::make_unique<juce::MemoryInputStream> (data, false));
    char buffer[4096];
    juce::int64 total = 0;

    // Bounded: a small input may legitimately expand to a lot.
    while (total < 64 * 1024 * 1024)
    {
        const auto num = in.read (buffer, sizeof (buffer));

        if (num <= 0)
            break;

        total += num;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static zstd::ZCompressor<zstd::NoDictionaryProvider<void>> plain;
    static zstd::ZCompressor<orva::PresetDictionaryProvider> preset;
    static zstd::ZCompressor<orva::JavascriptDictionaryProvider> javascript;
    static zstd::ZCompressor<orva::SampleMapDictionaryProvider> sampleMap;
    static zstd::ZCompressor<orva::UserPresetDictionaryProvider> userPreset;

    const juce::MemoryBlock frame (data + 1, size - 1);

    switch (data[0] % 6)
    {
        case 0: expandEverything (plain, frame); break;
        case 1: expandEverything (preset, frame); break;
        case 2: expandEverything (javascript, frame); break;
        case 3: expandEverything (sampleMap, frame); break;
        case 4: expandEverything (userPreset, frame); break;
        default: readStream (frame); break;
    }

    return 0;
}
