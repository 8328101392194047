#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <memory>

namespace zorc {

/** 16-bit to float: v times the float nearest 1/32767. */
constexpr float int16ToFloatGain = 32769.0f / 1073741824.0f;

/** A run of buffer samples [start, end) whose stored 16-bit values are 2^shift times the signal. */
struct ShiftRange
{
    uint8_t leftShift = 0;
    uint8_t rightShift = 0;
    int32_t start = 0;
    int32_t end = 0;
};

/** The normalisation shift ranges of a 16-bit sample buffer: 16 entries inline,
    more on the heap. Used by the thread that owns the buffer.
*/
class ShiftRangeList
{
public:
    ShiftRangeList() = default;
    ShiftRangeList (ShiftRangeList&&) noexcept = default;
    ShiftRangeList& operator= (ShiftRangeList&&) noexcept = default;

    int size() const noexcept { return numUsed; }
    const ShiftRange& operator[] (int i) const noexcept { return data()[i]; }

    /** Appends an entry; with merge an adjacent entry with equal shifts is widened instead. */
    void add (ShiftRange entry, bool merge);

    /** Removes [start, end), cutting and splitting what overlaps; start == end removes everything. */
    void removeRange (int start, int end);

    /** Drops every entry whose shifts are both 0. */
    void removeUnshifted() noexcept;

    void clear() noexcept { numUsed = 0; }

    /** Becomes an exact copy of other's entries, in their order. */
    void assign (const ShiftRangeList& other);

    /** Makes room for n entries without allocating later. */
    void reserve (int n);

    /** Scales the samples of [start, start + num) covered by an entry; the pointers hold buffer sample start at index 0. */
    void apply (float* left, float* right, int start, int num) const noexcept;

private:
    ShiftRange* data() noexcept { return heap != nullptr ? heap.get() : inlineData; }
    const ShiftRange* data() const noexcept { return heap != nullptr ? heap.get() : inlineData; }
    void append (const ShiftRange& r);

    static constexpr int numInline = 16;
    ShiftRange inlineData[numInline];
    std::unique_ptr<ShiftRange[]> heap;
    int capacity = numInline;
    int numUsed = 0;
};

/** One shift byte per 1024-sample chunk of a decoded range, read from the
    normalisation words of a version-3 file. Inline up to 16384 samples.
*/
class ChunkShiftTable
{
public:
    ChunkShiftTable() = default;
    ChunkShiftTable (ChunkShiftTable&&) noexcept = default;
    ChunkShiftTable& operator= (ChunkShiftTable&&) noexcept = default;

    /** Sets the start offset and makes the table cover offset + numSamples samples, all zero. */
    void prepare (int startOffset, int numSamples);

    /** Stores the four shift bytes of a block at chunk index; dropped when they don't fit. */
    void setBlockShifts (int chunkIndex, uint32_t normalisationWord) noexcept;

    uint8_t getShift (int chunkIndex) const noexcept
    {
        return (chunkIndex >= 0 && chunkIndex < capacity) ? data()[chunkIndex] : 0;
    }

    int getStartOffset() const noexcept { return startOffset; }
    int getCapacity() const noexcept { return capacity; }

    bool inUse = false;

private:
    uint8_t* data() noexcept { return heap != nullptr ? heap.get() : inlineData; }
    const uint8_t* data() const noexcept { return heap != nullptr ? heap.get() : inlineData; }

    static constexpr int numInline = 16;
    int startOffset = 0;
    uint8_t inlineData[numInline] {};
    std::unique_ptr<uint8_t[]> heap;
    int capacity = numInline;
};

/** One channel of 16-bit samples: owned (zero-filled, or when asked not to be,
    unset and carved from the page arena: platform::PageArena) or a view of external data. */
class Int16ChannelBuffer
{
public:
    Int16ChannelBuffer() = default;
    explicit Int16ChannelBuffer (int numSamples, bool zeroed = true);
    Int16ChannelBuffer (int16_t* externalData, int numSamples) noexcept;
    Int16ChannelBuffer (Int16ChannelBuffer&&) noexcept = default;
    Int16ChannelBuffer& operator= (Int16ChannelBuffer&&) noexcept = default;

    int16_t* getData() noexcept { return external != nullptr ? external : owned.get(); }
    const int16_t* getData() const noexcept { return external != nullptr ? external : owned.get(); }

    int size = 0;
    ChunkShiftTable shiftTable;

private:
    struct Release
    {
        Release() noexcept : fromArena (false) {}
        explicit Release (bool arena) noexcept : fromArena (arena) {}
        void operator() (int16_t* data) const noexcept;

