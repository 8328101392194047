/*
 * Turns a range of an audio file into a modulation signal by reading it in a loop and taking each
 * sample's magnitude relative to the range's peak. calculateNext() moves the read position, shapes
 * the magnitude by the chosen mode, then smooths, offsets, scales and limits it to 0..1. Notes
 * restart the position and set the pitch factor, while the sync mode can stretch the range to a
 * number of quarter notes. Changes to the file, its range or the ramp buffer are guarded by the
 * file lock, which computeBlock() only tries, repeating the last value if it is taken.
 */
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/core/main_controller/MainController.h"

#include <cmath>

namespace orva {

namespace audio_file_envelope_detail {

// Indexed by parameter number when saving and restoring, so the order must follow the parameter
// enum.
const char* const stateIds[] = { "Legato", "SmoothTime", "Mode", "AttackTime", "ReleaseTime",
                                 "Gain", "Offset", "RampLength", "SyncMode" };

// Modes 3 to 6 double the length each time, from 2 to 16 quarters. Any other value counts as one
// quarter.
double quartersOfSyncMode (int m) noexcept
{
    switch (m)
    {
        case 3:  return 2.0;
        case 4:  return 4.0;
        case 5:  return 8.0;
        case 6:  return 16.0;
        default: return 1.0;
    }
}

} // namespace audio_file_envelope_detail

AudioFileEnvelope::AudioFileEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      AudioSampleProcessor (this)
{
    chains[IntensityChain] = std::make_unique<ModulatorChain> (mc, "Intensity Modulation", 1, m, this);
    // Pitch mode is used because the result multiplies the step of the read position.
    chains[FrequencyChain] = std::make_unique<ModulatorChain> (mc, "Frequency Modulation", 1, Modulation::PitchMode, this);

    for (auto& c : chains)
        c->setParentProcessor (this);

    editorStateIdentifiers.add ("IntensityChainShown");
    editorStateIdentifiers.add ("FrequencyChainShown");

    // The output is limited to 0..1 whatever gain and offset do.
    const AttributeRange ranges[] = {
        AttributeRanges::toggle,          // Legato
        AttributeRanges::milliseconds,    // SmoothTime
        { 0.0f, (float) AttackRelease },  // Mode: 0 (or no known mode) gives 1.0
        AttributeRanges::milliseconds,    // AttackTime
        AttributeRanges::milliseconds,    // ReleaseTime
        { -100.0f, 100.0f },              // Gain
        { -100.0f, 100.0f }               // Offset
    };

    // Stops before RampLength, so exactly the seven entries of ranges are used and the last two
    // names serve only for saving.
    for (int i = 0; i < RampLength; ++i)
        addAttribute (audio_file_envelope_detail::stateIds[i], ranges[i]);

    // Without identifiers: RampLength reallocates the ramp buffer under the
    // file lock; SyncMode reads the range under the file lock.
    setAttributeRange (RampLength, AttributeRange { 0.0f, (float) maxRampLength }.structural());
    setAttributeRange (SyncMode, AttributeRange { 0.0f, 6.0f }.structural());

    // Allocates the ramp buffer, so that one exists before calculateNext() can write to it.
    setInternalAttribute (RampLength, 1024.0f);
}

AudioFileEnvelope::~AudioFileEnvelope()
{
    // The chains hold this object as their parent, so they are released before the rest of it is
    // torn down.
    for (auto& c : chains)
        c.reset();
}

float AudioFileEnvelope::readAttribute (int index) const
{
    switch (index)
    {
        case Legato:        return legato ? 1.0f : 0.0f;
        case SmoothTime:    return smoothingTime;
        case ModeParameter: return (float) mode;
        case AttackTime:    return follower.getAttackTime();
        case ReleaseTime:   return follower.getReleaseTime();
        case Gain:          return gain;
        case Offset:        return offset;
        case RampLength:    return (float) rampLength;
        case SyncMode:      return (float) syncMode;
        default:            return -1.0f;
    }
}

void AudioFileEnvelope::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Legato: legato = newValue >= 0.5f; break;

        case SmoothTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;

        case ModeParameter:
            mode = (int) newValue;
            follower.setSampleRate (getSampleRate());
            follower.calculateCoefficients();
            break;

        case AttackTime:  follower.setAttackTime (newValue); break;
        case ReleaseTime: follower.setReleaseTime (newValue); break;
        case Gain:        gain = newValue; break;
        case Offset:      offset = newValue; break;
        case RampLength:  setRampLength ((int) newValue); break;
        case SyncMode:    setSyncMode ((int) newValue); break;
        default:          break;
    }
}

