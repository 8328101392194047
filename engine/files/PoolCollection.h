#pragma once

#include "engine/files/Pool.h"

namespace orva
{

/** The typed pools of one file handler: audio files, images, sample maps,
    MIDI files, samples and (when expansions were enabled) texts. Created and deleted
    with the handler; the set of pools doesn't change in between.

    The accessors may be called on any thread; the pools follow their own
    rules.
*/
class PoolCollection : public ControlledObject
{
public:
    PoolCollection (MainController* mc, FileHandlerBase* handler);
    ~PoolCollection() override;

    /** The pool of that slot; null for types without a pool. */
    PoolBase* getDataPool (FileHandlerBase::SubDirectories type) const noexcept;

    /** The typed pool of a pooled data type; null when the slot holds none. */
    template <typename DataType>
    SharedPoolBase<DataType>* getPool() const noexcept
    {
        return dynamic_cast<SharedPoolBase<DataType>*> (getDataPool (getSubDirectoryType (DataType())));
    }

    AudioSampleBufferPool* getAudioFilePool() const noexcept { return getPool<juce::AudioBuffer<float>>(); }
    ImagePool* getImagePool() const noexcept { return getPool<juce::Image>(); }
    SampleMapPool* getSampleMapPool() const noexcept { return getPool<juce::ValueTree>(); }
    MidiFilePool* getMidiFilePool() const noexcept { return getPool<SharedFileReference<juce::MidiFile>>(); }

    /** Null unless expansions were enabled when the collection was built. */
    TextPool* getTextPool() const noexcept { return getPool<SharedFileReference<juce::String>>(); }

    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

    /** Hands the collection the pool of the "Samples" slot (the sampler's sound
        pool, built where the sampler is known), which it then owns and deletes
        with the others. Once, right after the handler was built, before any
        sampler uses it; a second pool for the slot is deleted at once. */
    void setSoundPool (std::unique_ptr<PoolBase> soundPool);

private:
    PoolBase* dataPools[FileHandlerBase::numSubDirectories] = {};
    FileHandlerBase* parentHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolCollection)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PoolCollection)
};

} // namespace orva
