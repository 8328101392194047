#pragma once

#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ModulatorSampler;
class Processor;

namespace ScriptingObjects
{

/** The script's handle to one sound of a sampler ("Sample"): its sample
    properties, its audio (one file or monolith section per microphone
    position), and copies of it in the sample map.

    The handle keeps its sound alive, also after the sound left the sampler;
    made without a sound it refuses every method. The sampler is held weakly
    and used only to duplicate the sound. Property indexes are those of the
    constants (FileName = 1 ... Reversed = 22; 0 is "ID"); any other index
    names no property.

    Methods run on the thread of the calling callback. Everything but get()
    is refused on the audio thread: property writes reach the sample map's
    listeners, and the other methods read or write files or suspend the audio.
*/
class ScriptingSamplerSound : public ConstScriptingObject
{
public:
    /** The number of property identifiers, "ID" to "Reversed". */
    static constexpr int numProperties = 23;

    /** sound may be null (the handle is then invalid); sampler may be null. */
    ScriptingSamplerSound (ProcessorWithScriptingContent* owner, ModulatorSampler* sampler,
                           ModulatorSamplerSound::Ptr sound);
    ~ScriptingSamplerSound() override;

    juce::Identifier objectTypeId() const override { return "Sample"; }

    /** The sound's "FileName"; empty without a sound. */
    juce::String valueText() const override;
    juce::String displayName() const override { return "Sample"; }

    bool wasTargetDeleted() const override { return sound == nullptr; }
    bool targetExists() const override { return sound != nullptr; }

    ModulatorSamplerSound* getSound() const noexcept { return sound.get(); }

    /** The identifier at the index; the empty one outside 0 .. numProperties - 1. */
    static juce::Identifier getPropertyId (int index);

    /** A script's value for a sample property, limited to what the sound
        takes (the sound turns numbers into integers): fixed ranges for keys,
        velocities, gain, pan, tuning and the switches, the int range for
        sample positions. False for a number that is no finite value. */
    static bool limitToPropertyRange (const juce::Identifier& id, juce::var& value);

    //==============================================================================
    /** Sets every property the object names, in its order (undoable). */
    void setFromJSON (const juce::var& object);

    /** The property's value (keys and velocities limited to 0..127); void without a sound. */
    juce::var get (int propertyIndex) const;

    /** Writes the property into the sound's tree (undoable); the sound follows
        it. Numbers are limited to the property's range (keys 0..127, "Volume"
        -100..18 dB, ...); one that is no finite value changes nothing. */
    void set (int propertyIndex, const juce::var& newValue);

    /** Appends a copy of the sound to the sampler's map while the audio is
        suspended, and gives a handle to it. Void when refused: without a
        sampler or sound, on the audio thread (which would have to bring the
        suspension itself), or when the suspension doesn't come in time. */
    juce::var duplicateSample();

    /** One buffer per channel of every microphone position, in order (left,
        then right of a stereo position), each the whole file or section. */
    juce::var loadIntoBufferArray();

    /** Writes the buffers (left and right of each position in order) into
        the positions' files. Every buffer is checked before the first file
        is written, and the files written before a failed write get their
        old content back: true when every file was written, else false and
        no file changed. */
    bool replaceAudioFile (const juce::var& bufferArray);

private:

    /** Writes the value limited to the property's range; a number that is no
        finite value is refused. */
    void setLimitedProperty (const juce::Identifier& id, const juce::var& newValue);

    juce::WeakReference<Processor> sampler;
    ModulatorSamplerSound::Ptr sound;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptingSamplerSound)
};

} // namespace ScriptingObjects
} // namespace orva