        bool fromArena;
    };

    std::unique_ptr<int16_t[], Release> owned;
    int16_t* external = nullptr;
};

/** The sample container the codec decodes into and the sampler streams from:
    one or two channels of float samples or of 16-bit integers. In 16-bit mode
    the normalisation shifts of the decoded range travel along as shift ranges and
    are applied when converting to float.

    No locking: one thread at a time, decided by the owner. Methods that do not
    allocate are marked noexcept; setSize, construction and flattenShifts allocate.
*/
class SampleBuffer
{
public:
    SampleBuffer() = default;

    /** Owned channels; 16-bit mode always allocates a left and a right channel. */
    SampleBuffer (bool isFloatingPoint, int numChannels, int numSamples);

    /** Owned 16-bit channels whose samples are not set (but for the unused right
        channel of a one-channel buffer): for a caller that writes every sample
        before anything reads it. */
    static SampleBuffer withoutZeroing16Bit (int numChannels, int numSamples);

    /** Float mode over a framework buffer: referencing buffers keep referring, owning ones are copied. */
    explicit SampleBuffer (const juce::AudioBuffer<float>& floatData);

    /** 16-bit mode over external arrays (right only for two channels). */
    SampleBuffer (int16_t* left, int16_t* right, int numChannels, int numSamples);

    /** A 16-bit view of another 16-bit buffer from a sample offset, with no shift ranges. */
    SampleBuffer (SampleBuffer& other, int offset);

    /** Takes everything but the shift ranges. */
    SampleBuffer (SampleBuffer&& other) noexcept;
    SampleBuffer& operator= (SampleBuffer&& other) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept { return size; }
    bool isFloatingPoint() const noexcept { return floatingPoint; }

    void setSize (int numChannels, int numSamples);

    void clear() noexcept;
    void clear (int start, int count) noexcept;

    /** Copies count samples between buffers of the same mode; shift ranges follow the samples. */
    void copyFrom (const SampleBuffer& source, int destStart, int sourceStart, int count);

    /** Adds count samples of a buffer of the same mode (16-bit: wrapping); shift ranges are not consulted. */
    void addFrom (const SampleBuffer& source, int count) noexcept;

    /** Float or 16-bit write pointer at a sample, or nullptr when out of range. */
    void* getWritePointer (int channel, int start = 0) noexcept;
    const void* getReadPointer (int channel, int start = 0) const noexcept;

    /** 16-bit mode: getReadPointer() inline, nullptr where it gives nullptr (and for a float buffer). */
    const int16_t* getInt16ReadPointer (int channel, int start) const noexcept
    {
        if (floatingPoint || channel < 0 || channel >= numChannels || start < 0)
            return nullptr;

        const auto& b = channel == 0 ? left : right;
        const auto* d = b.getData();
        return (d != nullptr && start < b.size) ? d + start : nullptr;
    }

    /** 16-bit mode: converts [start, start + count) to float, honouring the shift ranges. */
    void convertToFloat (float* const* destination, int numDestChannels, int start, int count) const noexcept;

    /** 16-bit mode: bakes the shift ranges into the samples and clears them. */
    void flattenShifts();

    /** Prepares both chunk shift tables for a decode starting at file sample start. */
    void prepareShiftTables (int64_t start);

    /** Rebuilds the shift ranges of [start, end) from the chunk shift tables. */
    void rebuildShiftRanges (int start, int end);

    /** Replaces the ranges under a view at offset with the view's own. */
    void mergeShiftRangesFrom (const SampleBuffer& view, int offset);

    /** Reverses the first numSamples samples and fades out their end. */
    void reverse (int numSamples);

    /** A linear gain ramp over the channel's first count samples. */
    void applyGainRamp (int channel, int count, float startGain, float endGain) noexcept;

    ChunkShiftTable& getShiftTable (int channel) noexcept { return (channel == 0 ? left : right).shiftTable; }
    const ChunkShiftTable& getShiftTable (int channel) const noexcept { return (channel == 0 ? left : right).shiftTable; }
    ShiftRangeList& getShiftRanges() noexcept { return shiftRanges; }
    const ShiftRangeList& getShiftRanges() const noexcept { return shiftRanges; }

    juce::AudioBuffer<float>& getFloatBuffer() noexcept { return floatBuffer; }

    /** True when both channels carry the same signal. */
    bool isSingleChannel = false;

private:
    ShiftRangeList shiftRanges;
    int numChannels = 0;
    int size = 0;
    bool floatingPoint = false;
    juce::AudioBuffer<float> floatBuffer;
    Int16ChannelBuffer left, right;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleBuffer)
};

} // namespace zorc
