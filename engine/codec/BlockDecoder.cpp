/*
 * Turns the packed blocks of a codec file back into 16-bit or float samples. decode() brings the
 * stream to the block that holds the start sample, then loops over whole blocks and calls
 * decodeBlock() for each channel in turn. decodeBlock() pulls cycles through Source, unpacks them
 * with the kernels and passes them to emit(), which drops the samples before the start and writes
 * the rest. Position and template carry over from one decode() to the next, so setup() has to come
 * before the first decode of another file.
 */
#include "engine/codec/BlockDecoder.h"

#include "engine/codec/CodecFileHeader.h"
#include "engine/codec/DiffInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorc {

// Reads whole cycles; straight from the bytes when the stream is in memory
// (the memory-mapped readers), through the read buffer otherwise.
struct BlockDecoder::Source
{
    Source (juce::InputStream& s, uint8_t* readBuffer) noexcept
        : stream (s), scratch (readBuffer)
    {
        if (auto* m = dynamic_cast<juce::MemoryInputStream*> (&s))
        {
            mem = static_cast<const uint8_t*> (m->getData());
            memSize = (int64_t) m->getDataSize();
            pos = m->getPosition();
        }
    }

    // While decoding from memory only pos moves. Writing it back lets the next decode() continue
    // from the stream's own position.
    ~Source()
    {
        if (mem != nullptr)
            stream.setPosition (pos);
    }

    bool isExhausted() const
    {
        return mem != nullptr ? pos >= memSize : stream.isExhausted();
    }

    // n bytes, or nullptr when fewer are left
    const uint8_t* get (int n)
    {
        if (mem != nullptr)
        {
            if (memSize - pos < n)
            {
                // A remainder that is too short is given up whole, so isExhausted() is true from
                // here on.
                pos = memSize;
                return nullptr;
            }

            auto* p = mem + pos;
            pos += n;
            return p;
        }

        // The largest payload, 4096 samples at 16 bits, is 8192 bytes and just fits the buffer.
        // The size test has to come before the read. The returned bytes last only until the next
        // get(), which overwrites them.
        if (n > readBufferSize || stream.read (scratch, n) != n)
            return nullptr;

        return scratch;
    }

    void setPosition (int64_t newPos)
    {
        // The clamp keeps mem + pos inside the data even if the block offset taken from the header
        // lies beyond it.
        if (mem != nullptr)
            pos = juce::jlimit ((int64_t) 0, memSize, newPos);
        else
            stream.setPosition (newPos);
    }

    void setToEnd()
    {
        // In memory the moved position ends the loop through isExhausted(). For other streams
        // decode() has to test the ended flag itself.
        if (mem != nullptr)
            pos = memSize;
        else
            ended = true;
    }

    juce::InputStream& stream;
    uint8_t* scratch;
    const uint8_t* mem = nullptr;
    int64_t memSize = 0;
    int64_t pos = 0;
    bool ended = false;
};

BlockDecoder::BlockDecoder()
    : kernels (&DecodeKernels::best())
{
    templateBuffer.calloc (blockSize);
    workBuffer.calloc (blockSize);
    // A diff cycle of n samples has n / 4 + 1 anchors, so the longest one, 4096 samples, needs
    // 1025.
    anchorBuffer.calloc (blockSize / 4 + 1);
    errorBuffer.calloc (blockSize);
    readBuffer.calloc (readBufferSize);
}

// With the position at 0, a decode that starts at 0..4095 does not seek but reads on from where
// the stream stands, so the caller must have placed it at the first block. The block layout is
// left as it was.
void BlockDecoder::setup (uint8_t newVersion) noexcept
{
    version = newVersion;
    std::fill (templateBuffer.get(), templateBuffer.get() + blockSize, (int16_t) 0);
    std::fill (workBuffer.get(), workBuffer.get() + blockSize, (int16_t) 0);
    decodedPosition = 0;
}

// Only the pointer is kept, so the header must outlive its use here. Without a layout, seek() goes
// to the end of the stream and a damaged block ends the running decode().
void BlockDecoder::setBlockLayout (const CodecFileHeader* header, int64_t positionOffset) noexcept
{
    layout = header;
    layoutOffset = positionOffset;
}

