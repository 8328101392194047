#include "engine/modules/synths/AudioLooper.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/sampler/PitchDetection.h"
#include "engine/core/main_controller/MainController.h"

// A branch that is nearly always taken: laid out as the common path.
#if defined(__GNUC__)
 #define OV_LOOPER_USUALLY(condition) __builtin_expect (static_cast<bool> (condition), 1)
#else
 #define OV_LOOPER_USUALLY(condition) (condition)
#endif

namespace orva {

namespace audio_looper_detail {

const char* const parameterIds[] = { "SyncMode", "LoopEnabled", "PitchTracking", "RootNote", "SampleStartMod", "Reversed" };

/** Stored names in the order they are written and restored, with their attribute. */
const std::pair<const char*, int> storedOrder[] = {
    { "SyncMode", AudioLooper::SyncMode }, { "PitchTracking", AudioLooper::PitchTracking },
    { "LoopEnabled", AudioLooper::LoopEnabled }, { "RootNote", AudioLooper::RootNote },
    { "SampleStartMod", AudioLooper::SampleStartMod }, { "Reversed", AudioLooper::Reversed },
};

double noteFrequency (int n) noexcept { return 440.0 * std::pow (2.0, (double) (n - 69) / 12.0); }

/** getReadPosition() for phases that grow by less than a cycle at a time:
    the remainder follows the phase without a division while it stays within
    the cycle it was last taken in. */
class ReadPositions
{
public:
    ReadPositions (bool isReversed, int offset, int cycleLength, int lastIndex) noexcept
        : reversed (isReversed), loopOffset (offset), cycle (cycleLength), last (lastIndex),
          cycleWithinRange (offset >= 0 && cycleLength >= 1 && (juce::int64) offset + cycleLength <= (juce::int64) lastIndex + 1)
    {
    }

    /** Whether a forward read may take the next sample for x + 1 within a cycle (see pair()). */
    bool isForwardWithinRange() const noexcept { return ! reversed && cycleWithinRange; }

    /** The positions of x and x + 1. */
    template <bool forwardWithinRange>
    void pair (juce::int64 x, int& i0, int& i1) noexcept
    {
        // Forwards, within a cycle and not at its last sample, x reads
        // loopOffset + (x - cycleStart) and x + 1 the sample after it.
        if (forwardWithinRange && OV_LOOPER_USUALLY ((uint64_t) (x - cycleStart) < (uint64_t) (cycle - 1)))
        {
            i0 = (int) (x - base);
            i1 = i0 + 1;
        }
        else
        {
            i0 = (*this) (x);
            i1 = (*this) (x + 1);
        }
    }

    /** The same as AudioLooperVoice::getReadPosition (x, ...). */
    int operator() (juce::int64 x) noexcept
    {
        juce::int64 position;

        if (reversed)
            position = x > cycle || x > last ? last - remainder (x) : last - x;
        else
            position = x < loopOffset ? x : loopOffset + remainder (x - loopOffset);

        return (int) juce::jlimit ((juce::int64) 0, (juce::int64) last, position);
    }

private:
    /** y % cycle for y >= 0 (and y % cycle for any other y). */
    juce::int64 remainder (juce::int64 y) noexcept
    {
        // base is a whole number of cycles, 0 or more: y - base is the remainder while it is below a cycle
        const auto r = y - base;

        if (r >= 0 && r < cycle)
            return r;

        const auto exact = y % cycle;

        if (y >= 0)
        {
            base = y - exact;
            cycleStart = loopOffset + base;
        }

        return exact;
    }

