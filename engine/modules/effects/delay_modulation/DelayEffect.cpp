/*
 * Runs a stereo delay in which each channel has its own line and feedback buffer. Attribute
 * writes, tempo changes and prepareToPlay() all meet in calculateDelayTimes(), which turns note
 * indices or milliseconds into sample counts and hands them to the lines. applyEffect() mixes the
 * input with the previous block's delayed signal, runs the lines in place and blends the result
 * with the dry input. The feedback buffers carry state from block to block, so prepareToPlay() has
 * to size them before any audio is processed.
 */
#include "engine/modules/effects/delay_modulation/DelayEffect.h"

#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace delay_effect_detail {

/** Truncated to whole samples, at most the line's length; a time that is not a number gives 0. */
int toSamples (float milliseconds, double sampleRate) noexcept
{
    // At 44100 Hz, 300 ms gives 13230 samples, while 2000 ms would give 88200 and is held at
    // 65536. The limit is applied while the value is still a double, so a huge time cannot
    // overflow the conversion to int.
    const double samples = (double) milliseconds * 0.001 * sampleRate;
    return samples > 0.0 ? (int) juce::jmin (samples, (double) DelayEffect::lineSize) : 0;
}

} // namespace delay_effect_detail

DelayEffect::DelayEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    feedbackBufferLeft.clear();
    feedbackBufferRight.clear();

    // The lines start with the fallback rate of 44100 Hz, so that delays can be set before
    // prepareToPlay() brings the real rate.
    for (auto* line : { &delayLeft, &delayRight })
    {
        line->setFadeTimeSamples (fadeSamples);
        line->prepareToPlay (lineSampleRate);
    }

    finaliseModulationChains();

    // Times are milliseconds, or tempo indices while synced (a larger value
    // written while synced is read as milliseconds). A feedback of 1 would
    // make a steady input grow without end.
    addAttribute ("DelayTimeLeft", AttributeRanges::milliseconds);
    addAttribute ("DelayTimeRight", AttributeRanges::milliseconds);
    addAttribute ("FeedbackLeft", { 0.0f, maxFeedback });
    addAttribute ("FeedbackRight", { 0.0f, maxFeedback });
    addAttribute ("LowPassFreq", AttributeRanges::frequency);
    addAttribute ("HiPassFreq", AttributeRanges::frequency);
    addAttribute ("Mix", AttributeRanges::normalised);
    addAttribute ("TempoSync", AttributeRanges::toggle);

    // Without a controller there is nobody to report a tempo, so the synced times are worked out
    // once for 120 BPM.
    if (mc != nullptr)
        mc->addTempoListener (this);
    else
        tempoChanged (120.0);

    initialised = true;
}

DelayEffect::~DelayEffect()
{
    // The controller holds a plain listener registration; leaving it in place would let a tempo
    // change call into a destroyed object.
    if (auto* mc = getMainController())
        mc->removeTempoListener (this);
}

// Falls back to 120 BPM without a controller or when the reported tempo is not positive, so the
// tempo table is not asked for durations at a tempo of zero.
double DelayEffect::getCurrentTempo() const noexcept
{
    const auto* mc = getMainController();
    const double bpm = mc != nullptr ? mc->getBpm() : 0.0;
    return bpm > 0.0 ? bpm : 120.0;
}

float DelayEffect::readAttribute (int index) const
{
    switch (index)
    {
        // Indices and milliseconds live in separate fields, and the sync switch selects which one
        // the attribute shows.
        case DelayTimeLeft:  return tempoSync ? (float) syncTimeLeft : delayTimeLeft;
        case DelayTimeRight: return tempoSync ? (float) syncTimeRight : delayTimeRight;
        case FeedbackLeft:   return feedbackLeft;
        case FeedbackRight:  return feedbackRight;
        case LowPassFreq:    return lowPassFreq;
        case HiPassFreq:     return hiPassFreq;
        case Mix:            return mix;
        case TempoSync:      return tempoSync ? 1.0f : 0.0f;
        default:             return 0.0f;
    }
}

float DelayEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case Mix:       return 0.5f;
        case TempoSync: return 1.0f;
        default:        return getAttribute (index);
    }
}

void DelayEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case DelayTimeLeft:
            // The write goes to the field that the current mode reads. A synced value is cut to a
            // whole index, so 6.9 selects entry 6.
            if (tempoSync)
                syncTimeLeft = (int) newValue;
            else
                delayTimeLeft = newValue;

            calculateDelayTimes();
            break;

        case DelayTimeRight:
            if (tempoSync)
                syncTimeRight = (int) newValue;
            else
                delayTimeRight = newValue;

            calculateDelayTimes();
            break;

        case FeedbackLeft:  feedbackLeft = newValue; break;
        case FeedbackRight: feedbackRight = newValue; break;
        case LowPassFreq:   lowPassFreq = newValue; break;
        case HiPassFreq:    hiPassFreq = newValue; break;
        case Mix:           mix = newValue; break;

        case TempoSync:
            // Only exactly 1 turns sync on. The delays are recomputed at once because the other
            // pair of time fields now applies.
            tempoSync = newValue == 1.0f;
            calculateDelayTimes();
            break;

        default: break;
    }
}