void BlockDecoder::seek (juce::InputStream& input, int64_t startSample)
{
    if (startSample == decodedPosition || startSample < 0)
        return;

    const auto block = startSample >> 12;

    if (layout != nullptr && block < (int64_t) layout->blockCount)
        input.setPosition ((int64_t) layout->getBlockOffset ((uint32_t) block) + layoutOffset);
    else
        input.setPosition (std::max ((int64_t) 0, (int64_t) input.getTotalLength()));

    // The position is rounded down to the block start, and decode() skips the difference. Sample
    // 5000 lies in block 1, so the position becomes 4096 and 904 samples are dropped.
    decodedPosition = block * blockSize;
}

// Passing nullptr for samples means n samples of silence, which use up skip and written just like
// real ones. That keeps a channel in step when part of it cannot be decoded.
void BlockDecoder::emit (SampleBuffer& buffer, const int16_t* samples, int channel, int n) noexcept
{
    int from = 0;

    if (skip[channel] > 0)
    {
        if (n < skip[channel])
        {
            skip[channel] -= n;
            return;
        }

        from = (int) skip[channel];
        skip[channel] = 0;
    }

    // The count is zero or less once the buffer is full or the whole run was skipped; then no
    // pointer is fetched and written stays unchanged.
    const int count = std::min (buffer.getNumSamples() - written[channel], n - from);
    void* dest = count > 0 ? buffer.getWritePointer (channel, written[channel]) : nullptr;

    if (dest == nullptr)
        return;

    if (! buffer.isFloatingPoint())
    {
        auto* d = static_cast<int16_t*> (dest);

        if (samples == nullptr)
            std::fill (d, d + count, (int16_t) 0);
        else
            std::memcpy (d, samples + from, sizeof (int16_t) * (size_t) count);
    }
    else
    {
        auto* d = static_cast<float*> (dest);

        if (samples == nullptr)
        {
            std::fill (d, d + count, 0.0f);
        }
        else
        {
            const auto* s = samples + from;
            const auto& shifts = buffer.getShiftTable (channel);

            if (version == 3 && shifts.inUse)
            {
                // chunk by chunk with the shift of the 1024-sample chunk each sample lies in
                int i = 0;

                while (i < count)
                {
                    const int chunkPos = written[channel] + i + shifts.getStartOffset();
                    // The run ends at the next 1024-sample boundary or at the end of the data. At
                    // chunk position 1000 it covers 24 samples, and the next pass looks up the
                    // shift of the following chunk.
                    const int runEnd = std::min (count, i + 1024 - (chunkPos & 1023));
                    const int shift = shifts.getShift (chunkPos / 1024);

                    if (shift == 0)
                    {
                        for (; i < runEnd; ++i)
                            d[i] = (float) s[i] * int16ToFloatGain;
                    }
                    else
                    {
                        // Each step of shift halves the output: a shift of 2 divides by 32767 * 4
                        // = 131068.
                        const float divisor = 32767.0f * std::ldexp (1.0f, shift);

                        for (; i < runEnd; ++i)
                            d[i] = (float) s[i] / divisor;
                    }
                }
            }
            else
            {
                for (int i = 0; i < count; ++i)
                    d[i] = (float) s[i] * int16ToFloatGain;
            }
        }
    }

    written[channel] += count;
}

