/*
 * Turns a list of graph points into a table of evenly spaced entries and stores tables as Base64
 * text. The points become a closed outline, the outline is flattened into line segments, and each
 * entry is the height at which a vertical line crosses it. Changing the points does not change the
 * entries: setGraphPoints() must be followed by fillLookUpTable(), which sorts, renders outside
 * the lock and copies under it. DiscreteTable stores and restores its values directly, without
 * points.
 */
#include "engine/core/data/Table.h"

#include "engine/core/data/VariantBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace orva
{

namespace
{

/** The path's outline as the framework's flattening iterator gives it. */
std::vector<juce::Line<float>> flatten (const juce::Path& path, float tolerance)
{
    std::vector<juce::Line<float>> lines;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), tolerance);

    while (it.next())
        lines.emplace_back (it.x1, it.y1, it.x2, it.y2);

    return lines;
}

/** path.contains (i, y, 1.0f) for every i from 0 to numEntries - 1, given
    the path flattened with a tolerance of 1: the crossings of the row are
    sorted once and counted as i moves right (the same tests and arithmetic
    as the framework's). */
std::vector<bool> insideAlongRow (const juce::Path& path, const std::vector<juce::Line<float>>& outline, float y,
                                  int numEntries)
{
    std::vector<bool> inside ((size_t) numEntries, false);

    auto xMin = std::numeric_limits<float>::max(), xMax = std::numeric_limits<float>::lowest();
    auto yMin = xMin, yMax = xMax;
    const auto extend = [&] (float px, float py) {
        xMin = juce::jmin (xMin, px);
        xMax = juce::jmax (xMax, px);
        yMin = juce::jmin (yMin, py);
        yMax = juce::jmax (yMax, py);
    };

    for (juce::Path::Iterator it (path); it.next();)
    {
        using Type = juce::Path::Iterator::PathElementType;

        if (it.elementType == Type::closePath)
            continue;

        extend (it.x1, it.y1);

        if (it.elementType == Type::quadraticTo || it.elementType == Type::cubicTo)
            extend (it.x2, it.y2);

        if (it.elementType == Type::cubicTo)
            extend (it.x3, it.y3);
    }

    // A row on the edge of the box counts as outside. Points limited to 0..1 give no y below 0, so
    // row 0 always ends here, whereas row 1 passes because the outline reaches slightly beyond it.
    if (y <= yMin || y >= yMax)
        return inside;

    std::vector<std::pair<float, bool>> crossings; // x, upwards

    for (const auto& l : outline)
    {
        const auto x1 = l.getStartX(), y1 = l.getStartY(), x2 = l.getEndX(), y2 = l.getEndY();

        // One end is inclusive and the other exclusive, so a corner exactly on the row counts
        // once: for y = 1, the segment from 0 to 1 fails and the one from 1 to 2 passes.
        // Horizontal segments never pass, which keeps the division below from dividing by zero.
        if ((y1 <= y && y2 > y) || (y2 <= y && y1 > y))
        {
            const auto crossingX = x1 + (x2 - x1) * (y - y1) / (y2 - y1);

            if (! std::isnan (crossingX)) // never left of an index
                crossings.emplace_back (crossingX, y1 < y2);
        }
    }

    std::sort (crossings.begin(), crossings.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    const bool nonZero = path.isUsingNonZeroWinding();
    size_t next = 0;
    int positive = 0, negative = 0;

    for (int i = 0; i < numEntries; ++i)
    {
        const auto x = (float) i;

        while (next < crossings.size() && crossings[next].first <= x)
            ++(crossings[next++].second ? positive : negative);

        // Two crossings in the same direction leave counts of 2 and 0: inside under non-zero
        // winding, outside under the even-odd rule. One each way is outside under both.
        if (x > xMin && x < xMax)
            inside[(size_t) i] = nonZero ? negative != positive : ((negative + positive) & 1) != 0;
    }

    return inside;
}

float limitToUnitRange (float value) noexcept
{
    // Must come first: NaN passes through jlimit() because its comparisons are false.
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

float readFloat (const juce::MemoryBlock& block, size_t index) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + index * sizeof (float));
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** The closed curve outline of the points (see Table::createPath()). */
void createCurvePath (const juce::Array<Table::GraphPoint>& graphPoints, juce::Path& path)
{
    path.clear();
    // The outline goes a hair beyond the unit square on the left, right and bottom.
    // insideAlongRow() rejects anything on the edge of its box, so without the margin index 0 and
    // the whole bottom row would count as outside, and those entries would stay 1.
    path.startNewSubPath (-0.00000001f, 1.0000001f);

    if (! graphPoints.isEmpty())
    {
        // Path y runs downwards, hence 1 - y. The first point is drawn at x = 0 whatever its own
        // x.
        path.lineTo (0.0f, 1.0f - graphPoints.getReference (0).y);

        for (int i = 1; i < graphPoints.size(); ++i)
        {
            const auto& q = graphPoints.getReference (i - 1);
            const auto& p = graphPoints.getReference (i);

            // At 0.5 the control point would sit midway between the two points, which is the same
            // straight line.
            if (p.curve == 0.5f)
            {
                path.lineTo (p.x, 1.0f - p.y);
            }
            else
            {
                const auto c = p.curve;
                // From (0, 0) to (1, 1) with c = 0.8 the control point is x = 0.2 and path y =
                // 0.2, a height of 0.8, so the curve bulges upwards; below 0.5 it sags.
                path.quadraticTo (q.x * c + p.x * (1.0f - c),
                                  (1.0f - q.y) * (1.0f - c) + (1.0f - p.y) * c,
                                  p.x, 1.0f - p.y);
            }
        }
    }

    // Behind a last point with x below 1 the curve runs straight to the top right: after (0.5,
    // 0.2), the entry at three quarters is about 0.6. Without points, only the diagonal remains.
    path.lineTo (1.0000001f, 0.0000001f);
    path.lineTo (1.0000001f, 1.0000001f);
    path.closeSubPath();
}

/** The entries of the curve through the points (sorted by x) in a table of
    numEntries entries. */
void renderCurve (const juce::Array<Table::GraphPoint>& graphPoints, int numEntries, float* entries)
{
    juce::Path path;
    createCurvePath (graphPoints, path);
    // Index i now lies at x = i and the right end at numEntries, one past the last index: the
    // identity in 4 entries gives about 0, 0.25, 0.5 and 0.75.
    path.applyTransform (juce::AffineTransform::scale ((float) numEntries, 1.0f));

    // Each entry is the height where the vertical line at its index crosses
    // the curve's outline (the last crossing along the outline), where the
    // outline holds the line's bottom end and not its top end. The outline
    // is flattened once for the crossings and once for the inside tests, and
    // each index looks only at the segments near it: linear in the entries.
    const auto segments = flatten (path, 0.36f);
    const auto outline = flatten (path, 1.0f);
    const auto insideTop = insideAlongRow (path, outline, 0.0f, numEntries);
    const auto insideBottom = insideAlongRow (path, outline, 1.0f, numEntries);

    // The segments each index may meet, in outline order.
    std::vector<int> firstSegment ((size_t) numEntries + 1, 0);
    // Gives the first and last index, both inclusive; a segment from 2.3 to 4.6 in a table of 10
    // covers 1 to 6. The pair 0, -1 is an empty range. Limiting before the cast keeps the value
    // within int.
    const auto span = [numEntries] (const juce::Line<float>& l) {
        const auto lo = juce::jmin (l.getStartX(), l.getEndX()), hi = juce::jmax (l.getStartX(), l.getEndX());

        if (! std::isfinite (lo) || ! std::isfinite (hi))
            return std::pair<int, int> (0, -1);

        // One index of margin each side: the framework's test may round onto an end.
        const auto last = (float) numEntries;
        const auto from = (int) std::floor (juce::jlimit (0.0f, last, lo)) - 1;
        const auto to = (int) std::ceil (juce::jlimit (-1.0f, last, hi)) + 1;
        return std::pair<int, int> (juce::jmax (0, from), juce::jmin (numEntries - 1, to));
    };

    // Counts go one slot to the right so that the running sum turns them into start positions: 2,
    // 1 and 3 segments become 0, 2, 3, 6.
    for (const auto& l : segments)
    {
        const auto [from, to] = span (l);

        for (int i = from; i <= to; ++i)
            ++firstSegment[(size_t) i + 1];
    }

    for (int i = 0; i < numEntries; ++i)
        firstSegment[(size_t) i + 1] += firstSegment[(size_t) i];

    std::vector<int> nearby ((size_t) firstSegment[(size_t) numEntries]);
    auto fill = firstSegment;

    // Walking the segments in order keeps each index's list in outline order, on which the
    // last-crossing rule below depends.
    for (int s = 0; s < (int) segments.size(); ++s)
    {
        const auto [from, to] = span (segments[(size_t) s]);

        for (int i = from; i <= to; ++i)
            nearby[(size_t) fill[(size_t) i]++] = s;
    }

    for (int i = 0; i < numEntries; ++i)
    {
        const auto x = (float) i;
        const juce::Line<float> vertical (x, 0.0f, x, 1.0f);
        auto value = 1.0f;

        if (! insideTop[(size_t) i] && insideBottom[(size_t) i])
        {
            // No early exit: where the curve jumps at one x, the later crossing replaces the
            // earlier one.
            for (int n = firstSegment[(size_t) i]; n < firstSegment[(size_t) i + 1]; ++n)
            {
                juce::Point<float> crossing;

                if (vertical.intersects (segments[(size_t) nearby[(size_t) n]], crossing))
                    value = 1.0f - crossing.y;
            }
        }

        entries[i] = value;
    }
}

/** The entries the identity line renders into a table of one of the engine's
    two sizes, made once (every table of a size has the same); null for any
    other size. */
const std::vector<float>* findIdentityEntries (int numEntries)
{
    const auto render = [] (int n) {
        juce::Array<Table::GraphPoint> identity;
        identity.add ({ 0.0f, 0.0f, 0.5f });
        identity.add ({ 1.0f, 1.0f, 0.5f });

        std::vector<float> entries ((size_t) n);
        renderCurve (identity, n, entries.data());
        return entries;
    };

    // Both sizes are rendered on the first call, whatever size is asked for; the language makes
    // that initialisation thread-safe. The returned pointer stays valid until the program ends and
    // is not the caller's to free.
    static const auto midi = render (MidiTable::tableSize);
    static const auto lookup = render (SampleLookupTable::tableSize);

    return numEntries == MidiTable::tableSize ? &midi : (numEntries == SampleLookupTable::tableSize ? &lookup : nullptr);
}

} // namespace

