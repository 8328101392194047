#pragma once

#include "engine/core/processors/ProcessorWithData.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"

namespace orva
{

class ProcessorWithScriptingContent;

//==============================================================================
/** The tables, slider packs and audio files a script processor owns, by
    index, so that editors and other modules reach them like those of built-in
    modules. They live as long as the processor: a recompiled script that
    asks for index 0 again gets the same object. */
class ComplexDataHolder : public SliderPackProcessor,
                          public LookupTableProcessor
{
public:
    using SliderPack = ScriptingObjects::ScriptSliderPackData;
    using TableData = ScriptingObjects::ScriptTableData;
    using AudioFile = ScriptingObjects::ScriptAudioFile;

    ~ComplexDataHolder() override;

    SliderPackData* getSliderPackData (int index) override;
    const SliderPackData* getSliderPackData (int index) const override;
    int getNumSliderPacks() const override { return sliderPacks.size(); }

    Table* getTable (int index) const override;
    int getNumTables() const override { return tables.size(); }

    int getNumAudioFiles() const noexcept { return audioFiles.size(); }

    /** The object at the index, made when the slot is empty: at that index
        (empty slots fill the gap below it). Null for a negative index, or an
        index beyond maxObjects. Not the audio thread. */
    SliderPack* getOrCreateSliderPack (int index);
    TableData* getOrCreateTable (int index);
    AudioFile* getOrCreateAudioFile (int index);

    /** "NumSliderPacks", "NumTables", "NumAudioFiles" for the counts that aren't 0. */
    void saveComplexDataTypeAmounts (juce::ValueTree& v) const;

    /** Fills each list up to its stored count (at most maxObjects); objects
        that exist stay. */
    void restoreComplexDataTypeAmounts (const juce::ValueTree& v);

    /** The most objects of one kind a processor holds. */
    static constexpr int maxObjects = 1024;

protected:
    explicit ComplexDataHolder (EngineServices* engine);

    /** The side the objects are made for. */
    virtual ProcessorWithScriptingContent* getComplexDataOwner() const = 0;

private:
    template <class T>
    T* getOrCreate (juce::ReferenceCountedArray<T>& list, int index);

    juce::ReferenceCountedArray<SliderPack> sliderPacks;
    juce::ReferenceCountedArray<TableData> tables;
    juce::ReferenceCountedArray<AudioFile> audioFiles;
};

} // namespace orva
