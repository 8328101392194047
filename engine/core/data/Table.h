#pragma once

#include <juce_graphics/juce_graphics.h>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/threads/SpinReadWriteLock.h"

#include <atomic>
#include <functional>

namespace orva
{

/** Decodes the framework's memory-block Base64 ("12.xxxx": byte count, dot,
    6-bit characters) as stored by presets. Unlike the framework's decoder it
    refuses a byte count that isn't a plain decimal number or that the text
    can't carry, instead of allocating it. Returns false (and an empty block)
    for such text and for text without a dot. Any thread but the audio thread.
*/
bool decodeStoredBase64 (const juce::String& text, juce::MemoryBlock& result);

//==============================================================================
/** A curve that maps 0..1 to 0..1, defined by points and rendered into a
    lookup array that the audio thread reads.

    Points, text converters, rendering and the stored form belong to the
    message thread (or whichever single thread edits the table; rendering
    allocates). Readers on other threads, the audio thread included, read
    the lookup array while holding getLock() with a ScopedReadLock (busy
    waiting): rendering holds the write lock only while it copies the new
    entries in, so a reader sees either the old or the new entries.

    The table sends no change messages itself; the code that edits it does.
*/
class Table : public SafeChangeBroadcaster
{
public:
    /** One point: x and y from 0 to 1, and the curve of the segment that ends
        here (0.5: straight). */
    struct GraphPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float curve = 0.5f;

        bool operator== (const GraphPoint& other) const noexcept
        {
            return x == other.x && y == other.y && curve == other.curve;
        }
    };

    using ValueTextConverter = std::function<juce::String (float)>;

    /** Carries the index the audio side read last to the views of a table. */
    struct Updater
    {
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }

            /** The index last read, 0 to 1. Message thread. */
            virtual void onTableIndexChange (float index) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };
    };

    /** The value times 100, rounded, followed by "%" (0.256 gives "26%"). */
    static juce::String getDefaultTextValue (float value);

    /** Two points, (0, 0) and (1, 1): the identity line. Does not render. */
    Table();
    ~Table() override;

    /** Number of lookup entries. */
    virtual int getTableSize() const noexcept = 0;

    /** The lookup array; read it under getLock(). */
    virtual const float* getReadPointer() const noexcept = 0;

    /** The entry at index limited to the table (the first below it, the last
        past its end), read under the read lock. Any thread. */
    float getEntry (int index) const noexcept;

    /** The stored form: empty for the identity line, otherwise the points as
        Base64 (x, y, curve as little-endian floats). */
    virtual juce::String exportData() const;

    /** The most points restoreData() takes: stored data declaring more is
        refused before it is decoded (the points stay). */
    static constexpr int maxStoredPoints = 1024;

    /** Restores the stored form: the empty string resets to the identity line;
        text that holds no whole point leaves the table as it is. Points are
        limited to 0..1 (values that are not numbers become 0). Renders, sends
        no change message. */
    virtual void restoreData (const juce::String& savedData);

    /** Sorts the points by x (points with equal x keep their order) and
        renders them into the lookup array. */
    virtual void fillLookUpTable();

    /** The lookup array for writing; write it under a ScopedWriteLock of getLock(). */
    virtual float* getWritePointer() noexcept = 0;

    //==============================================================================
    /** Replaces the points by the first count points (all of them when count is
        negative or too large), limited to 0..1. Does not render. */
    void setGraphPoints (const juce::Array<GraphPoint>& newPoints, int count);

    const juce::Array<GraphPoint>& getGraphPoints() const noexcept { return graphPoints; }

    /** The identity line, rendered. */
    void resetToDefault();

    /** The closed curve outline in a unit square whose y axis points down
        (y = 1 - value); the first point is drawn at x = 0. */
    void createPath (juce::Path& path) const;

    void setXTextConverter (ValueTextConverter converter);
    void setYTextConverter (ValueTextConverter converter);
    juce::String getXValueText (float x) const;
    juce::String getYValueText (float y) const;
    bool hasXTextConverter() const noexcept { return xConverter != nullptr; }
    bool hasYTextConverter() const noexcept { return yConverter != nullptr; }

    /** Guards the lookup array. */
    SpinReadWriteLock& getLock() const noexcept { return lock; }

private:
    juce::Array<GraphPoint> graphPoints;
    mutable SpinReadWriteLock lock;
    ValueTextConverter xConverter, yConverter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Table)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Table)
};

//==============================================================================
/** A table of 128 entries, one per 7-bit MIDI value. Rendered on construction. */
class MidiTable : public Table
{
public:
    static constexpr int tableSize = 128;

    MidiTable();
    ~MidiTable() override;

    int getTableSize() const noexcept override { return tableSize; }
    const float* getReadPointer() const noexcept override { return data; }
    float* getWritePointer() noexcept override { return data; }

private:
    float data[tableSize] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTable)
};

//==============================================================================
/** A table of 512 entries read with linear interpolation. Rendered on construction. */
class SampleLookupTable : public Table
{
public:
    static constexpr int tableSize = 512;

    SampleLookupTable();
    ~SampleLookupTable() override;

    int getTableSize() const noexcept override { return tableSize; }
    const float* getReadPointer() const noexcept override { return data; }
    float* getWritePointer() noexcept override { return data; }

    /** The value at a fractional entry index: 511 or more gives the last entry,
        0 or less (or not a number) the first; in between the two neighbouring
        entries are mixed linearly. Takes the read lock. Any thread. */
    float getInterpolatedValue (double index) const noexcept;

    /** Makes read positions count in samples of a curve that lasts the given
        length: every position is scaled by 512 / length (a length of 0 reads the
        first entry everywhere). Message or scripting thread; read by the next block. */
    void setLengthInSamples (double length) noexcept;

    double getSampleIndexFactor() const noexcept { return sampleIndexFactor.load(); }
    int getLengthInSamples() const noexcept { return lengthInSamples.load(); }

private:
    float data[tableSize] = {};
    std::atomic<double> sampleIndexFactor { 1.0 };
    std::atomic<int> lengthInSamples { -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleLookupTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLookupTable)
};

//==============================================================================
/** 128 entries that are edited and stored directly, not rendered from points.
    All 1.0 after construction. */
class DiscreteTable : public Table
{
public:
    static constexpr int tableSize = 128;

    DiscreteTable();
    ~DiscreteTable() override;

    int getTableSize() const noexcept override { return tableSize; }
    const float* getReadPointer() const noexcept override { return data; }
    float* getWritePointer() noexcept override { return data; }

    /** The 128 entries as Base64 of little-endian floats. */
    juce::String exportData() const override;

    /** Copies the decoded values (at most 128, limited to 0..1, not-a-number
        as 0) over the first entries; the others keep their values. Text that
        decodes to nothing changes nothing. */
    void restoreData (const juce::String& savedData) override;

private:
    float data[tableSize];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiscreteTable)
};

} // namespace orva
