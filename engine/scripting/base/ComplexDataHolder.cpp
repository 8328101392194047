// The tables, slider packs and audio files of a script processor.

#include "engine/scripting/base/ComplexDataHolder.h"

#include "engine/scripting/api/ApiHelpers.h"

namespace orva
{

ComplexDataHolder::ComplexDataHolder (EngineServices* engine)
    : LookupTableProcessor (engine)
{
}

ComplexDataHolder::~ComplexDataHolder()
{
    audioFiles.clear();
    tables.clear();
    sliderPacks.clear();
}

SliderPackData* ComplexDataHolder::getSliderPackData (int index)
{
    // The array gives null for an index out of range as well as for an empty slot, so one test
    // covers both.
    auto* s = sliderPacks[index].get();
    return s != nullptr ? &s->getSliderPackData() : nullptr;
}

const SliderPackData* ComplexDataHolder::getSliderPackData (int index) const
{
    auto* s = sliderPacks[index].get();
    return s != nullptr ? &s->getSliderPackData() : nullptr;
}

Table* ComplexDataHolder::getTable (int index) const
{
    auto* t = tables[index].get();
    return t != nullptr ? &t->getTable() : nullptr;
}

template <class T>
T* ComplexDataHolder::getOrCreate (juce::ReferenceCountedArray<T>& list, int index)
{
    // Checked before the list grows, so a huge index from a script cannot make the loop below fill
    // memory.
    if (! juce::isPositiveAndBelow (index, maxObjects))
        return nullptr;

    if (auto* existing = list[index].get())
        return existing;

    // Asking an empty list for index 3 adds four empty slots and then fills the last one. The
    // list's size is then 4, although one object exists.
    while (list.size() <= index)
        list.add (nullptr);

    list.set (index, new T (getComplexDataOwner()));
    return list[index].get();
}

ComplexDataHolder::SliderPack* ComplexDataHolder::getOrCreateSliderPack (int index) { return getOrCreate (sliderPacks, index); }
ComplexDataHolder::TableData* ComplexDataHolder::getOrCreateTable (int index) { return getOrCreate (tables, index); }
ComplexDataHolder::AudioFile* ComplexDataHolder::getOrCreateAudioFile (int index) { return getOrCreate (audioFiles, index); }

// The sizes include empty slots. If only index 3 was ever asked for, 4 is stored, and restoring
// makes objects for 0 to 3.
void ComplexDataHolder::saveComplexDataTypeAmounts (juce::ValueTree& v) const
{
    if (sliderPacks.size() != 0)
        v.setProperty ("NumSliderPacks", sliderPacks.size(), nullptr);

    if (tables.size() != 0)
        v.setProperty ("NumTables", tables.size(), nullptr);

    if (audioFiles.size() != 0)
        v.setProperty ("NumAudioFiles", audioFiles.size(), nullptr);
}

void ComplexDataHolder::restoreComplexDataTypeAmounts (const juce::ValueTree& v)
{
    auto fill = [&] (const char* key, auto& list)
    {
        // A missing property counts as 0, which matches the zero counts that are not saved. A
        // negative count skips the loop.
        const int count = juce::jmin (ApiHelpers::toInt (v.getProperty (key, 0)), (int) maxObjects);

        for (int i = 0; i < count; ++i)
            getOrCreate (list, i);
    };

    fill ("NumSliderPacks", sliderPacks);
    fill ("NumTables", tables);
    fill ("NumAudioFiles", audioFiles);
}

} // namespace orva
