/*
 * Samples curves given as point lists into float arrays and stores them as text. setGraphPoints
 * only swaps the list; fillLookUpTable then sorts it, draws it with createPath and samples that
 * path, so an edit reaches getEntry only after a fill. exportData stores the points, and
 * restoreData decodes them and refills, whereas DiscreteTable stores its samples directly. Sample
 * reads take the read lock, and fills hold the write lock just for the final copy.
 */
#include "tools/Table.h"

#include "tools/VariantBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orva
{

namespace
{

float limitToUnitRange (float value) noexcept
{
    // The sanitizer runs before the clamp, because a NaN fails both comparisons of jlimit and
    // would come out unchanged.
    FloatSanitizers::sanitizeFloatNumber (value);
    return juce::jlimit (0.0f, 1.0f, value);
}

Table::GraphPoint limitToUnitRange (const Table::GraphPoint& p) noexcept
{
    return { limitToUnitRange (p.x), limitToUnitRange (p.y), limitToUnitRange (p.curve) };
}

juce::String encodeFloats (const float* data, int numFloats)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < numFloats; ++i)
        out.writeFloat (data[i]);

    return out.getMemoryBlock().toBase64Encoding();
}

// The index counts floats, not bytes, and isn't checked here: callers derive it from the block's
// size.
float readFloat (const juce::MemoryBlock& block, size_t index) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + index * sizeof (float));
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

} // namespace

// Accepts only text whose declared byte count is backed by enough characters, since the
// framework's decoder sizes its block from that count. On a refusal the result stays empty, which
// the callers here test instead of the return value.
bool decodeStoredBase64 (const juce::String& text, juce::MemoryBlock& result)
{
    result.reset();

    const auto dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 10)
        return false;

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto numBytes = countText.getLargeIntValue();

    // Each character the framework's decoder reads carries 6 bits.
    juce::int64 numCharacters = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty();)
    {
        const auto c = (int) p.getAndAdvance();
        numCharacters += (c >= '+' && c <= 'z') ? 1 : 0;
    }

    // Example: 4 bytes need 32 bits, so 6 characters (36 bits) pass and 5 (30 bits) are refused.
    if (numBytes > std::numeric_limits<int>::max() || numBytes * 8 > numCharacters * 6)
        return false;

    return result.fromBase64Encoding (text);
}

//==============================================================================
juce::String Table::getDefaultTextValue (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

// Sets only the default diagonal; the samples aren't computed here, so MidiTable and
// SampleLookupTable call fillLookUpTable in their own constructors.
Table::Table()
    : xConverter (getDefaultTextValue),
      yConverter (getDefaultTextValue)
{
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });
}

Table::~Table()
{
    masterReference.clear();
}

float Table::getEntry (int index) const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (getLock());
    return getReadPointer()[juce::jlimit (0, getTableSize() - 1, index)];
}

juce::String Table::exportData() const
{
    if (graphPoints.size() == 2)
    {
        const auto& a = graphPoints.getReference (0);
        const auto& b = graphPoints.getReference (1);

        // The first point's curve isn't compared, because createPath bends each segment by the
        // curve of its end point and never uses that of the first.
        if (a.x == 0.0f && a.y == 0.0f && b.x == 1.0f && b.y == 1.0f && b.curve == 0.5f)
            return {};
    }

    juce::Array<float> values;

    for (const auto& p : graphPoints)
    {
        values.add (p.x);
        values.add (p.y);
        values.add (p.curve);
    }

    return encodeFloats (values.getRawDataPointer(), values.size());
}

void Table::restoreData (const juce::String& savedData)
{
    if (savedData.isEmpty())
    {
        resetToDefault();
        return;
    }

    // Three floats a point; the declared size is checked before decoding.
    constexpr auto maxBytes = (juce::int64) maxStoredPoints * 3 * (juce::int64) sizeof (float);
    const auto dot = savedData.indexOfChar ('.');

    if (savedData.length() > 11 + (int) ((maxBytes * 8 + 5) / 6)
        || (dot > 0 && savedData.substring (0, dot).containsOnly ("0123456789") && savedData.substring (0, dot).getLargeIntValue() > maxBytes))
        return;

    juce::MemoryBlock block;
    decodeStoredBase64 (savedData, block);

    const auto numPoints = (int) (block.getSize() / (3 * sizeof (float)));

    if (numPoints == 0)
        return;

    juce::Array<GraphPoint> points;
    points.ensureStorageAllocated (numPoints);

    for (int i = 0; i < numPoints; ++i)
    {
        const auto index = (size_t) i * 3;
        points.add ({ readFloat (block, index), readFloat (block, index + 1), readFloat (block, index + 2) });
    }

    setGraphPoints (points, -1);
    fillLookUpTable();
}

// Copies and clamps the first count points; a negative or too large count means all of them. The
// new list is complete before the swap, so passing graphPoints itself works. The order of the
// points is left as given.
void Table::setGraphPoints (const juce::Array<GraphPoint>& newPoints, int count)
{
    if (count < 0 || count > newPoints.size())
        count = newPoints.size();

    juce::Array<GraphPoint> points;
    points.ensureStorageAllocated (count);

    for (int i = 0; i < count; ++i)
        points.add (limitToUnitRange (newPoints.getReference (i)));

    graphPoints.swapWith (points);
}

void Table::resetToDefault()
{
    graphPoints.clearQuick();
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });
    fillLookUpTable();
}

