#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "scripting/engine/ScriptingObject.h"
#include "tools/SliderPackData.h"
#include "tools/Table.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** A slider pack that a script processor owns and a script can hold. */
class ScriptSliderPackData : public ConstScriptingObject
{
public:
    explicit ScriptSliderPackData (ProcessorWithScriptingContent* owner);
    ~ScriptSliderPackData() override;

    juce::Identifier objectTypeId() const override { return "SliderPackData"; }
    bool targetExists() const override { return true; }

    SliderPackData& getSliderPackData() noexcept { return *data; }

private:
    std::unique_ptr<SliderPackData> data;
};

/** A curve table that a script processor owns and a script can hold. */
class ScriptTableData : public ConstScriptingObject
{
public:
    explicit ScriptTableData (ProcessorWithScriptingContent* owner);
    ~ScriptTableData() override;

    juce::Identifier objectTypeId() const override { return "Table"; }
    bool targetExists() const override { return true; }

    Table& getTable() noexcept { return *table; }

private:
    std::unique_ptr<SampleLookupTable> table;
};

/** An audio file that a script processor owns and a script can hold: the
    reference of the file it shows and the samples it holds. */
class ScriptAudioFile : public ConstScriptingObject
{
public:
    explicit ScriptAudioFile (ProcessorWithScriptingContent* owner);
    ~ScriptAudioFile() override;

    juce::Identifier objectTypeId() const override { return "AudioFile"; }
    bool targetExists() const override { return true; }

    juce::String reference;
    juce::AudioSampleBuffer buffer;
};

} // namespace ScriptingObjects
} // namespace orva
