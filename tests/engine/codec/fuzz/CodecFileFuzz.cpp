// Fuzz target for codec files: the bytes are read as a whole file through the
// header reader and the block decoder, sequentially and from scattered positions,
// into float or 16-bit destinations and as the memory-mapped layout does it.
// Any out-of-bounds access shows under the sanitizers; decoded floats must stay in range.
//
// The last byte of the input (still part of the file) picks, one bit a read,
// whether the read is into floats or integers: reading everything both ways
// doubled the cost of every input without reaching more. The frames read are
// bounded to the first four blocks (one read past them, where the decode
// buffers outgrow their inline size) and reads across block boundaries: what
// a file can get wrong lies in its header, its block table and the seeks.

#include "engine/codec/OrvaLosslessAudioFormatReader.h"
#include "tests/FuzzChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using orva::fuzz::check;

constexpr int maxFrames = 4 * 4096 + 100;

void readEverywhere (zorc::OrvaLosslessAudioFormatReader& reader, unsigned floatReads)
{
    const int length = (int) std::min<juce::int64> (reader.lengthInSamples, maxFrames);

    // Made once: a fresh pair for each read cost more than most reads. What
    // a read may write is cleared before it, as a new pair would be.
    static std::vector<int> l ((size_t) maxFrames + 16), r ((size_t) maxFrames + 16);
    int* chans[2] = { l.data(), r.data() };

    const int starts[] = { 0, 1, 4095, 4096, 5000, 12000 };
    const int counts[] = { length, 1, 100, 4097, 3000, 4500 };

    for (size_t i = 0; i < std::size (starts); ++i)
    {
        const bool toFloat = ((floatReads >> i) & 1) != 0;
        reader.setTargetIsFloat (toFloat);
        const int num = std::min (counts[i], maxFrames);
        const auto cleared = sizeof (int) * (size_t) std::max (0, 8 + num + 8);
        std::memset (l.data(), 0, cleared);
        std::memset (r.data(), 0, cleared);
        reader.readSamples (chans, (int) reader.numChannels, 8, starts[i], num);

        if (toFloat)
            for (int k = 0; k < num; ++k)
            {
                const float v = reinterpret_cast<const float*> (l.data())[8 + k];
                check (std::isfinite (v) && std::abs (v) <= 1.01f);
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // the stream reader: header from the bytes, offsets plus header size
    {
        zorc::OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, size, false));
        check (reader.numChannels <= 2);
        readEverywhere (reader, size > 0 ? data[size - 1] : 0u);
    }

    // the memory-mapped layout: the decoder runs over the data area only
    {
        zorc::OrvaLosslessAudioFormatReader reader (new juce::MemoryInputStream (data, size, false));
        auto& state = reader.getDecodingState();

        if (! state.header.headerValid || state.header.isRaw || state.header.headerSize > size)
            return 0;

        juce::MemoryInputStream area (data + state.header.headerSize, size - state.header.headerSize, false);
        state.prepare (&area, false);

        zorc::SampleBuffer buffer (false, 2, 3000);
        state.decode (buffer, 0, 3000);
        state.decode (buffer, 9000, 3000);
        state.decode (buffer, 100, 3000);

        zorc::SampleBuffer small (true, 1, 17);
        state.decode (small, 4000, 17);
        state.decode (small, 4017, -1);
    }

    return 0;
}
