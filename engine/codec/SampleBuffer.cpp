/*
 * Holds audio either as float or as 16-bit samples, in memory it owns or merely refers to. 16-bit
 * samples may carry shift ranges, spans whose real level is the stored value divided by a power of
 * two for each channel; convertToFloat applies them and flattenShifts bakes them into the samples.
 * Code that moves or replaces 16-bit samples must keep the ranges in step. For block data,
 * prepareShiftTables sizes the tables, setBlockShifts fills in four 1024-sample chunks at a time,
 * and rebuildShiftRanges turns the chunks into ranges.
 */
#include "engine/codec/SampleBuffer.h"

#include "platform/PageArena.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorc {

namespace {

// Each shift step halves the level: a shift of 3 gives 0.125.
inline float shiftGain (int shift) noexcept
{
    return std::ldexp (1.0f, -shift);
}

} // namespace

//==============================================================================
void ShiftRangeList::reserve (int n)
{
    if (n <= capacity)
        return;

    // Entries are copied out before heap is replaced, since replacing it frees the array they may
    // live in.
    std::unique_ptr<ShiftRange[]> newData (new ShiftRange[(size_t) n]);
    std::copy (data(), data() + numUsed, newData.get());
    heap = std::move (newData);
    capacity = n;
}

void ShiftRangeList::assign (const ShiftRangeList& other)
{
    if (&other == this)
        return;

    reserve (other.numUsed);
    std::copy (other.data(), other.data() + other.numUsed, data());
    numUsed = other.numUsed;
}

void ShiftRangeList::append (const ShiftRange& r)
{
    if (numUsed == capacity)
        reserve (capacity * 2);

    data()[numUsed++] = r;
}

// Empty entries are dropped. With merge, an entry that touches one with equal shifts extends it:
// 0-1024 and 1024-2048 become 0-2048. Only the first match is extended, so an entry that closes a
// gap can leave two touching ranges. Overlaps aren't detected, and apply would attenuate them
// twice, so the span has to be free of ranges beforehand.
void ShiftRangeList::add (ShiftRange entry, bool merge)
{
    if (entry.end <= entry.start)
        return;

    if (merge)
    {
        for (int i = 0; i < numUsed; ++i)
        {
            auto& e = data()[i];

            if (e.leftShift == entry.leftShift && e.rightShift == entry.rightShift
                && (e.end == entry.start || e.start == entry.end))
            {
                e.start = std::min (e.start, entry.start);
                e.end = std::max (e.end, entry.end);
                return;
            }
        }
    }

    append (entry);
}

void ShiftRangeList::removeRange (int start, int end)
{
    // An empty span means the whole list, not nothing. Callers working on a span must return early
    // on a zero count, as clear and copyFrom do.
    if (start == end)
    {
        numUsed = 0;
        return;
    }

    for (int i = 0; i < numUsed;)
    {
        auto& e = data()[i];

        if (e.end <= start || e.start >= end)
        {
            ++i;
        }
        else if (e.start >= start && e.end <= end)
        {
            // The last entry fills the hole and i stays put, so the moved entry is examined next.
            // The list is therefore unordered.
            data()[i] = data()[numUsed - 1];
            --numUsed;
        }
        else if (e.start < start && e.end > end)
        {
            // The removed span lies inside the entry, which splits: taking 1000-2000 out of 0-4096
            // leaves 0-1000 and 2000-4096. e must be shortened before append, which may move the
            // array and leave e dangling.
            ShiftRange after = e;
            after.start = end;
            e.end = start;
            append (after);
            ++i;
        }
        else
        {
            // Only one end overlaps, so that end is trimmed.
            if (e.start < start)
                e.end = start;
            else
                e.start = end;

            ++i;
        }
    }
}

void ShiftRangeList::removeUnshifted() noexcept
{
    for (int i = 0; i < numUsed;)
    {
        // A range without shifts has no effect in apply; samples outside every range are taken at
        // their stored level.
        if (data()[i].leftShift == 0 && data()[i].rightShift == 0)
        {
            data()[i] = data()[numUsed - 1];
            --numUsed;
        }
        else
        {
            ++i;
        }
    }
}

// leftData and rightData point at sample start, not at sample 0. For start 2048 and num 1024, a
// range of 1000-3000 is clipped to 2048-3000 and scales the first 952 values.
void ShiftRangeList::apply (float* leftData, float* rightData, int start, int num) const noexcept
{
    const int end = start + num;

    for (int i = 0; i < numUsed; ++i)
    {
        const auto& e = data()[i];
        const int s = std::max (e.start, start);
        const int t = std::min (e.end, end);

        if (s >= t)
            continue;

        if (leftData != nullptr && e.leftShift != 0)
            juce::FloatVectorOperations::multiply (leftData + (s - start), shiftGain (e.leftShift), t - s);

        if (rightData != nullptr && e.rightShift != 0)
            juce::FloatVectorOperations::multiply (rightData + (s - start), shiftGain (e.rightShift), t - s);
    }
}

