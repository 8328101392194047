// Fuzz target for the stored text of curve tables: the data is restored into
// every kind of table, whose entries must stay within 0..1 and whose stored
// form must survive a round trip.

#include "engine/core/data/Table.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

void checkEntries (const orva::Table& t)
{
    for (int i = 0; i < t.getTableSize(); ++i)
    {
        const auto v = t.getReadPointer()[i];
        check (v >= 0.0f && v <= 1.0f);
    }
}

template <typename TableType>
void restoreAndCheck (const juce::String& text)
{
    TableType t;
    t.restoreData (text);
    checkEntries (t);

    for (const auto& p : t.getGraphPoints())
        check (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f && p.curve >= 0.0f && p.curve <= 1.0f);

    const auto stored = t.exportData();

    TableType copy;
    copy.restoreData (stored);
    check (copy.exportData() == stored);

    // The first point's curve draws nothing, and the default line is stored
    // as an empty text whatever it is.
    auto points = t.getGraphPoints();

    if (! points.isEmpty() && ! copy.getGraphPoints().isEmpty())
        points.getReference (0).curve = copy.getGraphPoints().getFirst().curve;

    check (copy.getGraphPoints() == points);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto savedData = juce::String::fromUTF8 (text, (int) size);

    juce::MemoryBlock block;

    if (orva::decodeStoredBase64 (savedData, block))
        check ((int) block.getSize() <= savedData.length());

    restoreAndCheck<orva::MidiTable> (savedData);
    restoreAndCheck<orva::SampleLookupTable> (savedData);

    orva::SampleLookupTable lookup;
    lookup.restoreData (savedData);

    for (const auto index : { -1.0, 0.0, 0.5, 100.25, 510.75, 511.0, 1.0e6 })
    {
        const auto v = lookup.getInterpolatedValue (index);
        check (v >= 0.0f && v <= 1.0f);
    }

    orva::DiscreteTable discrete;
    discrete.restoreData (savedData);
    checkEntries (discrete);

    orva::DiscreteTable discreteCopy;
    discreteCopy.restoreData (discrete.exportData());

    for (int i = 0; i < discrete.getTableSize(); ++i)
        check (discreteCopy.getReadPointer()[i] == discrete.getReadPointer()[i]);

    return 0;
}
