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
    juce::String valueText() const override { return juce::String (data->getNumSliders()); }
    juce::String displayName() const override { return "SliderPackData"; }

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

    juce::Identifier objectTypeId() const override { return "TableData"; }
    juce::String valueText() const override { return "Table"; }
    juce::String displayName() const override { return "Table"; }

    Table& getTable() noexcept { return *table; }

private:
    std::unique_ptr<SampleLookupTable> table;
};

} // namespace ScriptingObjects
} // namespace orva