//==============================================================================
void ChunkShiftTable::prepare (int offset, int numSamples)
{
    startOffset = offset;
    // Counted from the start of the block that contains the first sample, so the part of that
    // block before the buffer needs entries too.
    const int total = std::max (0, offset + numSamples);

    if (total <= numInline * 1024)
    {
        heap.reset();
        capacity = numInline;
        // Shifts left from an earlier use would attenuate the new samples, so both paths zero the
        // table even when its memory is kept.
        std::fill (inlineData, inlineData + numInline, (uint8_t) 0);
        return;
    }

    // The 4 spare entries cover the rounding down and the blocks of four that setBlockShifts
    // stores. A total of 100000 gives 97 + 4 = 101 entries, and its last block, starting at chunk
    // 96, fills 96 to 99.
    const int newCapacity = total / 1024 + 4;

    if (heap == nullptr || newCapacity != capacity)
    {
        heap.reset (new uint8_t[(size_t) newCapacity]);
        capacity = newCapacity;
    }

    std::fill (heap.get(), heap.get() + capacity, (uint8_t) 0);
}

void ChunkShiftTable::setBlockShifts (int chunkIndex, uint32_t word) noexcept
{
    // A block that doesn't fit entirely is ignored as a whole, never stored in part.
    if (chunkIndex < 0 || chunkIndex + 3 >= capacity)
        return;

    // The lowest byte belongs to the first chunk: 0x00000201 gives shifts 1, 2, 0, 0.
    for (int k = 0; k < 4; ++k)
        data()[chunkIndex + k] = (uint8_t) (word >> (8 * k));
}

//==============================================================================
Int16ChannelBuffer::Int16ChannelBuffer (int numSamples, bool zeroed)
    : size (std::max (0, numSamples))
{
    // At least one sample is allocated, so an empty buffer doesn't ask for zero bytes.
    const auto count = (size_t) std::max (1, size);

    // The flag given to Release records which allocator the memory came from; it must match, as
    // free and the arena can't release each other's memory.
    if (zeroed)
        owned = { static_cast<int16_t*> (std::calloc (count, sizeof (int16_t))), Release { false } };
    else
        owned = { static_cast<int16_t*> (orva::platform::PageArena::allocate (count * sizeof (int16_t))), Release { true } };
}

void Int16ChannelBuffer::Release::operator() (int16_t* data) const noexcept
{
    if (fromArena)
        orva::platform::PageArena::release (data);
    else
        std::free (data);
}

// owned stays empty here, so nothing is freed; the caller's memory has to outlive this object.
Int16ChannelBuffer::Int16ChannelBuffer (int16_t* externalData, int numSamples) noexcept
    : size (std::max (0, numSamples)), external (externalData)
{
}

//==============================================================================
SampleBuffer::SampleBuffer (bool isFloat, int channels, int numSamples)
    : isSingleChannel (channels == 1),
      numChannels (channels),
      size (std::max (0, numSamples)),
      floatingPoint (isFloat)
{
    if (floatingPoint)
        floatBuffer.setSize (numChannels, size);
    else
    {
        left = Int16ChannelBuffer (size);
        right = Int16ChannelBuffer (size);
    }
}

// The samples of the channels in use hold no defined value until written, so the caller must fill
// them all before reading any.
SampleBuffer SampleBuffer::withoutZeroing16Bit (int channels, int numSamples)
{
    SampleBuffer b;
    b.isSingleChannel = channels == 1;
    b.numChannels = channels;
    b.size = std::max (0, numSamples);
    b.floatingPoint = false;
    b.left = Int16ChannelBuffer (b.size, false);

    // a one-channel buffer still owns a right channel, which no write reaches
    b.right = Int16ChannelBuffer (b.size, channels != 2);
    return b;
}

// Copying an AudioBuffer that refers to outside memory gives another reference to that memory, so
// writes reach the original samples. One that owns its memory is duplicated.
SampleBuffer::SampleBuffer (const juce::AudioBuffer<float>& floatData)
    : isSingleChannel (floatData.getNumChannels() == 1),
      numChannels (floatData.getNumChannels()),
      size (floatData.getNumSamples()),
      floatingPoint (true),
      floatBuffer (floatData)
{
}

