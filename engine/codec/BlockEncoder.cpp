/*
 * Packs float audio into blocks, each channel block being a zero word, a check word and a run of
 * cycles. encode() records the block's offset and sends full blocks to encodeBlock() and a short
 * rest to encodeLastBlock(). Both convert to 16 bits in work, collect cycles in blockBuffer with
 * blockBytes as its fill level, and write that out in one go. The byte count, block count and
 * check word sequence run on across calls, so audio has to be encoded in file order.
 */
#include "engine/codec/BlockEncoder.h"

#include "engine/codec/CodecFileHeader.h"
#include "engine/codec/DiffInterpolation.h"

#include <cmath>
#include <cstring>

namespace zorc {

BlockEncoder::BlockEncoder() = default;

int16_t BlockEncoder::toInt16 (float x) noexcept
{
    float v = x * 32767.0f;

    // NaN would pass both comparisons of the clamp unchanged, and its cast to an integer is
    // undefined, so it is caught first.
    if (v != v)
        return 0;

    v = v < -32767.0f ? -32767.0f : (v > 32767.0f ? 32767.0f : v);
    // nearbyint follows the current rounding mode; ties go to even in the default one.
    return (int16_t) std::nearbyint (v);
}

// Sizes the anchors by the width of all samples, not only every fourth, so the result can differ
// from what writeDiffCycle() writes. For 1024 samples it counts 257 anchors and 767 errors.
int BlockEncoder::estimateDiffSize (const int16_t* x, int n) const noexcept
{
    const int a = minimumBitWidth (x, n);

    int16_t t[blockSize];
    std::memcpy (t, x, sizeof (int16_t) * (size_t) n);

    for (int g = 0; g <= n / 4 - 2; ++g)
    {
        const int32_t p = x[4 * g], q = x[4 * g + 4];
        // Each term truncates on its own, so regrouping changes results: p = 5 and q = 7 give 3 +
        // 1 = 4, while (15 + 7) / 4 is 5.
        t[4 * g + 1] = (int16_t) ((3 * p) / 4 + q / 4);
        t[4 * g + 2] = (int16_t) (q / 2 + p / 2);
        t[4 * g + 3] = (int16_t) ((3 * q) / 4 + p / 4);
    }

    {
        // The last group ends at sample n - 1, not at a multiple of 4, and has two samples in
        // between, hence the thirds. For n = 1024 these are 1021 and 1022.
        const int32_t p = x[n - 4], q = x[n - 1];
        t[n - 3] = (int16_t) ((2 * p) / 3 + q / 3);
        t[n - 2] = (int16_t) ((2 * q) / 3 + p / 3);
    }

    for (int i = 0; i < n; ++i)
        t[i] = (int16_t) (t[i] - x[i]);

    const int e = minimumBitWidth (t, n);

    return table.getByteAmount (a, (n - 4) / 4 + 2) + table.getByteAmount (e, (3 * n - 12) / 4 + 2);
}

// The low byte of w goes first, as the decoder expects: 1024 samples at width 8 give 28 00 04 in
// hex.
void BlockEncoder::writeCycleHeader (uint8_t h, uint16_t w)
{
    blockBuffer[blockBytes++] = h;
    blockBuffer[blockBytes++] = (uint8_t) (w & 0xFF);
    blockBuffer[blockBytes++] = (uint8_t) (w >> 8);
}

void BlockEncoder::writePayload (const BitCompressors::Base& packer, const int16_t* values, int n)
{
    const int bytes = packer.getByteAmount (n);

    if (bytes <= 0)
        return;

    auto* d = blockBuffer + blockBytes;
    // The packers need a zero-filled destination, and blockBuffer still holds bytes of earlier
    // blocks.
    std::memset (d, 0, (size_t) bytes);
    packer.compress (d, values, n);
    blockBytes += bytes;
}

void BlockEncoder::writePlainCycle (const int16_t* samples, int n)
{
    auto* packer = table.getCompressorFor (samples, n);
    // The header carries the width of the chosen packer, which can be larger than the measured
    // one.
    writeCycleHeader ((uint8_t) (0x20 | packer->getAllowedBitRange()), (uint16_t) n);
    writePayload (*packer, samples, n);
}

void BlockEncoder::writeDiffCycle (const int16_t* x, int n)
{
    const int numAnchors = n / 4 + 1;
    const int numErrors = getNumDiffErrors (n);

    int16_t anchors[blockSize / 4 + 1];

    for (int k = 0; k < n / 4; ++k)
        anchors[k] = x[4 * k];

    anchors[n / 4] = x[n - 1];

    auto* anchorPacker = table.getCompressorFor (anchors, numAnchors);

    interpolateAnchors (anchors, scratch, n);

    int16_t errors[blockSize];
    int j = 0;

    for (int g = 0; g <= n / 4 - 2; ++g)
        for (int i = 1; i < 4; ++i)
            errors[j++] = (int16_t) (scratch[4 * g + i] - x[4 * g + i]);

    errors[j++] = (int16_t) (scratch[n - 3] - x[n - 3]);
    errors[j++] = (int16_t) (scratch[n - 2] - x[n - 2]);

    auto* errorPacker = table.getCompressorFor (errors, numErrors);

    int log2n = 0;

    // Only the exponent is stored, so n must be a power of two; 1024 gives 10. With anchor width 8
    // and error width 4 the header is 0xC8 and 0x040A.
    while ((1 << log2n) < n)
        ++log2n;

    writeCycleHeader ((uint8_t) (0xC0 | anchorPacker->getAllowedBitRange()),
                      (uint16_t) ((errorPacker->getAllowedBitRange() << 8) | (log2n & 0x0F)));
    writePayload (*anchorPacker, anchors, numAnchors);
    writePayload (*errorPacker, errors, numErrors);
}

bool BlockEncoder::encodeBlock (const float* input, juce::OutputStream& output)
{
    for (int i = 0; i < blockSize; ++i)
        work[i] = toInt16 (input[i]);

    bool ok = output.writeInt (0);
    bytesWritten += 4;

    blockBytes = 0;

    // Blocks that fit the threshold width get plain cycles only, without a size comparison.
    if (minimumBitWidth (work, blockSize) > options.blockBitRateThreshold)
    {
        for (int c = 0; c < blockSize / cycleLength; ++c)
        {
            const int16_t* cycle = work + c * cycleLength;
            currentTemplate = cycle;
            templateCount = cycleLength;
            templateWidth = table.getCompressorFor (cycle, cycleLength)->getAllowedBitRange();

            const int plainSize = table.getByteAmount (templateWidth, cycleLength);

            // inequality, not "smaller": files must match the established encoder byte for byte
            if (options.useDiffEncoding && estimateDiffSize (cycle, cycleLength) != plainSize)
                writeDiffCycle (cycle, cycleLength);
            else
                writePlainCycle (cycle, cycleLength);
        }
    }
    else
    {
        for (int c = 0; c < blockSize / cycleLength; ++c)
            writePlainCycle (work + c * cycleLength, cycleLength);
    }

    // The write stands before "&& ok" so that it runs even after an earlier failure and the check
    // word sequence moves on.
    ok = output.writeInt ((int) makeCheckWord (checkWords)) && ok;
    bytesWritten += 4;

    // Four plain cycles at 16 bits take 4 * (3 + 2048) = 8204 bytes. One cycle for the whole block
    // takes 3 + 8192 = 8195, so larger results are replaced by that.
    if (blockBytes < 8193)
    {
        ok = output.write (blockBuffer, (size_t) blockBytes) && ok;
        bytesWritten += (uint32_t) blockBytes;
    }
    else
    {
        blockBytes = 0;
        writeCycleHeader (0x30, (uint16_t) blockSize);
        BitCompressors::SixteenBit().compress (blockBuffer + blockBytes, work, blockSize);
        blockBytes += 2 * blockSize;
        ok = output.write (blockBuffer, (size_t) blockBytes) && ok;
        bytesWritten += (uint32_t) blockBytes;
    }

    return ok;
}

bool BlockEncoder::encodeLastBlock (const float* input, int numFrames, juce::OutputStream& output)
{
    for (int i = 0; i < numFrames; ++i)
        work[i] = toInt16 (input[i]);

    bool ok = output.writeInt (0);
    ok = output.writeInt ((int) makeCheckWord (checkWords)) && ok;
    bytesWritten += 8;

    blockBytes = 0;

    for (int pos = 0; pos < numFrames; pos += cycleLength)
        writePlainCycle (work + pos, juce::jmin (cycleLength, numFrames - pos));

    // A header of width 0 stands for the silent rest. With 1500 frames the cycles hold 1024, 476
    // and 2596 samples, 4096 in all.
    writeCycleHeader (0x20, (uint16_t) (blockSize - numFrames));

    ok = output.write (blockBuffer, (size_t) blockBytes) && ok;
    bytesWritten += (uint32_t) blockBytes;
    return ok;
}

bool BlockEncoder::encode (const float* const* channels, int numChannels, int numFrames,
                           juce::OutputStream& output, uint32_t* offsetTable, uint32_t offsetTableSize)
{
    // An empty write succeeds whatever the channel count; a negative length or an unsupported
    // channel count fails.
    if (numChannels < 1 || numChannels > 2 || numFrames <= 0)
        return numFrames == 0;

    bool ok = true;

    for (int pos = 0; pos < numFrames; pos += blockSize)
    {
        if (blockCount >= offsetTableSize)
            return false;

        // One entry serves both channels and is taken before the block's first byte is written.
        offsetTable[blockCount++] = bytesWritten;
        const int num = juce::jmin (blockSize, numFrames - pos);

        for (int c = 0; c < numChannels; ++c)
            ok = (num == blockSize ? encodeBlock (channels[c] + pos, output)
                                   : encodeLastBlock (channels[c] + pos, num, output)) && ok;
    }

    return ok;
}

} // namespace zorc