BlockDecoder::Status BlockDecoder::decodeBlock (Source& source, SampleBuffer& buffer, int channel)
{
    decodedInBlock = 0;
    Status status = Status::ok;

    if (version == 3)
    {
        // Only version 3 has this word in front of the check word. It is read even when the buffer
        // lacks the channel, because the stream must still move past it.
        if (auto* p = source.get (4))
        {
            const auto word = juce::ByteOrder::littleEndianInt (p);

            if (channel < buffer.getNumChannels())
            {
                auto& shifts = buffer.getShiftTable (channel);

                if ((int32_t) word > 0)
                    shifts.inUse = true;

                // Shift entries count 1024-sample chunks from the first block of this decode()
                // call, four per block, so the second block starts at entry 4.
                shifts.setBlockShifts ((int) (samplesRead / 1024), word);
            }
        }
        else
        {
            status = Status::exhausted;
        }
    }

    if (status == Status::ok && source.get (4) == nullptr) // check word, not checked
        status = Status::exhausted;

    int16_t* const templ = templateBuffer.get();
    int16_t* const work = workBuffer.get();

    while (status == Status::ok && decodedInBlock < blockSize)
    {
        const auto* head = source.get (3);

        if (head == nullptr)
        {
            status = Status::exhausted;
            break;
        }

        // The header is copied out first because the next get() may reuse the same buffer.
        const uint8_t h = head[0];
        const uint32_t w = (uint32_t) head[1] | ((uint32_t) head[2] << 8);
        const int left = blockSize - decodedInBlock;

        if ((h & 0xC0) != 0)
        {
            const int log2n = (int) (w & 0x1F);
            const auto* anchorPacker = table.get (h & 0x1F);

            // At least 4 samples are needed for the anchor spacing, and 4096 is a whole block.
            // Testing log2n first also bounds the shift after it. A null packer rules out widths
            // above 16, so the same value can index the kernels below.
            if (log2n < 2 || log2n > 12 || (1 << log2n) > left || anchorPacker == nullptr)
            {
                status = Status::damaged;
                break;
            }

            const int n = 1 << log2n;
            const int numAnchors = n / 4 + 1;
            const int numErrors = getNumDiffErrors (n);
            const int anchorBytes = anchorPacker->getByteAmount (numAnchors);
            int16_t* const anchors = anchorBuffer.get();
            int16_t* const errors = errorBuffer.get();

            if (anchorBytes > 0)
            {
                const auto* p = source.get (anchorBytes);

                if (p == nullptr)
                {
                    status = Status::exhausted;
                    break;
                }

                kernels->unpack[h & 0x1F] (anchors, p, numAnchors);
            }
            else
            {
                std::fill (anchors, anchors + numAnchors, (int16_t) 0);
            }

            const int errorWidth = (int) ((w >> 8) & 0x1F);

            if (errorWidth != 0)
            {
                const auto* errorPacker = table.get (errorWidth);
                const auto* p = errorPacker != nullptr ? source.get (errorPacker->getByteAmount (numErrors)) : nullptr;

                if (p == nullptr)
                {
                    // the template keeps the anchors' interpolation, as when the errors are added to it
                    std::fill (errors, errors + numErrors, (int16_t) 0);
                    kernels->rebuildDiffCycle (anchors, errors, templ, n);
                    status = errorPacker == nullptr ? Status::damaged : Status::exhausted;
                    break;
                }

                kernels->unpack[errorWidth] (errors, p, numErrors);
            }
            else
            {
                std::fill (errors, errors + numErrors, (int16_t) 0);
            }

            kernels->rebuildDiffCycle (anchors, errors, templ, n);
            emit (buffer, templ, channel, n);
            decodedInBlock = (uint16_t) (decodedInBlock + n);
        }
        else
        {
            // A plain cycle stores its length directly, not as an exponent, so it can have any
            // length up to what is left in the block.
            const int n = (int) w;
            const auto* packer = table.get (h & 0x1F);

            if (n > left || packer == nullptr)
            {
                status = Status::damaged;
                break;
            }

            const int bytes = packer->getByteAmount (n);
            const uint8_t* p = nullptr;

            // Width 0 has no payload: p stays null and this is not taken for the end of the data.
            if (bytes > 0 && (p = source.get (bytes)) == nullptr)
            {
                status = Status::exhausted;
                break;
            }

            const bool hasPayload = packer->getAllowedBitRange() > 0;

            if ((h & 0x20) != 0)
            {
                // Bit 0x20 marks samples stored as they are. With a payload they also become the
                // new template; a silent cycle leaves the old template in place.
                if (hasPayload)
                {
                    kernels->unpack[h & 0x1F] (templ, p, n);
                    emit (buffer, templ, channel, n);
                }
                else
                {
                    emit (buffer, nullptr, channel, n);
                }
            }
            else if (! hasPayload)
            {
                // No payload and no 0x20 bit means no difference from the template, which is
                // therefore repeated.
                emit (buffer, templ, channel, n);
            }
            else
            {
                // The differences go to a separate buffer so that the template stays intact for
                // later cycles. BlockEncoder does not write this form; its cycles carry 0x20 or
                // 0xC0.
                kernels->unpack[h & 0x1F] (work, p, n);

                for (int i = 0; i < n; ++i)
                    work[i] = (int16_t) (work[i] + templ[i]);

                emit (buffer, work, channel, n);
            }

            decodedInBlock = (uint16_t) (decodedInBlock + n);
        }
    }

    // Fills the channel's block up to 4096 samples. If the second 1024-sample cycle is damaged,
    // 3072 samples of silence follow.
    if (status != Status::ok)
        emit (buffer, nullptr, channel, blockSize - decodedInBlock);

    return status;
}