// Draws the curve as a closed area with y pointing down, so a value of 0.25 lies at 0.75. Expects
// the points in rising x order.
void Table::createPath (juce::Path& path) const
{
    path.clear();
    // The outline reaches slightly past the unit square, so positions on its border can count as
    // inside, and a vertical test line ending at 1.0 stops short of the bottom edge.
    path.startNewSubPath (-0.00000001f, 1.0000001f);

    if (! graphPoints.isEmpty())
    {
        path.lineTo (0.0f, 1.0f - graphPoints.getReference (0).y);

        for (int i = 1; i < graphPoints.size(); ++i)
        {
            const auto& q = graphPoints.getReference (i - 1);
            const auto& p = graphPoints.getReference (i);

            if (p.curve == 0.5f)
            {
                path.lineTo (p.x, 1.0f - p.y);
            }
            else
            {
                // The control point slides between two corners. From (0, 0) to (1, 1), a curve of
                // 1 puts it at x = 0 with value 1, a bulge upwards, and 0 puts it at x = 1 with
                // value 0, a sag. 0.5 is the midpoint, hence the plain line above.
                const auto c = p.curve;
                path.quadraticTo (q.x * c + p.x * (1.0f - c),
                                  (1.0f - q.y) * (1.0f - c) + (1.0f - p.y) * c,
                                  p.x, 1.0f - p.y);
            }
        }
    }

    path.lineTo (1.0000001f, 0.0000001f);
    path.lineTo (1.0000001f, 1.0000001f);
    path.closeSubPath();
}

// The path is scaled to numEntries but sampled at 0 to numEntries - 1, so entry i holds the value
// at i / numEntries: with 128 entries the last is taken at 127/128.
void Table::fillLookUpTable()
{
    const auto numEntries = getTableSize();

    // Stable: points that share an x keep their order, so a stored table
    // restores to the same curve.
    if (graphPoints.size() > 1)
        std::stable_sort (graphPoints.begin(), graphPoints.end(),
                   [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });

    juce::Path path;
    createPath (path);
    path.applyTransform (juce::AffineTransform::scale ((float) numEntries, 1.0f));

    juce::HeapBlock<float> entries ((size_t) numEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto x = (float) i;
        const juce::Line<float> vertical (x, 0.0f, x, 1.0f);

        const auto topInside = path.contains (x, 0.0f, 1.0f);
        const auto bottomInside = path.contains (x, 1.0f, 1.0f);

        auto value = 1.0f;

        if (! topInside && bottomInside)
        {
            juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.36f);

            while (it.next())
            {
                juce::Point<float> crossing;

                if (vertical.intersects ({ it.x1, it.y1, it.x2, it.y2 }, crossing))
                    value = 1.0f - crossing.y;
            }
        }

        entries[i] = value;
    }

    // Only the copy is locked, so readers wait for a short time rather than for the path work.
    const SpinReadWriteLock::ScopedWriteLock sl (lock);
    std::copy (entries.get(), entries.get() + numEntries, getWritePointer());
}

void Table::setXTextConverter (ValueTextConverter converter)
{
    xConverter = std::move (converter);
}

void Table::setYTextConverter (ValueTextConverter converter)
{
    yConverter = std::move (converter);
}

juce::String Table::getXValueText (float x) const
{
    return xConverter != nullptr ? xConverter (x) : getDefaultTextValue (x);
}

juce::String Table::getYValueText (float y) const
{
    return yConverter != nullptr ? yConverter (y) : getDefaultTextValue (y);
}

//==============================================================================
MidiTable::MidiTable()
{
    fillLookUpTable();
}

MidiTable::~MidiTable() = default;

//==============================================================================
SampleLookupTable::SampleLookupTable()
{
    fillLookUpTable();
}

SampleLookupTable::~SampleLookupTable()
{
    masterReference.clear();
}

// Scales a position in samples to table entries and blends two neighbours: a scaled 2.25 gives
// 0.75 of entry 2 plus 0.25 of entry 3.
float SampleLookupTable::getInterpolatedValue (double index) const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (getLock(), true);

    index *= sampleIndexFactor.load (std::memory_order_relaxed);

    // Written as a negation so that NaN also lands on the first entry instead of reaching the int
    // cast.
    if (! (index > 0.0))
        return data[0];

    // Keeps i + 1 within the array below.
    if (index >= (double) (tableSize - 1))
        return data[tableSize - 1];

    const auto i = (int) index;
    const auto alpha = (float) (index - (double) i);

    return data[i] * (1.0f - alpha) + data[i + 1] * alpha;
}

void SampleLookupTable::setLengthInSamples (double length) noexcept
{
    // The fraction is dropped, so 0.5 counts as length 0; the factor 0 then makes lookups return
    // the first entry and avoids a division by zero.
    const auto l = (int) length;
    lengthInSamples.store (l);
    sampleIndexFactor.store (l == 0 ? 0.0 : (double) tableSize / (double) l);
}

//==============================================================================
DiscreteTable::DiscreteTable()
{
    std::fill (data, data + tableSize, 1.0f);
}

DiscreteTable::~DiscreteTable() = default;

juce::String DiscreteTable::exportData() const
{
    float copy[tableSize];

    {
        const SpinReadWriteLock::ScopedReadLock sl (getLock());
        std::copy (data, data + tableSize, copy);
    }

    return encodeFloats (copy, tableSize);
}

// Values beyond the table size are ignored, and with fewer values the remaining entries keep what
// they held. Text that yields no float changes nothing.
void DiscreteTable::restoreData (const juce::String& savedData)
{
    juce::MemoryBlock block;
    decodeStoredBase64 (savedData, block);

    const auto numValues = (int) juce::jmin ((size_t) tableSize, block.getSize() / sizeof (float));

    if (numValues == 0)
        return;

    float values[tableSize];

    for (int i = 0; i < numValues; ++i)
        values[i] = limitToUnitRange (readFloat (block, (size_t) i));

    const SpinReadWriteLock::ScopedWriteLock sl (getLock());
    std::copy (values, values + numValues, data);
}

} // namespace orva
