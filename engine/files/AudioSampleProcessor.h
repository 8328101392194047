#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/files/Pool.h"

namespace orva
{

class MainController;
class Processor;

/** Mix-in of modules that play an audio file: loads it from the audio-file
    pool by reference, keeps a sample range and loop points, and stores the
    file and the range in the module state.

    Loading, range changes and state run on the message thread or the
    sample-loading thread; they take the owner's file lock (getFileLock()),
    which the owner's readers of the buffer take as well.
*/
class AudioSampleProcessor : public PoolBase::Listener
{
public:
    /** The owner is the module that derives from this mix-in. */
    explicit AudioSampleProcessor (Processor* owner);

    /** Stops listening to the pool and releases the buffer. */
    ~AudioSampleProcessor() override;

    /** Does nothing. */
    void entryChanged (PoolReference) override {}

    /** Loads the file again when it is the loaded one. */
    void entryReloaded (PoolReference ref) override;

    /** The audio-file pool the modules of a main controller load from: the
        one of its project file handler's pool collection, which also holds the
        product's embedded audio files. Null without a project handler and while
        the controller is being deleted. Any thread but the audio thread. */
    static AudioSampleBufferPool* getAudioFilePool (MainController* mc);

    /** Called after the range changed (under the file lock). */
    virtual void rangeUpdated() {}

    /** Called after the loop switch or the loop range changed (under the file lock). */
    virtual void loopRangeUpdated() {}

    /** Called after a file was loaded or unloaded (under the file lock). */
    virtual void newBufferLoaded() {}

    /** The lock that guards the loaded buffer. */
    virtual juce::CriticalSection& getFileLock() const = 0;

    //==============================================================================
    /** Loads the file of the reference text, or unloads for an empty, invalid
        or missing reference. The same reference again does nothing. */
    void setLoadedFile (const juce::String& reference);

    /** Sets the played range, limited to the loaded buffer; a range whose ends
        are equal is ignored unless keepEmpty is set (a stored empty range). */
    void setRange (juce::Range<int> newRange, bool keepEmpty = false);

    /** Samples of the loaded buffer; 0 without one. */
    int getTotalLength() const;

    juce::Range<int> getRange() const;
    int getRangeLength() const;
    juce::Range<int> getLoopRange() const;
    bool isLoopEnabled() const;

    /** Turns the loop on or off; turned on over an empty loop range, the loop
        becomes the sample range. */
    void setLoopEnabled (bool shouldLoop);

    /** Sets the loop range, limited to the loaded buffer. */
    void setLoopRange (juce::Range<int> newLoopRange);

    /** The file's sample rate; -1 without a file. */
    double getSampleRateOfLoadedFile() const;

    /** The reference text of the loaded file; empty without one. */
    juce::String getFileName() const;

    /** The loaded buffer or nullptr; read it under getFileLock(). */
    const juce::AudioBuffer<float>* getBuffer() const noexcept;

    /** Writes "FileName", "min", "max", "loopStart" and "loopEnd" into the owner's tree. */
    void exportAsValueTree (juce::ValueTree& v) const;

    /** Loads "FileName", then sets the range ("min", the larger of "min" and "max"). */
    void restoreFromValueTree (const juce::ValueTree& v);

protected:
    /** The pool handle of the loaded file (empty without one); read it under getFileLock(). */
    const AudioSampleBufferPool::ItemPtr& getLoadedItem() const noexcept { return loadedFile; }

private:
    void unload();
    void applyLoopMetadata (const juce::var& metadata);
    void stopListening();

    Processor* const owner;
    MainController* const mainController;

    AudioSampleBufferPool::ItemPtr loadedFile;
    juce::Range<int> sampleRange;
    int rangeLength = 0;
    juce::Range<int> loopRange;
    double sampleRate = -1.0;
    bool loopEnabled = false;
    juce::WeakReference<PoolBase> audioPool;

    JUCE_DECLARE_NON_COPYABLE (AudioSampleProcessor)
};

} // namespace orva
