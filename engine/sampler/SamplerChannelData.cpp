/*
 * Keeps the enabled flag, level and suffix of a sampler's microphone positions, saves and restores
 * them, and turns them into routing, gains and purge states. The channel count decides which
 * entries of the fixed array take part, and nearly every loop here stops at it. The count is not
 * part of the saved tree, so it has to be set before a restore; setting it afterwards would reset
 * the restored levels and suffixes. The purger holds no channel data and reaches the sounds
 * through its callback, waiting while the pool is loading.
 */
#include "engine/sampler/SamplerChannelData.h"

#include <cmath>
#include <limits>

#include "engine/sampler/ModulatorSamplerSound.h"

namespace orva {

namespace {

const juce::Identifier channelDataType ("channelData");
const juce::Identifier channelsType ("channels");
const juce::Identifier enabledId ("enabled");
const juce::Identifier levelId ("level");
const juce::Identifier suffixId ("suffix");

} // namespace

//==============================================================================
juce::ValueTree SamplerChannelData::exportAsValueTree() const
{
    juce::ValueTree v (channelDataType);
    const auto l = getLevel();

    v.setProperty (enabledId, isEnabled(), nullptr);
    // Level 0.5 is saved as about -6.02. Zero has no logarithm and gets the floor of -100
    // directly; level 0.000001 would be -120 and is raised to that floor, so it comes back as 0.
    v.setProperty (levelId, l > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) l)) : -100.0, nullptr);
    v.setProperty (suffixId, suffix, nullptr);
    return v;
}

void SamplerChannelData::restoreFromValueTree (const juce::ValueTree& v)
{
    setEnabled ((bool) v.getProperty (enabledId, false));

    // a level that is no finite gain (from a foreign state) restores 0 dB
    const auto db = (double) v.getProperty (levelId, 0.0);
    const auto level = db > -100.0 ? std::pow (10.0, db / 20.0) : 0.0;
    // A saved 800 dB gives 1e40, which is finite as a double but too large for a float, so the
    // range is checked before the cast.
    setLevel (std::isfinite (level) && level <= (double) std::numeric_limits<float>::max() ? (float) level : 1.0f);

    suffix = v.getProperty (suffixId, juce::String()).toString();
}

//==============================================================================
int SamplerMicPositions::setNumChannels (int n)
{
    const auto newNum = juce::jlimit (1, maxNumChannels, n);
    numChannels.store (newNum);

    // The enabled flags are the user's choice and outlive the count: a
    // position beyond the count is simply not used (isChannelEnabled).
    for (auto& c : channels)
    {
        c.setSuffix ({});
        c.setLevel (1.0f);
    }

    return newNum;
}

void SamplerMicPositions::setNumMicPositions (const juce::StringArray& names)
{
    // The loop uses the clamped count: ten names fill eight entries. An empty list still leaves
    // one position, whose suffix stays empty because StringArray returns an empty string for an
    // index out of range.
    const auto n = setNumChannels (names.size());

    for (int i = 0; i < n; ++i)
        channels[i].setSuffix (names[i]);
}

bool SamplerMicPositions::isChannelEnabled (int i) const noexcept
{
    return juce::isPositiveAndBelow (i, getNumChannels()) && channels[i].isEnabled();
}

int SamplerMicPositions::getNumEnabledChannels() const noexcept
{
    int n = 0;

    for (int i = 0; i < getNumChannels(); ++i)
        n += channels[i].isEnabled() ? 1 : 0;

    return n;
}

bool SamplerMicPositions::setChannelEnabled (int i, bool shouldBeEnabled) noexcept
{
    // The limit is the array size, not the channel count. With two channels in use, position 5 can
    // still change its flag and return true, while isChannelEnabled (5) remains false.
    if (! juce::isPositiveAndBelow (i, maxNumChannels) || channels[i].isEnabled() == shouldBeEnabled)
        return false;

    channels[i].setEnabled (shouldBeEnabled);
    return true;
}

