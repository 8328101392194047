#pragma once

#include "engine/scripting/api/objects/ScriptAudioFile.h"
#include "engine/scripting/content/ScriptComponent.h"

namespace orva
{

class AudioSampleProcessor;
class ModulatorSampler;

namespace ScriptingApi
{

/** The waveform of an audio file on a scripted interface
    ("ScriptAudioWaveform"), with a selectable range. It shows the file of
    the module that "processorId" connects it to: a module that plays an
    audio file, a sampler, or a script module whose audio-file slot
    "sampleIndex" selects.

    The file name and range belong to the connected module; they travel
    with the stored interface through exportAsValueTree() and
    restoreFromValueTree(). Properties change on the thread that runs the
    script or restores the interface; the module's file loading and range
    take the module's own locks.
*/
class ScriptAudioWaveform : public Content::ScriptComponent
{
public:
    enum Properties
    {
        ItemColour3 = numBaseProperties,
        Opaque,
        ShowLines,
        ShowFileName,
        SampleIndex,
        numWaveformProperties
    };

    static juce::Identifier getStaticObjectName() { return "ScriptAudioWaveform"; }

    ScriptAudioWaveform (ProcessorWithScriptingContent* owner, Content& content, const juce::Identifier& name, int x, int y);
    ~ScriptAudioWaveform() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The connected module as a player of one audio file, or null. */
    AudioSampleProcessor* getAudioProcessor() const noexcept;

    /** The connected module as a sampler, or null. */
    ModulatorSampler* getSampler() const noexcept;

    /** The audio-file object "sampleIndex" selected, or null. */
    ScriptingObjects::ScriptAudioFile* getAudioFile() const noexcept { return audioFile.get(); }

    /** For "processorId" of a script module in a MIDI chain: the modules below
        its synth that play an audio file, then the samplers, then the modules
        holding script audio files. Empty for other script modules. */
    juce::StringArray getOptionsFor (const juce::Identifier& id) override;

    /** Unloads the file of a connected audio-file player. */
    void resetValueToDefault() override;

    /** "parameterId" is never stored; "sampleIndex" selects the audio-file
        slot of a connected script module (a negative index clears it, one
        beyond the slots keeps the current one). */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    void handleDefaultDeactivatedProperties() override;

    /** The base's "Control", with "rangeStart", "rangeEnd" and "fileName" of a
        connected audio-file player. */
    juce::ValueTree exportAsValueTree() const override;

    /** Loads "fileName" into a connected audio-file player and sets its range
        ("rangeStart", at least "rangeStart" for "rangeEnd"); the value is
        not restored. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptAudioFile> audioFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptAudioWaveform)
};

} // namespace ScriptingApi
} // namespace orva
