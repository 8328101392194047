#pragma once

#include "scripting/engine/ScriptingObject.h"

namespace orva
{

class ModulatorSampler;
class Processor;

namespace ScriptingApi
{

/** The script's "Sampler" object: access to one sampler module, for its
    round-robin groups, mic positions, sample maps and attributes.

    It holds the sampler by weak reference: made for a synth that is not a
    sampler, or once the sampler is deleted, every method refuses with its
    stated result. Constants name the sound properties by index
    (Sampler.FileName is 1 ... Sampler.Reversed is 22).

    Methods run on the thread of the calling callback. Loading a map and
    purging a mic position go to the sampler's jobs (voices killed, the
    sample loading thread); methods that read files, walk the sounds or
    change the sound collector are refused on the audio thread.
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

private:
    bool isMultiMic() const;
    bool isOnAudioThread() const noexcept;

    juce::WeakReference<Processor> sampler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};

} // namespace ScriptingApi
} // namespace orva
