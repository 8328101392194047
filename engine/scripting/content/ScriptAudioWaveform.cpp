// The waveform of an audio file on a scripted interface.

#include "engine/scripting/content/ScriptAudioWaveform.h"

#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/ModuleLists.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"
#include "engine/scripting/base/ComplexDataHolder.h"

namespace orva::ScriptingApi
{

// Connects a waveform display to a module of the engine and keeps neither the file name nor the
// range itself. The base resolves "processorId" to a module; getAudioProcessor() and getSampler()
// cast that module anew on each call, so they follow a new connection at once. Only the script
// audio file is held here, picked when "sampleIndex" is set. exportAsValueTree() and
// restoreFromValueTree() read and write the connected module, so it has to be connected before a
// restore.
ScriptAudioWaveform::ScriptAudioWaveform (ProcessorWithScriptingContent* owner, Content& content,
                                          const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, content, componentName)
{
    // The ids are added in the order of the Properties enum, because getIdFor() finds an id by its
    // position in the list. setDefaultValue() ignores an index that has no id yet, so the defaults
    // follow the ids.
    addPropertyId ("itemColour3", ColourEditor);
    addPropertyId ("opaque", ToggleEditor);
    addPropertyId ("showLines", ToggleEditor);
    addPropertyId ("showFileName", ToggleEditor);
    addPropertyId ("sampleIndex");

    setDefaultValue (X, x);
    setDefaultValue (Y, y);
    setDefaultValue (Width, 200);
    setDefaultValue (Height, 100);
    setDefaultValue (BgColour, (juce::int64) 0xff555555);
    setDefaultValue (ItemColour, (juce::int64) 0xa2181818);
    setDefaultValue (ItemColour2, (juce::int64) 0xffcccccc);
    setDefaultValue (ItemColour3, (juce::int64) 0x22ffffff);
    setDefaultValue (Opaque, true);
    setDefaultValue (ShowLines, false);
    setDefaultValue (ShowFileName, true);
    setDefaultValue (SampleIndex, -1);

    handleDefaultDeactivatedProperties();
}

ScriptAudioWaveform::~ScriptAudioWaveform() = default;

AudioSampleProcessor* ScriptAudioWaveform::getAudioProcessor() const noexcept
{
    return dynamic_cast<AudioSampleProcessor*> (getConnectedProcessor());
}

ModulatorSampler* ScriptAudioWaveform::getSampler() const noexcept
{
    return dynamic_cast<ModulatorSampler*> (getConnectedProcessor());
}

juce::StringArray ScriptAudioWaveform::getOptionsFor (const juce::Identifier& id)
{
    if (id != getIdFor (ProcessorId))
        return ScriptComponent::getOptionsFor (id);

    juce::StringArray ids;

    if (auto* mp = dynamic_cast<MidiProcessor*> (getProcessor()))
    {
        Processor* synth = mp->getOwnerSynth();

        // A module added to a chain by hand hasn't been told its synth.
        if (synth == nullptr)
            synth = mp->findParentProcessor (true);

        if (synth != nullptr)
        {
            ids.addArray (ModuleLists::getIdsOfAudioSampleProcessors (synth));
            ids.addArray (ModuleLists::getIdsOfSamplers (synth));
            ids.addArray (ModuleLists::getIdsOfDataHoldingScriptModules (synth));
        }
    }

    return ids;
}

void ScriptAudioWaveform::resetValueToDefault()
{
    if (auto* asp = getAudioProcessor())
        asp->setLoadedFile ({});
}

void ScriptAudioWaveform::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                                    juce::NotificationType notify)
{
    // Leaves before the base is reached, so no parameter gets connected, not even by the base's
    // own call that empties "parameterId" when "processorId" is cleared.
    if (id == getIdFor (ParameterId))
        return;

    if (id == getIdFor (SampleIndex))
    {
        // The module must be connected by now. setPropertiesFromJSON() sees to that, as
        // "processorId" is a base property and so comes before "sampleIndex" in the id list.
        if (auto* holder = dynamic_cast<ComplexDataHolder*> (getConnectedProcessor()))
        {
            const auto index = ApiHelpers::toInt (newValue);

            // With two slots, index 1 picks the second, -1 lets go of the file and 5 keeps the
            // current one. The base call below stores the number in all three cases.
            if (index < holder->getNumAudioFiles())
                audioFile = index < 0 ? nullptr : holder->getOrCreateAudioFile (index);
        }
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue, notify);
}

void ScriptAudioWaveform::handleDefaultDeactivatedProperties()
{
    // This list replaces the base's.
    for (int index : { (int) Text, (int) Min, (int) Max, (int) DefaultValue, (int) MacroControl,
                       (int) PluginParameterName, (int) IsMetaParameter, (int) LinkedTo, (int) UseUndoManager })
        deactivatedProperties.addIfNotAlreadyThere (getIdFor (index));

    // The base constructor has already hidden this id, so leaving it out of the list above would
    // not be enough to show it.
    deactivatedProperties.removeAllInstancesOf (getIdFor (IsPluginParameter));
}

juce::ValueTree ScriptAudioWaveform::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    if (auto* asp = getAudioProcessor())
    {
        const auto range = asp->getRange();
        v.setProperty ("rangeStart", range.getStart(), nullptr);
        v.setProperty ("rangeEnd", range.getEnd(), nullptr);
        v.setProperty ("fileName", asp->getFileName(), nullptr);
    }

    return v;
}

void ScriptAudioWaveform::restoreFromValueTree (const juce::ValueTree& v)
{
    // An element without an id changes nothing; the loaded file and its range stay.
    if (v.getProperty ("id").toString().isEmpty())
        return;

    const auto fileName = v.getProperty ("fileName").toString();

    if (auto* asp = getAudioProcessor())
    {
        asp->setLoadedFile (fileName);

        // A stored start of 1000 with an end of 400 gives the range 1000 to 1000 and true as the
        // second argument; a tree without both gives 0 to 0 and false.
        const auto rangeStart = ApiHelpers::toInt (v.getProperty ("rangeStart", 0));
        const auto rangeEnd = ApiHelpers::toInt (v.getProperty ("rangeEnd", 0));

        // A stored end below the start is an empty range at the start; equal
        // ends (a tree without a range among them) keep the range of the load.
        asp->setRange ({ rangeStart, juce::jmax (rangeStart, rangeEnd) }, rangeEnd < rangeStart);

        triggerAsyncUpdate();
    }
}

} // namespace orva::ScriptingApi