// A view of the caller's arrays; r is ignored unless channels is 2.
SampleBuffer::SampleBuffer (int16_t* l, int16_t* r, int channels, int numSamples)
    : isSingleChannel (channels == 1),
      numChannels (channels),
      size (std::max (0, numSamples)),
      floatingPoint (false),
      left (l, numSamples)
{
    if (channels == 2)
        right = Int16ChannelBuffer (r, numSamples);
}

// A view of other from offset to its end, sharing its samples but starting with no shift ranges.
// Ranges collected in the view are brought back by calling mergeShiftRangesFrom on the parent with
// the same offset.
SampleBuffer::SampleBuffer (SampleBuffer& other, int offset)
    : isSingleChannel (other.isSingleChannel),
      numChannels (other.numChannels),
      floatingPoint (other.floatingPoint)
{
    offset = juce::jlimit (0, other.size, offset);
    size = other.size - offset;

    if (floatingPoint)
    {
        if (numChannels > 0)
            floatBuffer.setDataToReferTo (other.floatBuffer.getArrayOfWritePointers(), numChannels, offset, size);
    }
    else
    {
        left = Int16ChannelBuffer (other.left.getData() + offset, size);

        if (numChannels == 2)
            right = Int16ChannelBuffer (other.right.getData() + offset, size);
    }
}

SampleBuffer::SampleBuffer (SampleBuffer&& other) noexcept
    : isSingleChannel (other.isSingleChannel),
      numChannels (other.numChannels),
      size (other.size),
      floatingPoint (other.floatingPoint),
      floatBuffer (std::move (other.floatBuffer)),
      left (std::move (other.left)),
      right (std::move (other.right))
{
}

SampleBuffer& SampleBuffer::operator= (SampleBuffer&& other) noexcept
{
    isSingleChannel = other.isSingleChannel;
    numChannels = other.numChannels;
    size = other.size;
    floatingPoint = other.floatingPoint;
    floatBuffer = std::move (other.floatBuffer);
    left = std::move (other.left);
    right = std::move (other.right);
    return *this;
}

void SampleBuffer::setSize (int channels, int numSamples)
{
    numChannels = channels;
    size = std::max (0, numSamples);
    isSingleChannel = channels == 1;

    if (floatingPoint)
    {
        floatBuffer.setSize (channels, size);
    }
    else
    {
        left = Int16ChannelBuffer (size);

        if (channels == 2)
            right = Int16ChannelBuffer (size);
    }
}

void SampleBuffer::clear() noexcept
{
    if (floatingPoint)
        floatBuffer.clear();
    else
        clear (0, size);

    shiftRanges.clear();
}

void SampleBuffer::clear (int start, int count) noexcept
{
    // start is limited first, because the limit for count depends on it.
    start = juce::jlimit (0, size, start);
    count = juce::jlimit (0, size - start, count);

    // This return is also needed for the ranges: an equal start and end would make removeRange
    // empty the list.
    if (count == 0)
        return;

    if (floatingPoint)
    {
        floatBuffer.clear (start, count);
        return;
    }

    for (int c = 0; c < std::min (numChannels, 2); ++c)
        if (auto* p = static_cast<int16_t*> (getWritePointer (c, start)))
            std::fill (p, p + count, (int16_t) 0);

    // Old ranges must not outlive their samples, or whatever is written here later would be
    // attenuated by them.
    shiftRanges.removeRange (start, start + count);
}

// The result points to float or int16_t depending on floatingPoint, so callers must check the
// format before casting. A start equal to size is accepted for float but gives null for 16-bit.
void* SampleBuffer::getWritePointer (int channel, int start) noexcept
{
    if (channel < 0 || channel >= numChannels || start < 0)
        return nullptr;

    if (floatingPoint)
        return start <= size ? floatBuffer.getWritePointer (channel, start) : nullptr;

    auto& b = channel == 0 ? left : right;
    auto* d = b.getData();
    return (d != nullptr && start < b.size) ? d + start : nullptr;
}

const void* SampleBuffer::getReadPointer (int channel, int start) const noexcept
{
    return const_cast<SampleBuffer*> (this)->getWritePointer (channel, start);
}