    const bool reversed;
    const int loopOffset, cycle, last;
    const bool cycleWithinRange;
    juce::int64 base = 0, cycleStart = loopOffset;
};

/** Reads the two channels linearly interpolated from the position on, and
    moves it on; returns the number of samples written, fewer than
    numSamples where a range that doesn't loop ends. */
template <bool withPitchValues, bool forwardWithinRange>
int readInterpolated (const float* a, const float* b, float* left, float* right, int numSamples, double& position,
                      double increment, const float* pitch, bool loop, int rangeLength, ReadPositions& readPosition) noexcept
{
    auto x = position;
    int i = 0;

    for (; i < numSamples; ++i)
    {
        const auto p = (juce::int64) x;

        if (! loop && p + 2 > rangeLength)
            break;

        int i0, i1;
        readPosition.pair<forwardWithinRange> (p, i0, i1);
        const auto frac = (float) (x - (double) p);

        left[i] = (1.0f - frac) * a[i0] + frac * a[i1];
        right[i] = frac * b[i1] + (1.0f - frac) * b[i0];

        if constexpr (withPitchValues)
            x += increment * (double) pitch[i];
        else
            x += increment;
    }

    position = x;
    return i;
}

} // namespace audio_looper_detail

//==============================================================================
AudioLooperVoice::AudioLooperVoice (ModulatorSynth* owner)
    : ModulatorSynthVoice (owner)
{
}

int AudioLooperVoice::getReadPosition (juce::int64 x, bool reversed, int loopOffset, int cycleLength, int lastIndex) noexcept
{
    juce::int64 position;

    // Reversed, the cycle counts back from the end of the range; a cycle
    // over the whole range wraps at its length, not one sample later.
    if (reversed)
        position = x > cycleLength || x > lastIndex ? lastIndex - x % cycleLength : lastIndex - x;
    else
        position = x < loopOffset ? x : loopOffset + (x - loopOffset) % cycleLength;

    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) lastIndex, position);
}

void AudioLooperVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    auto* owner = static_cast<AudioLooper*> (getOwnerSynth());

    playbackPosition = (double) getCurrentOrvaEvent().getStartOffset();

    const auto r = random.nextDouble();
    playbackPosition += r * (double) owner->getSampleStartModulation() / 1000.0 * getSampleRate();

    // The file's rate is applied per block (see calculateBlock()): a note
    // never depends on the file state of the block it starts in, and keeps
    // its pitch when the file under it is replaced.
    auto increment = owner->getMainController()->getGlobalPitchFactor();

    if (owner->isPitchTracking())
        increment *= std::pow (2.0, (double) (midiNoteNumber + getTransposeAmount() - owner->getRootNote()) / 12.0);

    pitchIncrement = increment;
}

void AudioLooperVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = static_cast<AudioLooper*> (getOwnerSynth());
    const auto& state = owner->getBlockState();
    auto* left = voiceBuffer.getWritePointer (0, startSample);
    auto* right = voiceBuffer.getWritePointer (1, startSample);

    const auto rangeLength = state.rangeLength;

    if (state.buffer == nullptr || state.buffer->getNumChannels() == 0 || rangeLength <= 0
        || (! state.loop && playbackPosition > (double) rangeLength))
    {
        voiceBuffer.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto* a = state.buffer->getReadPointer (0, state.rangeStart);
    const auto* b = state.buffer->getNumChannels() > 1 ? state.buffer->getReadPointer (1, state.rangeStart) : a;

    // The file state keeps the loop inside the range.
    const auto loopOffset = state.loop ? state.loopStart - state.rangeStart : 0;
    const auto cycle = state.loop ? state.loopEnd - state.loopStart : rangeLength;

    const auto last = rangeLength - 1;
    const bool reversed = owner->isReversed();
    const auto* pitch = owner->getPitchValuesForVoice();
    const auto fileRatio = state.fileSampleRate > 0.0 && getSampleRate() > 0.0 ? state.fileSampleRate / getSampleRate() : 1.0;
    const auto increment = getPlaybackRatio() * pitchIncrement * fileRatio;
    bool ended = false;

    using namespace audio_looper_detail;
    ReadPositions readPosition (reversed, loopOffset, cycle, last);
    const bool forward = readPosition.isForwardWithinRange();
    const auto* p = pitch != nullptr ? pitch + startSample : nullptr;
    const auto loop = state.loop;
    int written;

    if (p != nullptr)
        written = forward ? readInterpolated<true, true> (a, b, left, right, numSamples, playbackPosition, increment, p, loop, rangeLength, readPosition)
                          : readInterpolated<true, false> (a, b, left, right, numSamples, playbackPosition, increment, p, loop, rangeLength, readPosition);
    else
        written = forward ? readInterpolated<false, true> (a, b, left, right, numSamples, playbackPosition, increment, p, loop, rangeLength, readPosition)
                          : readInterpolated<false, false> (a, b, left, right, numSamples, playbackPosition, increment, p, loop, rangeLength, readPosition);

    if (written < numSamples)
    {
        juce::FloatVectorOperations::clear (left + written, numSamples - written);
        juce::FloatVectorOperations::clear (right + written, numSamples - written);
        ended = true;
    }

    if (auto* fx = owner->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    applyGainModulation (startSample, numSamples);

    if (owner->getLastStartedVoice() == this && owner->shouldUpdateDisplay())
    {
        const auto end = state.loop ? juce::jmax (state.rangeStart, juce::jmin (state.loopEnd, state.rangeEnd)) : state.rangeEnd;
        const auto span = end - state.rangeStart;

        if (span > 0)
            owner->setDisplayPosition ((float) getReadPosition ((juce::int64) playbackPosition, reversed, loopOffset, cycle, last) / (float) span);
    }

    if (ended)
        resetVoice();
}

void AudioLooperVoice::resetVoice()
{
    auto* owner = static_cast<AudioLooper*> (getOwnerSynth());

    if (owner->getLastStartedVoice() == this)
    {
        owner->setDisplayPosition (-1.0f);
        owner->sendPooledChangeMessage();
    }

    ModulatorSynthVoice::resetVoice();
}

//==============================================================================
AudioLooper::Documentation::Documentation()
{
    title = "Audio Loop Player";

    addAttribute (SyncMode, "SyncMode", "Sync Mode", "Syncs the looper to the host tempo");
    addAttribute (LoopEnabled, "LoopEnabled", "Loop Enabled", "Enables looped playback");
    addAttribute (PitchTracking, "PitchTracking", "Pitch Tracking", "Repitches the sample based on the note and the root note.");
    addAttribute (RootNote, "RootNote", "Root Note", "Sets the root note when pitch tracking is enabled");
    addAttribute (SampleStartMod, "SampleStartMod", "Sample Start modulation", "Modulates the sample start");
    addAttribute (Reversed, "Reversed", "Reversed", "Reverses the sample");
}

AudioLooper::AudioLooper (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      AudioSampleProcessor (this)
{
    finaliseModulationChains();

    // The loop switch takes the file lock and sends a change message:
    // structural. The rest are stores read at note start or per block. Sync
    // modes beyond 1 to 6 all act as mode 2, so their bounds only keep the
    // number small.
    addAttribute (audio_looper_detail::parameterIds[0], { -16.0f, 16.0f });
    addAttribute (audio_looper_detail::parameterIds[1], AttributeRanges::toggle.structural());
    addAttribute (audio_looper_detail::parameterIds[2], AttributeRanges::toggle);
    addAttribute (audio_looper_detail::parameterIds[3], { 0.0f, 127.0f });
    addAttribute (audio_looper_detail::parameterIds[4], AttributeRanges::milliseconds);
    addAttribute (audio_looper_detail::parameterIds[5], AttributeRanges::toggle);

    // The sync ratio needs a voice to live in.
    for (int i = 0; i < juce::jmax (1, numVoices); ++i)
        addVoice (new AudioLooperVoice (this));

    addSound (new AudioLooperSound());

    mc->addTempoListener (this);
}

AudioLooper::~AudioLooper()
{
    getMainController()->removeTempoListener (this);
}

void AudioLooper::rangeUpdated()
{
    cachedRangeLength.store (getRangeLength());
    publishFileState (false);
}

void AudioLooper::newBufferLoaded()
{
    cachedRangeLength.store (getRangeLength());
    publishFileState (true);

    // under the file lock
    rootNoteDetection.file = isPitchTracking() ? getLoadedItem() : AudioSampleBufferPool::ItemPtr();

    if (rootNoteDetection.file.get() != nullptr)
        rootNoteDetection.triggerAsyncUpdate();
}

void AudioLooper::RootNoteDetection::handleAsyncUpdate()
{
    AudioSampleBufferPool::ItemPtr item;
    double rate = 0.0;

    {
        const juce::ScopedLock sl (looper.getFileLock());
        std::swap (item, file);
        rate = looper.getSampleRateOfLoadedFile();
    }

    // the pool's buffer doesn't change once loaded
    if (item.get() == nullptr || ! looper.isPitchTracking())
        return;

    if (const auto note = detectRootNote (*item.getData(), rate); note >= 0)
        looper.setAttribute (RootNote, (float) note, juce::sendNotificationAsync);
}

int AudioLooper::detectRootNote (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int maxSamples = 1 << 21;
    const auto numSamples = juce::jmin (audio.getNumSamples(), maxSamples);

    if (numSamples <= 0 || audio.getNumChannels() <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return -1;

    std::vector<double> mono ((size_t) numSamples);
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getNumChannels() == 2 ? audio.getReadPointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
        mono[(size_t) i] = right != nullptr ? 0.5 * ((double) left[i] + (double) right[i]) : (double) left[i];

    const auto hz = PitchDetection::detectPitch (mono.data(), numSamples) * sampleRate / 44100.0;
    return hz > 0.0 ? getNoteForFrequency (hz) : -1;
}

void AudioLooper::loopRangeUpdated()
{
    publishFileState (false);
}

void AudioLooper::entryReloaded (PoolReference ref)
{
    // The voices play the old file (its state keeps it) until the new one is
    // there, never the unloaded state in between.
    {
        const juce::ScopedLock sl (getFileLock());
        holdFileStates = true;
    }

    AudioSampleProcessor::entryReloaded (ref);

    const juce::ScopedLock sl (getFileLock());
    holdFileStates = false;
    publishFileState (true);
}

void AudioLooper::publishFileState (bool newFile)
{
    const juce::ScopedLock sl (getFileLock());

    if (holdFileStates)
        return;

    const auto& item = getLoadedItem();
    const auto* handedOver = fileHandle != nullptr ? fileHandle->get() : nullptr;

    // A range set while a file loads waits for the state of the whole load.
    if (! newFile && item.get() != handedOver)
        return;

    if (item.get() == nullptr)
        fileHandle = nullptr;
    else if (item.get() != handedOver)
        fileHandle = std::make_shared<AudioSampleBufferPool::ItemPtr> (item);

    auto next = std::make_unique<FileState>();
    next->file = fileHandle;

    const auto* buffer = fileHandle != nullptr ? fileHandle->getData() : nullptr;

    if (buffer != nullptr && buffer->getNumChannels() > 0 && buffer->getNumSamples() > 0)
    {
        auto& b = next->block;
        const auto range = getRange();
        const auto loopRange = getLoopRange();
        const auto rate = getSampleRateOfLoadedFile();

        b.buffer = buffer;
        b.rangeEnd = juce::jlimit (0, buffer->getNumSamples(), range.getEnd());
        b.rangeStart = juce::jlimit (0, b.rangeEnd, range.getStart());
        b.rangeLength = b.rangeEnd - b.rangeStart;
        b.loop = isLoopEnabled();

        // The loop within the range; a loop that lies outside it loops the whole range.
        b.loopStart = juce::jlimit (b.rangeStart, b.rangeEnd, loopRange.getStart());
        b.loopEnd = juce::jlimit (b.loopStart, b.rangeEnd, loopRange.getEnd());

        if (b.loopEnd <= b.loopStart)
        {
            b.loopStart = b.rangeStart;
            b.loopEnd = b.rangeEnd;
        }

        b.fileSampleRate = std::isfinite (rate) && rate >= 1.0 && rate <= 1.0e6 ? rate : 0.0;
    }

    auto* mc = getMainController();
    auto& ksh = mc->getKillStateHandler();

    // The state replaced last goes first, or the audio thread takes nothing.
    auto replaced = fileStates.collectReplaced();
    auto superseded = fileStates.publish (std::move (next));

    if (! isLive())
    {
        // Not rendered: nothing reads the state meanwhile.
        takeNewFileState();
    }
    else if (! ksh.isAudioRunning())
    {
        // A block in flight holds the audio lock: it, or the next block,
        // takes the state in. Never waited for here, under the file lock.
        const juce::ScopedTryLock audioLock (mc->getLock());

        if (audioLock.isLocked())
            takeNewFileState();
    }
    else if (newFile && ! ksh.isCurrentThreadAudio())
    {
        // A new file: the old one is let go here once the audio thread has
        // taken the new one (or with the next change when that takes longer).
        const auto start = juce::Time::getMillisecondCounter();

        for (auto waited = 0u; fileStates.isPending() && ksh.isAudioRunning() && waited < (juce::uint32) fileChangeWaitMs;
             waited = juce::Time::getMillisecondCounter() - start)
        {
            replaced = fileStates.collectReplaced();

            if (waited < 2)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    replaced = fileStates.collectReplaced();
}

void AudioLooper::takeNewFileState() noexcept
{
    fileStates.take ([this] (FileState& next)
    {
        auto* old = fileState.release();
        fileState.reset (&next);
        return old;
    });

    blockState = fileState != nullptr ? fileState->block : BlockState();
}

void AudioLooper::preVoiceRendering (int startSample, int numSamples)
{
    takeNewFileState();
    ModulatorSynth::preVoiceRendering (startSample, numSamples);
}

void AudioLooper::tempoChanged (double)
{
    setSyncMode (syncMode.load());
}

float AudioLooper::readAttribute (int index) const
{
    switch (index)
    {
        case SyncMode:       return (float) syncMode.load();
        case LoopEnabled:    return isLoopEnabled() ? 1.0f : 0.0f;
        case PitchTracking:  return pitchTracking.load() ? 1.0f : 0.0f;
        case RootNote:       return (float) rootNote.load();
        case SampleStartMod: return (float) startModulation.load();
        case Reversed:       return reversed.load() ? 1.0f : 0.0f;
        default:             break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::readAttribute (index) : -1.0f;
}

float AudioLooper::getDefaultValue (int index) const
{
    switch (index)
    {
        case SyncMode:       return 0.0f;
        case LoopEnabled:    return 1.0f;
        case PitchTracking:  return 0.0f;
        case RootNote:       return 64.0f;
        case SampleStartMod: return 0.0f;
        case Reversed:       return 0.0f;
        default:             break;
    }

    return index < numModulatorSynthParameters ? ModulatorSynth::getDefaultValue (index) : -1.0f;
}

void AudioLooper::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case SyncMode:       setSyncMode ((int) newValue); break;
        case LoopEnabled:    setLoopEnabled (newValue > 0.5f); break;
        case PitchTracking:  pitchTracking.store (newValue > 0.5f); break;
        case RootNote:       rootNote.store ((int) newValue); break;
        case SampleStartMod: startModulation.store (juce::jmax (0, (int) newValue)); break;
        case Reversed:       reversed.store (newValue > 0.5f); break;
        default:
            if (index < numModulatorSynthParameters)
                ModulatorSynth::applyAttribute (index, newValue);
            break;
    }
}

juce::ValueTree AudioLooper::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (const auto& [name, index] : audio_looper_detail::storedOrder)
        v.setProperty (name, (double) getAttribute (index), nullptr);

    AudioSampleProcessor::exportAsValueTree (v);
    return v;
}

void AudioLooper::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    AudioSampleProcessor::restoreFromValueTree (v);

    for (const auto& [name, index] : audio_looper_detail::storedOrder)
        setInternalAttribute (index, (float) (double) v.getProperty (name, 0.0));
}

void AudioLooper::renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events)
{
    // The voices never wait for a file that is being loaded: they read the
    // state taken in here, which keeps its buffer alive.
    takeNewFileState();
    ModulatorSynth::renderNextBlockWithModulators (output, events);
}

double AudioLooper::getPlaybackRatio (int mode, int rangeLength, double bpm, double sampleRate) noexcept
{
    if (mode == 1)
        return 1.0;

    const auto quarter = TempoSyncTable::getSamples (bpm, sampleRate, TempoSyncTable::defaultIndex);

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

    return (double) ((float) rangeLength / ((float) numQuarters * (float) quarter));
}

void AudioLooper::setSyncMode (int newSyncMode)
{
    syncMode.store (newSyncMode);

    auto bpm = getMainController()->getBpm();

    if (! (bpm > 0.0))
        bpm = 120.0;

    // Read without the buffer lock: this may run on the audio thread, and a
    // length read while a file is swapped is corrected by the swap's own update.
    const auto rangeLength = cachedRangeLength.load();
    const auto prepared = getSampleRate() != -1.0;
    const auto syncApplies = bpm > 0.0 && bpm < 1000.0 && prepared && rangeLength > 0;

    const auto ratio = syncApplies ? getPlaybackRatio (newSyncMode, rangeLength, bpm, getSampleRate()) : 1.0;

    // Every voice plays the range at the same speed, whichever one a note takes.
    for (int i = 0; i < getNumVoices(); ++i)
        getLooperVoice (i)->setPlaybackRatio (ratio);
}

int AudioLooper::getNoteForFrequency (double hz) noexcept
{
    using audio_looper_detail::noteFrequency;

    if (hz >= 0.0 && hz < 0.5 * noteFrequency (1))
        return 0;

    for (int n = 1; n <= 125; ++n)
    {
        const auto f = noteFrequency (n);
        const auto low = f - (f - noteFrequency (n - 1)) / 2.0;
        const auto high = f + (noteFrequency (n + 1) - f) / 2.0;

        if (hz >= low && hz < high)
            return n;
    }

    return -1;
}

} // namespace orva

#undef OV_LOOPER_USUALLY