void AudioFileEnvelope::setRampLength (int newLength)
{
    newLength = juce::jmax (0, newLength);

    // The new buffer is made here, off the audio thread, and swapped in under
    // the file lock, which the audio thread only tries.
    // The ramp starts over (its count is reset below), so nothing of the old
    // buffer, which the audio thread may be writing, is read here.
    std::unique_ptr<float[]> fresh (new float[(size_t) juce::jmax (1, newLength)]());

    {
        const juce::ScopedLock sl (fileLock);
        // After the swap, fresh owns the old buffer and frees it when the function returns,
        // outside the lock, which keeps the lock short.
        std::swap (rampBuffer, fresh);
        rampLength = newLength;
        rampCount = 0;
        rampCurrent = rampTarget = rampStep = 0.0f;
        rampMoving = false;
    }
}

// Calculates the factor that makes the range last a given number of quarters at the current tempo.
// Mode 1 turns syncing off and keeps the neutral ratio of 1, as do an unusable tempo, sample rate
// or range.
void AudioFileEnvelope::setSyncMode (int newSyncMode)
{
    syncMode = newSyncMode;
    syncRatio = 1.0;

    if (newSyncMode == 1)
        return;

    auto* mc = getMainController();
    double bpm = mc != nullptr ? mc->getBpm() : 120.0;

    // The negated test replaces NaN as well as zero and negative tempos.
    if (! (bpm > 0.0))
        bpm = 120.0;

    const int length = getRangeLength();

    if (bpm > 0.0 && bpm < 1000.0 && getSampleRate() != -1.0 && length != 0)
    {
        const double d = audio_file_envelope_detail::quartersOfSyncMode (newSyncMode);
        // The length of a quarter in samples: at 120 bpm and 44100 Hz it is 22050. In mode 4 a
        // range of 176400 samples is then divided by 4 * 22050, which gives a ratio of 2.
        const int q = (int) (60.0 / bpm * 1.0 * getSampleRate());

        if (q != 0)
            syncRatio = (double) length / (d * (double) q);
    }
}

Processor* AudioFileEnvelope::getChildProcessor (int index)
{
    // An index outside the array yields null instead of reading past its end.
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? chains[index].get() : nullptr;
}

const Processor* AudioFileEnvelope::getChildProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? chains[index].get() : nullptr;
}

void AudioFileEnvelope::rangeUpdated()
{
    // The audio thread owns the read position; it restarts at its next block.
    restartPending = true;
    sampleRateRatio = getSampleRate() > 0.0 && getSampleRateOfLoadedFile() > 0.0
                    ? getSampleRateOfLoadedFile() / getSampleRate() : 1.0;

    // Starts from zero, so without a buffer the peak stays zero. It covers all channels, although
    // calculateNext() reads only the first: if that one peaks at 0.4 and another at 0.8, the
    // signal reaches 0.5.
    peak = 0.0f;

    if (auto* b = getBuffer())
    {
        const auto r = getRange();

        for (int c = 0; c < b->getNumChannels(); ++c)
            peak = juce::jmax (peak, b->getMagnitude (c, r.getStart(), r.getLength()));
    }
}

void AudioFileEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    // Held throughout, so that computeBlock() repeats its last value instead of running on
    // half-updated rates.
    const juce::ScopedLock sl (fileLock);

    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);

    if (sampleRate == -1.0)
        return;

    for (auto& c : chains)
        c->prepareToPlay (sampleRate, blockSize);

    // The smoother and follower run once per control value and are therefore set to the control
    // rate.
    smoother.prepareToPlay (controlRate);
    smoother.setSmoothingTime (smoothingTime);
    displayInterval = 5;
    follower.setSampleRate (controlRate);
    follower.calculateCoefficients();

    sampleRateRatio = getSampleRateOfLoadedFile() > 0.0 ? getSampleRateOfLoadedFile() / sampleRate : 1.0;
    // The sync ratio contains the sample rate, so it has to be calculated again.
    setSyncMode (syncMode);
}