void SampleBuffer::copyFrom (const SampleBuffer& source, int destStart, int sourceStart, int count)
{
    // Formats are never converted here: a mismatch copies nothing.
    if (source.floatingPoint != floatingPoint || numChannels == 0 || source.numChannels == 0)
        return;

    if (destStart < 0 || sourceStart < 0)
        return;

    count = std::min ({ count, size - destStart, source.size - sourceStart });

    if (count <= 0)
        return;

    // Without a separate right channel in the source, its first channel feeds both destination
    // channels.
    const bool sourceHasRight = source.numChannels == 2 && ! source.isSingleChannel;

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const int sc = (c == 1 && sourceHasRight) ? 1 : 0;

        if (floatingPoint)
            floatBuffer.copyFrom (c, destStart, source.floatBuffer, sc, sourceStart, count);
        else
            std::copy_n (static_cast<const int16_t*> (source.getReadPointer (sc, sourceStart)), count,
                         static_cast<int16_t*> (getWritePointer (c, destStart)));
    }

    if (! floatingPoint)
    {
        // The overwritten samples lose their ranges before the source's are added, so the two
        // can't overlap.
        shiftRanges.removeRange (destStart, destStart + count);

        for (int i = 0; i < source.shiftRanges.size(); ++i)
        {
            // Each range is clipped to the copied part, then moved to the destination. Copying 500
            // samples from 2000 to 100 turns a source range of 1000-3000 into 2000-2500 and then
            // 100-600.
            auto r = source.shiftRanges[i];
            r.start = std::max (r.start, sourceStart);
            r.end = std::min (r.end, sourceStart + count);

            if (r.start >= r.end)
                continue;

            r.start += destStart - sourceStart;
            r.end += destStart - sourceStart;
            shiftRanges.add (r, true);
        }
    }
}

void SampleBuffer::addFrom (const SampleBuffer& source, int count) noexcept
{
    if (source.floatingPoint != floatingPoint || numChannels == 0 || source.numChannels == 0)
        return;

    count = std::min ({ count, size, source.size });

    if (count <= 0)
        return;

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const int sc = (c == 1 && source.numChannels == 2) ? 1 : 0;

        if (floatingPoint)
        {
            floatBuffer.addFrom (c, 0, source.floatBuffer, sc, 0, count);
        }
        else
        {
            auto* d = static_cast<int16_t*> (getWritePointer (c));
            auto* s = static_cast<const int16_t*> (source.getReadPointer (sc));

            // The sum wraps around instead of clipping: 30000 + 10000 is stored as -25536.
            for (int i = 0; i < count; ++i)
                d[i] = (int16_t) (uint16_t) ((uint32_t) (uint16_t) d[i] + (uint32_t) (uint16_t) s[i]);
        }
    }
}

// Output starts at index 0 of the destination arrays, whatever start is. The samples are converted
// first, then scaled by their shift ranges.
void SampleBuffer::convertToFloat (float* const* destination, int numDestChannels, int start, int count) const noexcept
{
    if (floatingPoint || numDestChannels <= 0 || numChannels == 0)
        return;

    start = juce::jlimit (0, size, start);
    count = juce::jlimit (0, size - start, count);

    const auto convert = [count] (float* d, const int16_t* s)
    {
        for (int i = 0; i < count; ++i)
            d[i] = (float) s[i] * int16ToFloatGain;
    };

    float* l = destination[0];
    float* r = numDestChannels > 1 ? destination[1] : nullptr;

    if (l != nullptr)
        convert (l, left.getData() + start);

    const bool hasRight = numChannels == 2 && ! isSingleChannel;

    if (r != nullptr && hasRight)
        convert (r, right.getData() + start);

    // Without a right channel r holds nothing yet, so it is kept out of the scaling.
    shiftRanges.apply (l, hasRight ? r : nullptr, start, count);

    // Copied after the scaling, so that the right output has the left channel's shifts applied as
    // well.
    if (r != nullptr && ! hasRight && l != nullptr)
        std::copy_n (l, count, r);
}

void SampleBuffer::flattenShifts()
{
    if (floatingPoint || size == 0 || shiftRanges.size() == 0)
    {
        shiftRanges.clear();
        return;
    }

    float l[1024], r[1024];
    float* dest[2] = { l, r };
    const int channels = std::min (numChannels, 2);

    for (int pos = 0; pos < size; pos += 1024)
    {
        const int num = std::min (1024, size - pos);
        convertToFloat (dest, channels, pos, num);

        for (int c = 0; c < channels; ++c)
        {
            auto* d = static_cast<int16_t*> (getWritePointer (c, pos));

            // The cast to int drops the fraction, rounding towards zero.
            for (int i = 0; i < num; ++i)
                d[i] = (int16_t) (int) (dest[c][i] * 32767.0f);
        }
    }

    // Cleared only after the loop, because every convertToFloat call in it still needs the ranges.
    shiftRanges.clear();
}