// Brings both lines up to date from whichever time fields are active. It can be called repeatedly,
// since it derives everything from stored state.
void DelayEffect::calculateDelayTimes() noexcept
{
    using namespace delay_effect_detail;

    const double bpm = getCurrentTempo();

    if (tempoSync && (syncTimeLeft >= TempoSyncTable::numValues || syncTimeRight >= TempoSyncTable::numValues))
    {
        // Times written in milliseconds while synced become the nearest note values.
        syncTimeLeft = TempoSyncTable::getIndexForTime (bpm, (double) syncTimeLeft);
        syncTimeRight = TempoSyncTable::getIndexForTime (bpm, (double) syncTimeRight);
    }

    const float left = tempoSync ? TempoSyncTable::getMilliseconds (bpm, syncTimeLeft) : delayTimeLeft;
    const float right = tempoSync ? TempoSyncTable::getMilliseconds (bpm, syncTimeRight) : delayTimeRight;

    // Both lines get a new target even if only one time changed; the conversion uses the rate last
    // accepted by prepareToPlay().
    delayLeft.setDelayTimeSamples (toSamples (left, lineSampleRate));
    delayRight.setDelayTimeSamples (toSamples (right, lineSampleRate));
}

// Refreshes the millisecond fields as well, so that switching sync off later continues from the
// durations of the last reported tempo. The lines themselves are set through getCurrentTempo(),
// not newTempo, so the controller has to report the new tempo by the time it makes this call.
void DelayEffect::tempoChanged (double newTempo)
{
    if (! tempoSync)
        return;

    const double bpm = newTempo == 0.0 ? 120.0 : newTempo;

    delayTimeLeft = TempoSyncTable::getMilliseconds (bpm, syncTimeLeft);
    delayTimeRight = TempoSyncTable::getMilliseconds (bpm, syncTimeRight);
    calculateDelayTimes();
}

void DelayEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // An invalid rate keeps the previous one, so the lines are never prepared with zero.
    if (sampleRate > 0.0)
        lineSampleRate = sampleRate;

    delayLeft.prepareToPlay (lineSampleRate);
    delayRight.prepareToPlay (lineSampleRate);
    // The same time is a different sample count at a new rate: 300 ms is 13230 samples at 44100 Hz
    // but 14400 at 48000 Hz.
    calculateDelayTimes();

    for (auto* b : { &feedbackBufferLeft, &feedbackBufferRight })
    {
        // The buffers only grow. A smaller block size keeps the allocation and the feedback
        // already stored in it.
        if (blockSize > 0 && blockSize > b->getNumSamples())
        {
            // Resizing leaves the sample contents undefined, and applyEffect() reads them as
            // feedback before writing, so they have to be cleared.
            b->setSize (1, blockSize);
            b->clear();
        }
    }
}

void DelayEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    if (skipFirstBlock)
    {
        skipFirstBlock = false;
        return;
    }

    // The feedback buffers are sized by prepareToPlay(); a longer range is not processed.
    if (numSamples <= 0 || startSample + numSamples > feedbackBufferLeft.getNumSamples()
        || startSample + numSamples > feedbackBufferRight.getNumSamples() || buffer.getNumChannels() < 2)
        return;

    struct Channel
    {
        float* io;
        float* delayed;
        float feedback;
        DelayLine<lineSize>* line;
    };

    // Pairs each output channel with its own feedback buffer and line. Both buffers are mono,
    // hence channel 0 for the right side too, and they use the same start offset as the output.
    const Channel channels[2] = {
        { buffer.getWritePointer (0, startSample), feedbackBufferLeft.getWritePointer (0, startSample), feedbackLeft, &delayLeft },
        { buffer.getWritePointer (1, startSample), feedbackBufferRight.getWritePointer (0, startSample), feedbackRight, &delayRight },
    };

    for (const auto& c : channels)
    {
        // The feedback source is the previous block's delayed value at the same
        // index, so the whole block's line input is known before the line runs.
        for (int i = 0; i < numSamples; ++i)
            c.delayed[i] = c.io[i] + c.feedback * c.delayed[i];

        // Runs in place: the buffer goes in as input plus feedback and comes out as the delayed
        // signal, which serves the mix below and the feedback of the next block.
        c.line->processBlock (c.delayed, numSamples);
    }

    // Both signals are at full level in the middle, and each half of the range lowers just one of
    // them. A mix of 0.25 gives dry 1 and wet 0.5, 0.5 gives 1 and 1, and 0.75 gives dry 0.5 and
    // wet 1.
    const float m = mix;
    const float dry = m < 0.5f ? 1.0f : 2.0f - 2.0f * m;
    const float wet = m > 0.5f ? 1.0f : 2.0f * m;

    for (const auto& c : channels)
        for (int i = 0; i < numSamples; ++i)
            c.io[i] = c.io[i] * dry + c.delayed[i] * wet;
}

// The feedback buffers must be cleared along with the lines; otherwise the last delayed block
// would be fed back in and start the echoes again.
void DelayEffect::voicesKilled() noexcept
{
    delayLeft.clear();
    delayRight.clear();
    feedbackBufferLeft.clear();
    feedbackBufferRight.clear();
}

juce::ValueTree DelayEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, 0, numEffectParameters);
    return v;
}

void DelayEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Sync first, so that the stored times are read as indices or milliseconds.
    restoreAttributes (v, TempoSync, TempoSync + 1);
    // TempoSync is the last attribute, so this range covers all the others.
    restoreAttributes (v, 0, TempoSync);
}

} // namespace orva