bool decodeStoredBase64 (const juce::String& text, juce::MemoryBlock& result)
{
    // Refused text thus leaves an empty block, on which the callers that ignore the result rely.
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

    // The framework allocates the declared size before it decodes, so the text must be long enough
    // to fill it: 12 bytes need 96 bits, which 16 characters supply and 15 do not.
    if (numBytes > std::numeric_limits<int>::max() || numBytes * 8 > numCharacters * 6)
        return false;

    return result.fromBase64Encoding (text);
}

//==============================================================================
juce::String Table::getDefaultTextValue (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

Table::Table()
    : xConverter (getDefaultTextValue),
      yConverter (getDefaultTextValue)
{
    // Only the points are set; MidiTable and SampleLookupTable fill their entries in their own
    // constructors, once their storage exists.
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

        // Default points are stored as empty text, which restoreData() turns back into the
        // default. The first point's curve is not compared because no segment uses it.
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

    // Ten digits and the dot make 11 characters; adding 5 rounds the rest up, so 12 bytes allow
    // 101 / 6 = 16. Oversized text leaves points and entries as they were.
    if (savedData.length() > 11 + (int) ((maxBytes * 8 + 5) / 6)
        || (dot > 0 && savedData.substring (0, dot).containsOnly ("0123456789") && savedData.substring (0, dot).getLargeIntValue() > maxBytes))
        return;

    juce::MemoryBlock block;
    decodeStoredBase64 (savedData, block);

    // Bytes that do not make a whole point are dropped: 40 bytes give 3 points.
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

    // Every table whose stored state holds no points is reset by a restore:
    // the entries are copied, not rendered again.
    if (const auto* identity = findIdentityEntries (getTableSize()))
    {
        const SpinReadWriteLock::ScopedWriteLock sl (lock);
        std::copy (identity->begin(), identity->end(), getWritePointer());
        return;
    }

    fillLookUpTable();
}

void Table::createPath (juce::Path& path) const
{
    createCurvePath (graphPoints, path);
}

void Table::fillLookUpTable()
{
    const auto numEntries = getTableSize();

    // Stable: points that share an x keep their order, so a stored table
    // restores to the same curve.
    if (graphPoints.size() > 1)
        std::stable_sort (graphPoints.begin(), graphPoints.end(),
                   [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });

    // Rendering allocates and takes time, so it fills a temporary and readers are kept out only
    // during the copy.
    juce::HeapBlock<float> entries ((size_t) numEntries);
    renderCurve (graphPoints, numEntries, entries.get());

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
    resetToDefault();
}

MidiTable::~MidiTable() = default;

//==============================================================================
SampleLookupTable::SampleLookupTable()
{
    resetToDefault();
}

SampleLookupTable::~SampleLookupTable()
{
    // Done here as well as in ~Table(), so weak references are null before this class's own
    // members go.
    masterReference.clear();
}

float SampleLookupTable::getInterpolatedValue (double index) const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (getLock(), true);

    // Converts a sample position to a table position: half the length gives tableSize / 2.
    index *= sampleIndexFactor.load (std::memory_order_relaxed);

    // Written as a negation so that NaN also ends here, as does a length of 0, whose factor is 0.
    if (! (index > 0.0))
        return data[0];

    if (index >= (double) (tableSize - 1))
        return data[tableSize - 1];

    const auto i = (int) index;
    const auto alpha = (float) (index - (double) i);

    // Position 2.25 mixes 0.75 of entry 2 with 0.25 of entry 3.
    return data[i] * (1.0f - alpha) + data[i + 1] * alpha;
}

void SampleLookupTable::setLengthInSamples (double length) noexcept
{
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

void DiscreteTable::restoreData (const juce::String& savedData)
{
    juce::MemoryBlock block;
    decodeStoredBase64 (savedData, block);

    // Surplus values are ignored, and with too few the remaining entries keep their old values.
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