float AudioFileEnvelope::calculateNext() noexcept
{
    const int length = getRangeLength();
    const auto* buffer = getBuffer();

    // Without a file the modulation is neutral at 1.0, and the smoother and read position stay
    // untouched.
    if (length == 0 || buffer == nullptr || buffer->getNumChannels() == 0)
        return 1.0f;

    // The step is the product of pitch, sync and sample rate ratios: 2 * 1 * 0.5 moves on by one
    // sample. It comes before the read, so after a restart the first value lies one step into the
    // range.
    readPosition += (double) frequencyFactor * syncRatio * sampleRateRatio;

    // Kept inside the range, so that it never grows beyond what an int holds.
    if (! (readPosition < (double) length))
        readPosition = std::isfinite (readPosition) ? std::fmod (readPosition, (double) length) : 0.0;

    // The position is relative to the range, so the start is added. The limit on the next line
    // keeps the index inside the buffer.
    const int index = (int) readPosition + getRange().getStart();
    const float s = buffer->getSample (0, juce::jlimit (0, buffer->getNumSamples() - 1, index));

    // A silent range has no peak to normalise to: it reads as silence, and so
    // does a sample that is not a finite number.
    float x = peak > 0.0f ? std::abs (s / peak) : 0.0f;

    if (! std::isfinite (x))
        x = 0.0f;

    float v = 1.0f;

    switch (mode)
    {
        case Direct:
            v = x;
            break;

        case RampedPeak:
            // Fills the buffer with rampLength magnitudes. The call after that only looks for
            // their peak and does not store its own sample.
            if (rampCount < rampLength)
            {
                rampBuffer[(size_t) rampCount++] = x;
                rampMoving = false;
            }
            else if (rampCount == rampLength)
            {
                rampCount = 0;
                rampTarget = 0.0f;

                for (int i = 0; i < rampLength; ++i)
                    rampTarget = juce::jmax (rampTarget, std::abs (rampBuffer[(size_t) i]));

                // Spreads the way to the new peak over rampLength calls: from 0 to 0.8 with a
                // length of 4 the step is 0.2. A length of 0 gives a step of 0 instead of a
                // division by zero.
                rampStep = rampLength > 0 ? (rampTarget - rampCurrent) / (float) rampLength : 0.0f;
                rampMoving = true;
            }

            // The ramp also moves while the next peak is being collected, so the output trails the
            // file by about one buffer length.
            rampCurrent += rampStep;
            rampMoving = std::abs (rampTarget - rampCurrent) > 0.001f;
            v = rampCurrent;
            break;

        case AttackRelease:
            v = follower.process (x);
            break;

        default:
            break;
    }

    const float y = smoother.smooth (v);
    // The offset is added before the gain: 0.5 with an offset of 0.1 and a gain of 2 gives 1.2,
    // which is limited to 1.
    const float out = juce::jlimit (0.0f, 1.0f, (y + offset) * gain);
    currentValue = out;
    return out;
}

void AudioFileEnvelope::computeBlock (int startIndex, int numValues) noexcept
{
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    // The audio thread must not wait for a file to load, so it only tries the lock.
    const juce::ScopedTryLock sl (fileLock);

    if (! sl.isLocked())
    {
        // A file or ramp change is under way: hold the last value.
        juce::FloatVectorOperations::fill (values + startIndex, currentValue, numValues);
        return;
    }

    // Reads and clears the request in one operation, so a restart requested meanwhile is kept for
    // the next block.
    if (restartPending.exchange (false))
        readPosition = 0.0;

    for (int k = 0; k < numValues; ++k)
        values[startIndex + k] = calculateNext();

    const int length = getRangeLength();

    // The display position is published every displayInterval blocks as a fraction of the range,
    // so 250 of 1000 samples gives 0.25. An empty range is left out because it would divide by
    // zero.
    if (length != 0 && ++displayCounter >= displayInterval)
    {
        displayCounter = 0;
        displayPosition.store ((float) (((int) readPosition) % length) / (float) length);
    }
}

void AudioFileEnvelope::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    for (auto& c : chains)
        c->handleOrvaEvent (e);

    if (e.isNoteOn())
    {
        // The count does not include this note yet, so zero means the first key. In legato mode,
        // further keys change neither the position nor the pitch.
        if (! legato || numPressedKeys == 0)
        {
            readPosition = 0.0;

            for (auto& c : chains)
                c->startVoice (0);

            // Sampled only here, so the pitch factor stays fixed until the next restart.
            frequencyFactor = chains[FrequencyChain]->getModulationValue (0);
        }

        ++numPressedKeys;
    }
    else if (e.isNoteOff())
    {
        // A stray note-off must not make the count negative, or the next legato note would not be
        // seen as the first.
        numPressedKeys = juce::jmax (0, numPressedKeys - 1);

        if (! legato || numPressedKeys == 0)
            for (auto& c : chains)
                c->stopVoice (0);
    }
}

juce::ValueTree AudioFileEnvelope::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (audio_file_envelope_detail::stateIds[i], getAttribute (i), nullptr);

    AudioSampleProcessor::exportAsValueTree (v);
    return v;
}

void AudioFileEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    // The sample state is restored before the parameters, because applying SyncMode reads the
    // length of the range.
    AudioSampleProcessor::restoreFromValueTree (v);

    // A missing property is applied as 0. For Gain this means an output of zero, for Mode a
    // constant 1.0 before offset and gain.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, (float) v.getProperty (audio_file_envelope_detail::stateIds[i], 0.0f));
}

} // namespace orva
