#pragma once

#include "engine/scripting/interpreter/ApiClass.h"

namespace orva
{
class Processor;
}

namespace orva::ScriptingApi
{

/** "ModuleIds": one string constant per type of module that the chains of a
    synth can hold, named and valued by the type identifier, sorted by text.
    The list is taken once, at construction; later changes of the synth
    don't change it. Build it on the thread that may walk the synth's
    children (the one that builds the interpreter). */
class ModuleIds : public ApiClass
{
public:
    explicit ModuleIds (Processor* ownerSynth);
    ~ModuleIds() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The allowed types of every chain among the synth's children, in child
        order, each once, sorted by text. */
    static juce::StringArray collectTypes (const Processor* synth);

    Processor* getSynth() const noexcept { return synth; }

private:
    ModuleIds (Processor* ownerSynth, const juce::StringArray& types);

    Processor* const synth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleIds)
};

} // namespace orva::ScriptingApi
