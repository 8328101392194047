#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "engine/core/processors/RestorableObject.h"
#include "engine/core/processors/RoutableProcessor.h"

namespace orva {

class ModulatorSamplerSound;

/** One microphone position of a sampler: whether it is loaded and played,
    its level and its name suffix. Saved as a "channelData" tree.

    enabled and level are atomics: jobs write them on the loading or scripting
    thread, the purger reads them on the message thread, voices read the level
    on the audio thread. The suffix is written and read off the audio thread.
*/
class SamplerChannelData : public RestorableObject
{
public:
    SamplerChannelData() = default;
    ~SamplerChannelData() override = default;

    /** Writes "enabled", "level" (decibels, at least -100) and "suffix". */
    juce::ValueTree exportAsValueTree() const override;

    /** Reads the three properties; an absent "enabled" reads false, an absent
        "level" reads 0 dB, -100 dB or below reads level 0. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    /** Linear gain. */
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }
    void setLevel (float newLevel) noexcept { level.store (juce::jmax (0.0f, newLevel), std::memory_order_relaxed); }

    const juce::String& getSuffix() const noexcept { return suffix; }
    void setSuffix (const juce::String& s) { suffix = s; }

private:
    std::atomic<bool> enabled { true };
    std::atomic<float> level { 1.0f };
    juce::String suffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerChannelData)
};

//==============================================================================
/** The eight microphone positions of a sampler and the number of them in use.

    A position counts as enabled only while it is below the channel count and
    its own flag is set; the flag itself survives a smaller count, so a later
    map with more positions plays a position again unless it was disabled on
    purpose. Positions at and above the count are never played.

    setNumChannels(), setNumMicPositions() and restoreChannels() run in the
    sampler's jobs with all voices killed; setChannelEnabled() on the loading
    or scripting thread; the queries on any thread; applyLevels() on the audio
    thread.
*/
class SamplerMicPositions
{
public:
    static constexpr int maxNumChannels = 8;

    SamplerMicPositions() = default;

    /** The channel count limited to 1..8. Empties every suffix and sets every
        level to 1.0; the enabled flags stay. Returns the new count. */
    int setNumChannels (int n);

    /** setNumChannels (names.size()), then suffix i := names[i] for the used entries. */
    void setNumMicPositions (const juce::StringArray& names);

    int getNumChannels() const noexcept { return numChannels.load (std::memory_order_relaxed); }

    /** True when i is below the channel count and the position's flag is set. */
    bool isChannelEnabled (int i) const noexcept;

    /** The number of enabled positions among the first getNumChannels(). */
    int getNumEnabledChannels() const noexcept;

    /** Sets a position's own flag. Indexes outside 0..7 are ignored. True
        when the flag changed (the caller then triggers the purger). */
    bool setChannelEnabled (int i, bool shouldBeEnabled) noexcept;

    /** The index of the used position with this suffix, or -1. */
    int findChannel (const juce::String& suffix) const;

    /** Entry i (0..7, clamped). */
    SamplerChannelData& getChannelData (int i) noexcept;
    const SamplerChannelData& getChannelData (int i) const noexcept;

    /** Appends a "channels" child with the used entries to a sampler state. */
    void exportChannels (juce::ValueTree& samplerState) const;

    /** Restores the used entries from the "channels" child of a sampler
        state; a missing entry restores from an empty tree. Nothing happens
        without a "channels" child. */
    void restoreChannels (const juce::ValueTree& samplerState);

    /** Routes 2 x numChannels sources: to a stereo output source i goes to
        destination i mod 2, otherwise source i to destination i. */
    static void updateRoutingMatrix (RoutableProcessor::MatrixData& matrix, int numChannels);

    /** Scales the stereo pair of every used position (channels 2i and 2i+1)
        by the position's level; channels beyond the used pairs stay as they
        are. Call it on a multi-mic voice's buffer after rendering, or once on
        the sampler's mixed buffer before the routing matrix. Audio thread. */
    void applyLevels (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) const noexcept;

    /** setMicPurged (j, not enabled j) on the sound for every mic position
        below both its mic count and 8. Message thread, inside a sound
        iteration. */
    void applyPurgeStates (ModulatorSamplerSound& sound) const;

private:
    SamplerChannelData channels[maxNumChannels];
    std::atomic<int> numChannels { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerMicPositions)
};

//==============================================================================
/** Applies the enabled flags of the microphone positions to the sounds on the
    message thread, once the sound pool has stopped loading; a request that
    meets a loading pool is retried every 100 ms.

    isPoolLoading and refresh are called on the message thread; refresh walks
    the sounds (see SamplerMicPositions::applyPurgeStates) and requests the
    preload refresh. triggerAsyncUpdate() may be called from any thread.
*/
class SamplerMicPurger : public juce::AsyncUpdater,
                         private juce::Timer
{
public:
    SamplerMicPurger (std::function<bool()> isPoolLoading, std::function<void()> refresh);
    ~SamplerMicPurger() override;

    void handleAsyncUpdate() override;

private:
    void timerCallback() override;

    std::function<bool()> isPoolLoading;
    std::function<void()> refresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerMicPurger)
};

} // namespace orva
