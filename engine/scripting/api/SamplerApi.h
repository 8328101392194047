#pragma once

#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ModulatorSampler;
class Processor;

namespace ScriptingApi
{

/** The script's "Sampler" object: access to one sampler module, for its
    round-robin groups, mic positions, sample maps and attributes, and for
    its sounds: a selection of its own, sound properties and sound handles.

    It holds the sampler by weak reference: made for a synth that is not a
    sampler, or once the sampler is deleted, every method refuses with its
    stated result. Constants name the sound properties by index
    (Sampler.FileName is 1 ... Sampler.Reversed is 22).

    Methods run on the thread of the calling callback. Loading a map and
    purging a mic position go to the sampler's jobs (voices killed, the
    sample loading thread); methods that read files, walk the sounds or
    change the sound collector are refused on the audio thread, and so is
    every selection and sound-property method (they walk the sounds, write
    their property trees and make handles).
*/
class Sampler : public ConstScriptingObject
{
public:
    /** sampler may be null (the owner is no sampler). */
    Sampler (ProcessorWithScriptingContent* scriptProcessor, ModulatorSampler* sampler);
    ~Sampler() override;

    juce::Identifier objectTypeId() const override { return "Sampler"; }

    bool wasTargetDeleted() const override { return getSampler() == nullptr; }
    bool targetExists() const override { return getSampler() != nullptr; }

    /** The sampler while it lives, else null. */
    ModulatorSampler* getSampler() const noexcept;

    /** The sound property names by index; index 0 is "ID". */
    static const juce::StringArray& getSamplePropertyNames();

    //==============================================================================
    void enableRoundRobin (bool shouldUseRoundRobin);

    /** Refused with round robin on, below 1 and above the group count. */
    void setActiveGroup (int activeGroupIndex);

    /** The group table's entry; -1 outside 0..127, 0 with round robin on. */
    int getRRGroupsForMessage (int noteNumber, int velocity) const;

    void refreshRRMap();
    void setSortByRRGroup (bool shouldSort);
    void setUseStaticMatrix (bool shouldUseStaticMatrix);
    bool isNoteNumberMapped (int noteNumber) const;

    int getNumMicPositions() const;

    /** The name of the position (position 0 outside the range); empty text
        unless the sampler is multi-mic. */
    juce::String getMicPositionName (int channelIndex) const;

    bool isMicPositionPurged (int micIndex) const;
    void purgeMicPosition (const juce::String& micName, bool shouldBePurged);

    /** Loads a map of the project's sample-map pool on the sample loading
        thread (voices killed); an invalid reference changes nothing. */
    void loadSampleMap (const juce::String& fileName);

    juce::String getCurrentSampleMapId() const;

    /** The reference texts of the project's sample-map pool, sorted. */
    juce::var getSampleMapList() const;

    bool clearSampleMap();

    /** Writes nothing and never touches an existing file; always false. */
    bool saveCurrentSampleMap (const juce::String& relativePathWithoutXml);

    int getNumAttributes() const;
    juce::String getAttributeId (int index) const;
    juce::var getAttribute (int index) const;
    void setAttribute (int index, double newValue);

    void refreshInterface();

    //==============================================================================
    // Sound selection and sound properties

    /** Replaces the selection with the sounds whose file name matches the
        regular expression; "add:" adds them, "sub:" removes them. */
    void selectSounds (const juce::String& regex);

    /** The size of the selection; -1 without a sampler. */
    int getNumSelectedSounds() const;

    /** Writes the property (index as the constants) of every selected sound,
        at once or, while the sampler has loading work pending, after it on
        the sample loading thread. Values are limited as the sound handle
        limits them; a number that is no finite value, a value that is no
        number, bool or text, and an index that names no property change
        nothing. */
    void setSoundPropertyForSelection (int propertyIndex, const juce::var& newValue);

    /** The same for every sound of the sampler. */
    void setSoundPropertyForAllSamples (int propertyIndex, const juce::var& newValue);

    /** The property of the sampler's sound at the index; void for an index
        outside the sounds. */
    juce::var getSoundProperty (int propertyIndex, int soundIndex) const;

    /** Writes the property of the selection's sound at the index at once. */
    void setSoundProperty (int soundIndex, int propertyIndex, const juce::var& newValue);

    /** The audio of the selection's sound at the index (one buffer per
        channel of every mic position); void without one. */
    juce::var loadSampleForAnalysis (int soundIndex);

    /** Handles to the sounds the pattern selects in a new selection; the
        script's selection is left as it is. */
    juce::var createSelection (const juce::String& regex);

    /** Handles to the sounds at the indexes of an array, to every sound for
        -1, to one sound for any other integer (a handle around no sound
        for an index outside the sounds); an empty array for anything else. */
    juce::var createSelectionFromIndexes (const juce::var& indexData);

    /** There is no editor selection to read: always void. */
    juce::var createListFromGUISelection() const { return {}; }

    /** Handles to the selected sounds in order. */
    juce::var createListFromScriptSelection();

private:
    /** The identifier and the limited value of a write, or a null identifier
        when the write is refused (reported). */
    juce::Identifier prepareWrite (int propertyIndex, const juce::var& newValue, juce::var& value) const;

    juce::var makeHandle (ModulatorSamplerSound::Ptr sound);

    bool isMultiMic() const;
    bool isOnAudioThread() const noexcept;

    juce::WeakReference<Processor> sampler;
    juce::Array<ModulatorSamplerSound::Ptr> soundSelection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};

} // namespace ScriptingApi
} // namespace orva