void SampleBuffer::prepareShiftTables (int64_t start)
{
    // Position of the first sample within its 4096-sample block: a start of 5000 gives 904. Chunk
    // numbers count from the start of that block.
    const int offset = (int) (start % 4096);

    left.shiftTable.prepare (offset, size);
    left.shiftTable.inUse = offset + size > 0;

    if (numChannels == 2)
    {
        right.shiftTable.prepare (offset, size);
        right.shiftTable.inUse = offset + size > 0;
    }

    // Room for a range per whole chunk and for a partial chunk at either end, with a minimum of
    // 16, so that rebuilding an empty list doesn't have to grow it.
    const int chunks = size / 1024;
    shiftRanges.reserve (chunks < 14 ? 16 : chunks + 3);
}

void SampleBuffer::rebuildShiftRanges (int start, int end)
{
    start = std::max (0, start);
    end = std::min (size, end);

    if (start >= end)
        return;

    const auto& lt = left.shiftTable;
    const auto& rt = right.shiftTable;
    const bool useRight = numChannels == 2 && ! isSingleChannel;
    // Taken from the left table but valid for both, as prepareShiftTables gives the two the same
    // offset.
    const int offset = lt.getStartOffset();

    // Chunk borders are moved back by offset: with 904, chunk 0 covers samples 0 to 119 of the
    // buffer and chunk 1 starts at 120. Neighbouring chunks with equal shifts merge into one
    // range.
    for (int chunk = (start + offset) / 1024; chunk * 1024 - offset < end; ++chunk)
    {
        ShiftRange r;
        r.leftShift = lt.getShift (chunk);
        r.rightShift = useRight ? rt.getShift (chunk) : 0;
        r.start = std::max (start, chunk * 1024 - offset);
        r.end = std::min (end, (chunk + 1) * 1024 - offset);
        shiftRanges.add (r, true);
    }

    shiftRanges.removeUnshifted();
}

void SampleBuffer::mergeShiftRangesFrom (const SampleBuffer& view, int offset)
{
    // The view's ranges replace those in the span it covers; keeping both would attenuate the
    // samples twice. Positions in the view count from its own start, hence the added offset.
    shiftRanges.removeRange (offset, offset + view.size);

    for (int i = 0; i < view.shiftRanges.size(); ++i)
    {
        auto r = view.shiftRanges[i];
        r.start += offset;
        r.end += offset;
        shiftRanges.add (r, true);
    }
}

void SampleBuffer::reverse (int numSamples)
{
    numSamples = std::min (numSamples, size);

    if (numSamples <= 0)
        return;

    if (floatingPoint)
    {
        floatBuffer.reverse (0, numSamples);
        // The original beginning is now the end, so up to 500 samples there are faded out.
        const int fade = std::min (500, numSamples);

        for (int c = 0; c < numChannels; ++c)
            floatBuffer.applyGainRamp (c, numSamples - fade, fade, 1.0f, 0.0f);

        return;
    }

    // the shift ranges would not follow the reversed samples
    flattenShifts();

    // One less than the length, so a single sample is left unfaded.
    const int fade = std::min (500, numSamples - 1);

    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        auto* d = static_cast<int16_t*> (getWritePointer (c));
        std::reverse (d, d + numSamples);

        for (int i = 0; i < fade; ++i)
        {
            // The gain falls from 1 to exactly 0 on the last sample: over 500 samples it drops by
            // 1/499 each time. A fade of one sample keeps gain 1, which avoids dividing by zero.
            const float gain = fade > 1 ? 1.0f - (float) i / (float) (fade - 1) : 1.0f;
            auto& v = d[numSamples - fade + i];
            v = (int16_t) (int) ((float) v * gain);
        }
    }
}

void SampleBuffer::applyGainRamp (int channel, int count, float startGain, float endGain) noexcept
{
    if (channel < 0 || channel >= numChannels)
        return;

    count = std::min (count, size);

    if (count <= 0)
        return;

    if (floatingPoint)
    {
        floatBuffer.applyGainRamp (channel, 0, count, startGain, endGain);
        return;
    }

    auto* d = static_cast<int16_t*> (getWritePointer (channel));
    // Dividing by count - 1 makes the last sample get endGain itself: 1 to 0 over 5 samples moves
    // by -0.25 each. A single sample gets startGain. Shift ranges stay valid, since they are a
    // further factor on the stored values.
    const float step = count > 1 ? (endGain - startGain) / (float) (count - 1) : 0.0f;

    for (int i = 0; i < count; ++i)
        d[i] = (int16_t) (int) ((float) d[i] * (startGain + (float) i * step));
}

} // namespace zorc