int SamplerMicPositions::findChannel (const juce::String& suffix) const
{
    for (int i = 0; i < getNumChannels(); ++i)
        if (channels[i].getSuffix() == suffix)
            return i;

    return -1;
}

SamplerChannelData& SamplerMicPositions::getChannelData (int i) noexcept
{
    return channels[juce::jlimit (0, maxNumChannels - 1, i)];
}

const SamplerChannelData& SamplerMicPositions::getChannelData (int i) const noexcept
{
    return channels[juce::jlimit (0, maxNumChannels - 1, i)];
}

void SamplerMicPositions::exportChannels (juce::ValueTree& samplerState) const
{
    juce::ValueTree c (channelsType);

    for (int i = 0; i < getNumChannels(); ++i)
        c.appendChild (channels[i].exportAsValueTree(), nullptr);

    // This appends without replacing, and restoreChannels() reads the first "channels" child, so
    // the state passed in must not hold one yet.
    samplerState.appendChild (c, nullptr);
}

void SamplerMicPositions::restoreChannels (const juce::ValueTree& samplerState)
{
    const auto c = samplerState.getChildWithName (channelsType);

    if (! c.isValid())
        return;

    for (int i = 0; i < getNumChannels(); ++i)
        channels[i].restoreFromValueTree (c.getChild (i));
}

void SamplerMicPositions::updateRoutingMatrix (RoutableProcessor::MatrixData& matrix, int n)
{
    const auto numSources = 2 * juce::jlimit (1, maxNumChannels, n);

    matrix.setNumSourceChannels (numSources);
    matrix.clearAllConnections();

    const bool stereoOut = matrix.getNumDestinationChannels() == 2;

    // With three positions and a stereo output, sources 0, 2 and 4 are summed into destination 0
    // and sources 1, 3 and 5 into destination 1.
    for (int i = 0; i < numSources; ++i)
        matrix.addConnection (i, stereoOut ? i % 2 : i);
}

void SamplerMicPositions::applyLevels (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) const noexcept
{
    // Integer division drops an unpaired last channel: a buffer of five channels has two pairs to
    // scale.
    const auto n = juce::jmin (getNumChannels(), buffer.getNumChannels() / 2);

    for (int i = 0; i < n; ++i)
    {
        // Read once per pair, so a level change from another thread can't give left and right
        // different gains.
        const auto level = channels[i].getLevel();

        if (level != 1.0f)
        {
            buffer.applyGain (2 * i, startSample, numSamples, level);
            buffer.applyGain (2 * i + 1, startSample, numSamples, level);
        }
    }
}

void SamplerMicPositions::applyPurgeStates (ModulatorSamplerSound& sound) const
{
    const auto n = juce::jmin (sound.getNumMicSounds(), maxNumChannels);

    // Positions beyond the channel count report as not enabled, so a sound with four mics has mics
    // 2 and 3 purged when the count is two.
    for (int j = 0; j < n; ++j)
        sound.setMicPurged (j, ! isChannelEnabled (j));
}

//==============================================================================
SamplerMicPurger::SamplerMicPurger (std::function<bool()> poolLoading, std::function<void()> refreshFunction)
    : isPoolLoading (std::move (poolLoading)),
      refresh (std::move (refreshFunction))
{
}

SamplerMicPurger::~SamplerMicPurger()
{
    cancelPendingUpdate();
    stopTimer();
}

void SamplerMicPurger::handleAsyncUpdate()
{
    if (isPoolLoading != nullptr && isPoolLoading())
    {
        startTimer (100);
        return;
    }

    if (refresh != nullptr)
        refresh();
}

void SamplerMicPurger::timerCallback()
{
    // The update is delivered later on the message thread, so the timer is already stopped when
    // handleAsyncUpdate() runs and may start it again.
    triggerAsyncUpdate();
    stopTimer();
}

} // namespace orva
