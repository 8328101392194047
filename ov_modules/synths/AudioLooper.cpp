/*
 * Keeps one playback ratio in all voices so that the sample range fills a chosen number of quarter
 * notes. Mode changes and tempo changes both end in setSyncMode(), which reads the tempo, sample
 * rate and range length at that moment and hands the result to the voices.
 */
#include "ov_modules/synths/AudioLooper.h"

#include "ov_core/modulation/TempoSyncTable.h"

namespace orva
{

AudioLooper::AudioLooper (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices),
      AudioSampleProcessor (this)
{
    // At least one voice exists, even for a numVoices of 0 or less.
    for (int i = 0; i < juce::jmax (1, numVoices); ++i)
        voices.add (new AudioLooperVoice());

    // Registered last, because a tempo callback walks the voice list, which must be complete by
    // then.
    mc->addTempoListener (this);
}

AudioLooper::~AudioLooper()
{
    // Members are destroyed after this body, so the voices still exist until the callbacks have
    // been cancelled.
    getMainController()->removeTempoListener (this);
}

void AudioLooper::tempoChanged (double)
{
    setSyncMode (syncMode.load());
}

float AudioLooper::getAttribute (int index) const
{
    return index == SyncMode ? (float) syncMode.load() : 0.0f;
}

float AudioLooper::getDefaultValue (int index) const
{
    return index == SyncMode ? 1.0f : Processor::getDefaultValue (index);
}

void AudioLooper::setInternalAttribute (int index, float newValue)
{
    if (index == SyncMode)
        setSyncMode ((int) newValue);
}

juce::ValueTree AudioLooper::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    AudioSampleProcessor::exportAsValueTree (v);
    return v;
}

void AudioLooper::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    AudioSampleProcessor::restoreFromValueTree (v);
}

double AudioLooper::getPlaybackRatio (int mode, int rangeLength, double bpm, double sampleRate) noexcept
{
    if (mode == 1)
        return 1.0;

    const auto quarter = TempoSyncTable::getSamples (bpm, sampleRate, TempoSyncTable::defaultIndex);

    // A quarter of zero samples would make the divisor below zero.
    if (quarter == 0)
        return 1.0;

    int numQuarters = 1;

    switch (mode)
    {
        case 3: numQuarters = 2; break;
        case 4: numQuarters = 4; break;
        case 5: numQuarters = 8; break;
        case 6: numQuarters = 16; break;
        default: break;
    }

    // With a quarter of 22050 samples, a range of 88200 gives 1.0 in mode 4 and 2.0 in mode 3,
    // where it must pass in half the time.
    return (double) ((float) rangeLength / ((float) numQuarters * (float) quarter));
}

void AudioLooper::setSyncMode (int newSyncMode)
{
    syncMode.store (newSyncMode);

    auto bpm = getMainController()->getBpm();

    // The negated test also catches NaN, which a plain bpm <= 0.0 would let through.
    if (! (bpm > 0.0))
        bpm = 120.0;

    const auto rangeLength = getRangeLength();
    const auto prepared = getSampleRate() != -1.0;
    // Without a sample rate (-1.0) or with an empty range the voices get 1.0; the mode stays
    // stored for the next call.
    const auto syncApplies = bpm > 0.0 && bpm < 1000.0 && prepared && rangeLength > 0;

    const auto ratio = syncApplies ? getPlaybackRatio (newSyncMode, rangeLength, bpm, getSampleRate()) : 1.0;

    // Every voice plays the range at the same speed, whichever one a note takes.
    for (auto* v : voices)
        v->setPlaybackRatio (ratio);
}

} // namespace orva