int BlockDecoder::decode (SampleBuffer& buffer, bool isStereo, juce::InputStream& input, int64_t startSample, int numSamples)
{
    if (numSamples < 0)
        numSamples = buffer.getNumSamples();

    if (startSample < 0)
        startSample = 0;

    // A start within the 4096 samples after the position needs no seek, since the stream already
    // stands at that block. Going back, even by one sample, seeks to a block start.
    if (startSample < decodedPosition || startSample - decodedPosition >= blockSize)
        seek (input, startSample);

    if (version == 3)
    {
        buffer.prepareShiftTables (startSample);
        buffer.getShiftRanges().removeRange (0, numSamples);
    }

    const int numChannels = isStereo ? 2 : 1;

    for (int c = 0; c < 2; ++c)
    {
        // After the check above this is 0..4095, so the skipped samples all lie in the first
        // block.
        skip[c] = startSample - decodedPosition;
        written[c] = 0;
    }

    samplesRead = 0;

    {
        Source source (input, readBuffer.get());
        const bool pastEnd = layout != nullptr && (decodedPosition >> 12) >= (int64_t) layout->blockCount;

        while (! pastEnd && ! source.ended && ! source.isExhausted()
               && decodedPosition + samplesRead < startSample + numSamples)
        {
            // Taken before decoding, so a block that begins with a full buffer is the last one
            // read, however large numSamples is.
            const bool hasRoom = std::min (buffer.getNumSamples() - written[0], blockSize) > 0;
            Status status = Status::ok;

            for (int c = 0; c < numChannels; ++c)
            {
                if (status == Status::ok)
                    status = decodeBlock (source, buffer, c);
                else
                    emit (buffer, nullptr, c, blockSize);
            }

            // Has to come before the resync, which works out the next block from it.
            samplesRead += blockSize;

            if (status == Status::exhausted)
                break;

            if (status == Status::damaged)
                resyncAfterDamage (source);

            if (! hasRoom)
                break;
        }
    }

    decodedPosition += samplesRead;

    // silence where the file had nothing to give
    const int wanted = std::min (numSamples, buffer.getNumSamples());

    // For a mono file only channel 0 is cleared; a second channel in the buffer is not touched.
    for (int c = 0; c < std::min (numChannels, buffer.getNumChannels()); ++c)
    {
        if (written[c] >= wanted)
            continue;

        if (auto* d = buffer.getWritePointer (c, written[c]))
        {
            if (buffer.isFloatingPoint())
                std::fill (static_cast<float*> (d), static_cast<float*> (d) + (wanted - written[c]), 0.0f);
            else
                std::fill (static_cast<int16_t*> (d), static_cast<int16_t*> (d) + (wanted - written[c]), (int16_t) 0);
        }
    }

    if (version == 3)
        buffer.rebuildShiftRanges (0, numSamples);

    // Counts whole blocks, so it can exceed the request: 4000 samples from 5000 read blocks 1 and
    // 2 and return 8192.
    return (int) samplesRead;
}

// The length of a damaged cycle is unknown, so the next readable place is the start of the
// following block, found through the header's offsets.
void BlockDecoder::resyncAfterDamage (Source& source)
{
    const auto nextBlock = (decodedPosition + samplesRead) >> 12;

    if (layout != nullptr && nextBlock < (int64_t) layout->blockCount)
        source.setPosition ((int64_t) layout->getBlockOffset ((uint32_t) nextBlock) + layoutOffset);
    else
        source.setToEnd();
}

} // namespace zorc
