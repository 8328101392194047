/*
 * Turns a block of events into audio: renderNextBlockWithModulators() builds the block's event
 * list, renders voices in segments between event times, then applies effects, gain, balance and
 * routing. Note-ons pick sounds, enforce the voice limit and start voices; each voice scales its
 * own buffer and adds it to a shared mix. A voice that ends is only queued in a pending set, which
 * lets loops over the active set run undisturbed, and it leaves that set later. Modulation values
 * are computed for one voice at a time, immediately before that voice renders. The modulation
 * chains must be finalised before anything is rendered.
 */
#include "engine/core/synths/ModulatorSynth.h"

#include <cmath>
#include <limits>

#include "engine/core/services/DebugLogger.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/synths/StereoLoops.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace orva {

namespace {

/** 10^(dB / 20) above -100 dB, else 0. */
float gainFromDecibelByte (int db) noexcept
{
    // 0 dB gives exactly 1.0, which lets renderNextBlock() skip the multiplication by an exact
    // comparison. -6 dB gives about 0.501. -100 dB and below give exactly 0, the value that makes
    // a voice end once its fade has finished.
    return db > -100 ? std::pow (10.0f, (float) db / 20.0f) : 0.0f;
}

/** The channel a voice is started with: the framework keeps its per-channel
    tables for 1..16, so every comparison with a voice's channel uses this too. */
inline int voiceChannel (int eventChannel) noexcept
{
    // Channel 0 becomes 1 and channel 20 becomes 16; values from 1 to 16 pass unchanged.
    return juce::jlimit (1, 16, eventChannel);
}

inline bool isPedalDown (juce::uint32 bits, int channel) noexcept
{
    // One bit per channel, with channel 1 in bit 0: channel 3 tests bit 2, the value 4. A channel
    // outside 1 to 16 reads as pedal up, and the range test also keeps the shift count valid.
    return juce::isPositiveAndBelow (channel - 1, 16) && (bits & (1u << (channel - 1))) != 0;
}

inline void setPedalBit (juce::uint32& bits, int channel, bool down) noexcept
{
    // A channel outside 1 to 16 has no bit, so the call leaves the mask unchanged instead of
    // shifting by a negative or too large count.
    if (! juce::isPositiveAndBelow (channel - 1, 16))
        return;

    if (down)
        bits |= (1u << (channel - 1));
    else
        bits &= ~(1u << (channel - 1));
}

} // namespace

namespace modulator_synth_detail {

using namespace stereo;

/** The largest magnitude of each of two channels, in one pass over both. */
inline void findPeaks (const float* left, const float* right, int numSamples, float* peaks) noexcept
{
    // The index and the running maxima are shared by the vector part and the scalar loop. With 10
    // samples the vector part takes 0 to 7 and the scalar loop takes 8 and 9; without SSE the
    // scalar loop takes all ten.
    int i = 0;
    float l = 0.0f, r = 0.0f;

   #if JUCE_USE_SSE_INTRINSICS
    // Clearing the sign bit of a float gives its absolute value without a branch.
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto maxL = _mm_setzero_ps(), maxR = _mm_setzero_ps();

    for (; i + 4 <= numSamples; i += 4)
    {
        maxL = _mm_max_ps (maxL, _mm_and_ps (_mm_loadu_ps (left + i), absMask));
        maxR = _mm_max_ps (maxR, _mm_and_ps (_mm_loadu_ps (right + i), absMask));
    }

    // Each vector maximum holds four partial results. They are stored side by side, left in lanes
    // 0 to 3 and right in 4 to 7, and reduced to one number per channel. The aligned store needs
    // the 16-byte alignment.
    alignas (16) float lanes[8];
    _mm_store_ps (lanes, maxL);
    _mm_store_ps (lanes + 4, maxR);
    l = juce::jmax (lanes[0], lanes[1], lanes[2], lanes[3]);
    r = juce::jmax (lanes[4], lanes[5], lanes[6], lanes[7]);
   #endif

    for (; i < numSamples; ++i)
    {
        l = juce::jmax (l, std::abs (left[i]));
        r = juce::jmax (r, std::abs (right[i]));
    }

    peaks[0] = l;
    peaks[1] = r;
}

} // namespace modulator_synth_detail

//==============================================================================
ModulatorSynthVoice::ModulatorSynthVoice (ModulatorSynth* owner)
    : voiceBuffer (2, 0),
      ownerSynth (owner),
      voiceIndex (owner != nullptr ? owner->getNumVoices() : 0)
{
}

ModulatorSynthVoice::~ModulatorSynthVoice() = default;

// Resets only the play state. The event's gain and pitch factors stay as they are, because
// setStartEvent() has already written them by the time the synthesiser starts the note. An
// override has to set the pitch increment, which startVoiceWithSound() reads back right after this
// call.
void ModulatorSynthVoice::startNote (int, float, juce::SynthesiserSound*, int)
{
    killFlag = false;
    released = false;
    playbackPosition = 0.0;
    pitchIncrement = 0.0;
    startPitchIncrement = 0.0;
    active = true;
}

// Begins the release and does not silence the voice by itself: the modulation slots and effects
// are told first, then checkRelease() decides whether something still sounds. With no playing
// envelope and no effect tail the voice is reset before this call returns.
void ModulatorSynthVoice::stopNote (float, bool)
{
    released = true;

    for (int i = 0; i < ownerSynth->getNumModulationChainSlots(); ++i)
        ownerSynth->getModulationChainSlot (i)->stopVoice (voiceIndex);

    if (auto* fx = ownerSynth->getEffectChain())
        fx->stopVoice (voiceIndex);

    checkRelease();
}

// Returning true means the segment has already been added to the given buffer. An override that
// returns false must not have written there, because renderNextBlock() then calculates the voice
// again into its own buffer and adds that.
bool ModulatorSynthVoice::calculateBlockInto (juce::AudioSampleBuffer&, int, int)
{
    return false;
}

void ModulatorSynthVoice::addVoiceBufferTo (juce::AudioSampleBuffer& output, int startSample, int numSamples) noexcept
{
    modulator_synth_detail::addStereo (output.getWritePointer (0, startSample), output.getWritePointer (1, startSample),
                                       voiceBuffer.getReadPointer (0, startSample), voiceBuffer.getReadPointer (1, startSample),
                                       numSamples);
}

// Calculates one segment and applies the event's gain, then the kill fade, then adds the result to
// the mix. checkRelease() comes last on both paths, so the final audible samples are in the mix
// before the voice can be reset.
[[gnu::hot]] void ModulatorSynthVoice::renderNextBlock (juce::AudioSampleBuffer& output, int startSample, int numSamples)
{
    if (! active)
        return;

    // Nothing scales this block after the calculation: the voice may add it to the mix itself.
    // Gain values, the usual case of a sounding voice, rule that out before the call.
    if (mayCalculateIntoMix && ! hasGainValues (startSample) && ! volumeFade.isRunning() && eventGainFactor == 1.0f
        && ! killFlag && voiceBuffer.getNumChannels() == 2 && output.getNumChannels() >= 2
        && calculateBlockInto (output, startSample, numSamples))
    {
        checkRelease();
        return;
    }

    calculateBlock (startSample, numSamples);

    const int numChannels = voiceBuffer.getNumChannels();

    if (volumeFade.isRunning())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The factor is stored at every sample, so a fade that ends inside the segment leaves
            // its target in eventGainFactor. The next segment then takes the constant branch
            // below, with no jump in level.
            const float g = volumeFade.next();
            eventGainFactor = g;

            for (int c = 0; c < numChannels; ++c)
                voiceBuffer.getWritePointer (c)[startSample + i] *= g;
        }
    }
    else if (eventGainFactor != 1.0f)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (c, startSample), eventGainFactor, numSamples);

        // a voice faded to silence ends
        if (eventGainFactor == 0.0f)
            killFlag = true;
    }

    // Tested after the event gain because the branch above may have set the flag in this same
    // segment. checkRelease() needs the fade level to have fallen before it ends the voice.
    if (killFlag)
        applyKillFade (startSample, numSamples);

    const int numToAdd = juce::jmin (output.getNumChannels(), numChannels);

    if (numToAdd == 2)
    {
        // One pass for the usual stereo voice: a voice segment is short, so
        // the cost of a call per channel counts.
        addVoiceBufferTo (output, startSample, numSamples);
    }
    else
    {
        for (int c = 0; c < numToAdd; ++c)
            output.addFrom (c, startSample, voiceBuffer, c, startSample, numSamples);
    }

    checkRelease();
}

// A null pointer from the slot means the voice has no per-sample gain here, so its gain is the
// slot's constant value. applyGainModulation() makes the same distinction.
bool ModulatorSynthVoice::hasGainValues (int startSample) const noexcept
{
    auto* slot = ownerSynth->getGainSlot();
    return slot != nullptr && slot->getVoiceValuesForReading (startSample) != nullptr;
}

// Multiplies by a level that falls by a constant factor per sample. The level is a member, so a
// fade longer than one segment continues where it stopped, and resetVoice() puts it back to 1. A
// factor of 0 silences the voice from the first sample.
void ModulatorSynthVoice::applyKillFade (int startSample, int numSamples) noexcept
{
    if (! killFlag)
        return;

    const int numChannels = voiceBuffer.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        killFadeLevel *= killFadeFactor;

        for (int c = 0; c < numChannels; ++c)
            voiceBuffer.getWritePointer (c)[startSample + i] *= killFadeLevel;
    }
}

void ModulatorSynthVoice::setCurrentPlaybackSampleRate (double sampleRate, int blockSize)
{
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (sampleRate);

    // The buffer only grows. A smaller block keeps the larger buffer, so the allocation happens
    // when a larger block size is prepared and not during rendering.
    if (blockSize > 0 && blockSize > voiceBuffer.getNumSamples())
    {
        // cleared once: what the buffer held before goes
        voiceBuffer.setSize (voiceBuffer.getNumChannels(), blockSize);
        voiceBuffer.clear();
    }
}

void ModulatorSynthVoice::setInactive()
{
    pitchIncrement = 0.0;
    active = false;
}

// Decides whether the voice is finished. A completed kill fade ends it whatever the envelopes do.
// Otherwise it lives while a polyphonic gain envelope plays or an effect tail sounds. The released
// flag is not consulted, so a held note whose envelopes have ended is reset too.
[[gnu::hot]] void ModulatorSynthVoice::checkRelease()
{
    // The level 0.001 is -60 dB, the depth that getKillFadeFactor() reaches over the kill fade
    // time, so the voice is reset at about the end of that time.
    if (killFlag && killFadeLevel < 0.001f)
    {
        resetVoice();
        return;
    }

    // Envelopes that this segment's calculation found holding still all play
    // (it finds a voice steady only with active polyphonic envelopes).
    if (auto* gainSlot = ownerSynth->getGainSlot(); gainSlot != nullptr && gainSlot->takeSteadyVoice (voiceIndex))
        return;

    if (auto* gainChain = ownerSynth->getGainChain())
        if (gainChain->hasActivePolyEnvelopes() && gainChain->arePolyEnvelopesPlaying (voiceIndex))
            return;

    if (auto* fx = ownerSynth->getEffectChain())
        for (auto* ve : fx->getVoiceEffects())
            if (! ve->isBypassed() && ve->hasTail() && ve->isTailingOff())
                return;

    resetVoice();
}

// Returns the voice to idle without touching the active set. Callers iterate over that set while
// they reset voices, so the voice is only queued for removal.
void ModulatorSynthVoice::resetVoice()
{
    clearCurrentNote();

    for (int i : { 0, 1 }) // the gain and the pitch slot
        if (auto* slot = ownerSynth->getModulationChainSlot (i))
            slot->resetVoice (voiceIndex);

    if (auto* fx = ownerSynth->getEffectChain())
        fx->resetVoice (voiceIndex);

    killFadeLevel = 1.0f;
    pitchIncrement = 0.0;
    // An idle voice carries the latest possible start time, so it can't pass for the oldest one
    // when killOldestVoice() compares times.
    startTime = std::numeric_limits<double>::max();
    playbackPosition = 0.0;
    killFlag = false;
    released = false;
    active = false;
    pitchFade.reset (1.0);
    volumeFade.reset (1.0f);

    ownerSynth->addToPendingRemoveVoices (this);

    // This wipes the event that identifies voices of the same note. Code that looks for siblings
    // must therefore copy the event before it resets the first voice.
    startEvent = OrvaEvent();
}

// Takes over the note's own transposition, gain and detune. Both faders are reset to these values,
// so a later volume or pitch fade starts from the level the note has and not from 1. An event
// without detune gets exactly 1.0 and skips the pitch calculation.
void ModulatorSynthVoice::setStartEvent (const OrvaEvent& e) noexcept
{
    startEvent = e;
    transposeAmount = e.getTransposeAmount();
    eventGainFactor = gainFromDecibelByte (e.getGainDb());
    eventPitchFactor = (e.getCoarseDetune() == 0 && e.getFineDetune() == 0) ? 1.0 : e.getPitchFactorFromEvent();
    volumeFade.reset (eventGainFactor);
    pitchFade.reset (eventPitchFactor);
}

void ModulatorSynthVoice::applyEventPitchFactor (float* values, int numSamples) noexcept
{
    const float factor = (float) eventPitchFactor;

    for (int i = 0; i < numSamples; ++i)
    {
        eventPitchFactor = pitchFade.next();
        values[i] *= factor;
    }
}

// Scales the voice's own buffer by its polyphonic gain. Monophonic gain is left out here, since
// postVoiceRendering() multiplies it once onto the sum of the voices.
void ModulatorSynthVoice::applyGainModulation (int startSample, int numSamples) noexcept
{
    auto* slot = ownerSynth->getGainSlot();

    if (slot == nullptr)
        return;

    const int numChannels = juce::jmin (2, voiceBuffer.getNumChannels());

    // The usual stereo voice: both channels in one pass, with no call per channel.
    // The gain is the voice's values or one constant.
    const auto multiply = [&] (auto gain)
    {
        if (numChannels == 2)
            modulator_synth_detail::multiplyStereo (voiceBuffer.getWritePointer (0, startSample),
                                                    voiceBuffer.getWritePointer (1, startSample), gain, numSamples);
        else
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (c, startSample), gain, numSamples);
    };

    // Per-sample values take precedence; the constant counts only when there are none. A constant
    // of exactly 1 changes nothing, so the multiplication is skipped.
    if (auto* values = slot->getVoiceValuesForReading (startSample))
        multiply (values);
    else if (const float constant = slot->getConstantValue(); constant != 1.0f)
        multiply (constant);
}

//==============================================================================
ModulatorSynth::Documentation::Documentation()
{
    title = "Sound generator";

    addAttribute (0, "Gain", "Gain", "The volume of the synth. It is stored as gain value from `0...1` so you need to use the conversion functions when using decibel ranges");
    addAttribute (1, "Balance", "Balance", "The stereo balance of the synth. The range is `-100...100`");
    addAttribute (2, "VoiceLimit", "VoiceLimit", "The number of voices that this synth can play.");
    addAttribute (3, "KillFadeTime", "KillFadeTime", "If you play more than the number of available voices this determines the fade out time of the voice that is going to be killed in ms");

    addChain (0, "MidiProcessor", "MIDI", "Every MIDI message that is received by the sound generator will be processed by this chain. If you ignore the message here, it won't be passed to child modules");
    addChain (1, "GainModulation", "Gain", "The volume modulation of this sound generator. The modulation range 0...1 will be used as gain value");
    addChain (2, "PitchModulation", "Pitch", "The pitch modulation of this sound generator. The modulation range 0...1 will be converted to pitch values according to the BiPolar parameter");
    addChain (3, "EffectChain", "FX", "the effect chain of this module");
}

//==============================================================================
ModulatorSynth::ModulatorSynth (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices),
      modChains (std::make_unique<ModulatorChainCollection>()),
      internalBuffer (2, 0),
      scratchBuffer (1, 0),
      scratchBuffer2 (1, 0)
{
    // The order fixes the slot numbers: gain is 0 and pitch is 1. finaliseModulationChains() and
    // ModulatorSynthVoice::resetVoice() address the slots by these numbers, so a further chain
    // belongs after these two.
    modChains->addChainDescription ({ this, "GainModulation", 0, (int) Modulation::GainMode });
    modChains->addChainDescription ({ this, "PitchModulation", 0, (int) Modulation::PitchMode });

    midiProcessorChain = std::make_unique<MidiProcessorChain> (mc, "Midi Processor", this);
    midiProcessorChain->setOwnerSynth (this);
    midiProcessorChain->setEditorState (Processor::Visible, false);

    effectChain = std::make_unique<EffectProcessorChain> (this, "FX", numVoices);
    // The effect chain keeps working with this synth's event list, so the list has to be a member
    // that lives as long as the chain does.
    effectChain->setOwnerEventBuffer (&eventBuffer);

    midiProcessorChain->setParentProcessor (this);
    effectChain->setParentProcessor (this);

    setVoiceLimit (numVoices);

    // Writes 0 to the time and the interval of each timer, the state that isTimerDue() and
    // getFreeTimerSlot() read as stopped and free.
    for (int i = 0; i < numSynthTimers; ++i)
        stopSynthTimer (i);

    getMatrix().setOwnerProcessor (this);
    getMatrix().resetConnections();

    addAttribute ("Gain", AttributeRanges::normalised);
    addAttribute ("Balance", { -100.0f, 100.0f });
    addAttribute ("VoiceLimit", { (float) minVoiceLimit, (float) maxVoiceLimit });
    addAttribute ("KillFadeTime", { 0.0f, (float) maxKillFadeTime });

    editorStateIdentifiers.add ("OverviewFolded");
    editorStateIdentifiers.add ("MidiProcessorShown");
    editorStateIdentifiers.add ("GainModulationShown");
    editorStateIdentifiers.add ("PitchModulationShown");
    editorStateIdentifiers.add ("EffectChainShown");

    setBalance (0.0f);
}

// Voices go first because they hold a plain pointer to this synth. The gain and pitch pointers and
// the slot pointers refer to objects inside the chain collection, so they are cleared before the
// collection drops its chains.
ModulatorSynth::~ModulatorSynth()
{
    deleteAllVoices();

    midiProcessorChain = nullptr;
    gainChain = nullptr;
    pitchChain = nullptr;
    gainModulationSlot = pitchModulationSlot = nullptr;
    effectChain = nullptr;
    modChains->clearChains();
    soundCollector = nullptr;
}

//==============================================================================
float ModulatorSynth::readAttribute (int index) const
{
    switch (index)
    {
        case Gain:         return gain.load();
        case Balance:      return balance.load();
        // Reports the limit that was set. The lower limit that note-ons obey, softVoiceLimit, is
        // not visible through the attribute.
        case VoiceLimit:   return (float) voiceLimit;
        case KillFadeTime: return (float) killFadeTime.load();
        default:           return 0.0f;
    }
}

float ModulatorSynth::getDefaultValue (int index) const
{
    switch (index)
    {
        case Gain:         return 1.0f;
        case Balance:      return 0.0f;
        case VoiceLimit:   return 64.0f;
        case KillFadeTime: return 20.0f;
        default:           return 0.0f;
    }
}

Processor* ModulatorSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MidiProcessor:   return midiProcessorChain.get();
        case GainModulation:  return gainChain;
        case PitchModulation: return pitchChain;
        case EffectChain:     return effectChain.get();
        default:              return nullptr;
    }
}

const Processor* ModulatorSynth::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynth*> (this)->getChildProcessor (index);
}

void ModulatorSynth::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain:         gain.store (newValue); break;
        case Balance:      setBalance (newValue); break;
        case VoiceLimit:   setVoiceLimit ((int) newValue); break;
        case KillFadeTime: setKillFadeTime (newValue); break;
        default:           break;
    }
}

void ModulatorSynth::setBalance (float newBalance) noexcept
{
    // A NaN or infinite value is ignored, and the stored balance and both channel gains keep their
    // last state.
    if (! std::isfinite (newBalance))
        return;

    balance.store (newBalance);

    if (newBalance * 100.0f == 0.0f)
    {
        leftBalanceGain.store (1.0f);
        rightBalanceGain.store (1.0f);
        return;
    }

    const float p = juce::jlimit (-1.0f, 1.0f, newBalance);
    const float angle = (p + 1.0f) * juce::MathConstants<float>::pi * 0.25f;

    leftBalanceGain.store (std::cos (angle) * juce::MathConstants<float>::sqrt2);
    rightBalanceGain.store (std::sin (angle) * juce::MathConstants<float>::sqrt2);
}

// Keeps two limits. voiceLimit is the clamped setting, and softVoiceLimit is what
// enforceVoiceLimit() counts against. A setting of 64 with a multiplier of 4 gives a soft limit of
// 16. However small the setting, the soft limit stays at 2 or more.
void ModulatorSynth::setVoiceLimit (int newVoiceLimit) noexcept
{
    voiceLimit = juce::jlimit (minVoiceLimit, maxVoiceLimit, newVoiceLimit);

    float factor = 1.0f;

    switch (getEngine()->getVoiceAmountMultiplier())
    {
        case 2:  factor = 0.5f; break;
        case 4:  factor = 0.25f; break;
        case 8:  factor = 0.125f; break;
        default: factor = 1.0f; break;
    }

    softVoiceLimit = juce::jmax (2, (int) ((float) voiceLimit * factor));
}

// Stores the clamped time and passes the matching per-sample factor to each voice. The factor
// depends on the sample rate, so prepareToPlay() calls this again with the stored time and
// addVoice() does the same calculation for a new voice.
void ModulatorSynth::setKillFadeTime (double milliseconds) noexcept
{
    if (! std::isfinite (milliseconds))
        return;

    milliseconds = juce::jlimit (0.0, maxKillFadeTime, milliseconds);
    killFadeTime.store (milliseconds);

    const float factor = getKillFadeFactor (milliseconds, getSampleRate());

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->setKillFadeFactor (factor);
}

float ModulatorSynth::getKillFadeFactor (double milliseconds, double sampleRate) noexcept
{
    // Falls by 60 dB over the time; a time shorter than a sample (or no rate yet) cuts at once.
    const double samples = milliseconds * 0.001 * sampleRate;

    // Written as a negated comparison so that a NaN also ends up here and gives 0, the immediate
    // cut.
    if (! (samples >= 1.0))
        return 0.0f;

    // The nth root of 0.001 reaches -60 dB after n multiplications. At 20 ms and 44100 Hz n is 882
    // and the factor about 0.9922. The limit keeps the conversion to int in range for extreme
    // products.
    const int n = (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());
    return (float) std::pow (0.001, 1.0 / (double) n);
}

void ModulatorSynth::setDisabledChain (int chainIndex, bool disabled) noexcept
{
    if (! juce::isPositiveAndBelow (chainIndex, (int) numInternalChains))
        return;

    // Each chain has one bit, so chain 2 uses the value 4. The atomic read-modify-write keeps
    // simultaneous changes to different chains from overwriting each other.
    if (disabled)
        disabledChains.fetch_or (1 << chainIndex);
    else
        disabledChains.fetch_and (~(1 << chainIndex));
}

bool ModulatorSynth::isChainDisabled (int chainIndex) const noexcept
{
    return juce::isPositiveAndBelow (chainIndex, (int) numInternalChains)
        && (disabledChains.load() & (1 << chainIndex)) != 0;
}

//==============================================================================
void ModulatorSynth::finaliseModulationChains()
{
    // Creates the chains from the descriptions given in the constructor. Until this has run,
    // gainChain and pitchChain are null and getChildProcessor() returns null for them.
    // applyPitchForVoice() and postVoiceRendering() use the slot pointers without a null test, so
    // rendering has to wait for it.
    modChains->createChains();

    gainChain = modChains->getChain (0);
    pitchChain = modChains->getChain (1);

    gainModulationSlot = &(*modChains)[0];
    // Monophonic gain stays out of the per-voice values because postVoiceRendering() applies it to
    // the mix. Including it here as well would apply it twice.
    gainModulationSlot->setIncludeMonophonicValues (false);
    gainModulationSlot->setExpandVoiceValues (true);

    pitchModulationSlot = &(*modChains)[1];
    pitchModulationSlot->setUseMonophonicBufferDirectly (false);
    pitchModulationSlot->setExpandVoiceValues (true);

    if (auto* f = pitchChain->getFactoryType())
        f->setConstrainer (new NoGlobalEnvelopeConstrainer(), true);

    gainChain->getModulatorHandler().valueToTextConverter = [] (float v)
    {
        // Zero and negative values have no logarithm and show as -100 dB, which is also the lowest
        // value displayed. A gain of 0.5 reads "-6.0 dB".
        const float db = v <= 0.0f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (v));
        return juce::String (db, 1) + " dB";
    };

    pitchChain->getModulatorHandler().valueToTextConverter = [] (float v)
    {
        // The full modulation value of 1 stands for one octave, so 0.5 reads "6.00 st".
        return juce::String (v * 12.0f, 2) + " st";
    };

    disabledChains.store (0);

    for (auto& slot : *modChains)
        if (auto* chain = slot.getChain())
            chain->setParentProcessor (this);

    chainsFinalised = true;
}

void ModulatorSynth::addVoice (ModulatorSynthVoice* v)
{
    // A voice takes its index from the number of voices its owner has when it is constructed. Each
    // voice must therefore be added before the next one is constructed; otherwise the index
    // differs from its place in the array, and getModulatorSynthVoice() and the modulation slots
    // would address another voice.
    juce::Synthesiser::addVoice (v);

    const double sr = getSampleRate();
    // Needed for voices added after the kill fade time was set, since setKillFadeTime() reaches
    // only the voices that exist when it runs.
    v->setKillFadeFactor (getKillFadeFactor (killFadeTime.load(), sr));

    // Before the first preparation there is no rate to pass on. prepareToPlay() then gives the
    // voice its rate and buffer size.
    if (sr > 0.0)
    {
        v->juce::SynthesiserVoice::setCurrentPlaybackSampleRate (sr);
        v->setCurrentPlaybackSampleRate (sr, getLargestBlockSize());
    }
}

void ModulatorSynth::addSound (ModulatorSynthSound* s)
{
    juce::Synthesiser::addSound (s);
}

void ModulatorSynth::ensureDefaultEnvelope()
{
    // Containers get no envelope, and nothing can be added before the gain chain exists. Other
    // synths usually need one: startVoiceWithSound() refuses to start a voice without an active
    // polyphonic envelope while requiresEnvelope is set.
    if (dynamic_cast<ModulatorSynthChain*> (this) != nullptr || gainChain == nullptr)
        return;

    EnvelopeModulatorFactoryType envelopes (getVoiceAmount(), Modulation::GainMode, this);
    auto* env = envelopes.createProcessor (envelopes.getProcessorTypeIndex ("SimpleEnvelope"), "DefaultEnvelope");

    // The envelope library registers it with every build.
    jassert (env != nullptr);

    if (env == nullptr)
        return;

    gainChain->getHandler()->add (env, nullptr);
    setEditorState (GainModulationShown, true);
}

void ModulatorSynth::prepareToPlay (double newSampleRate, int blockSize)
{
    LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());

    // The answer is stored so that the render code can test a flag instead of asking for the root.
    // It is updated before the early return below, so a call that leaves the rate alone still
    // refreshes it.
    preparedAsRoot = isRootContainer();

    if (newSampleRate == -1.0)
        return;

    // The channel count follows the routing matrix while the length stays as it is. The block
    // below extends the length when the new block is longer.
    internalBuffer.setSize (getMatrix().getNumSourceChannels(), internalBuffer.getNumSamples(), true, false, true);

    if (blockSize > 0)
    {
        for (auto* b : { &scratchBuffer, &scratchBuffer2, &internalBuffer })
        {
            // Buffers only grow. After a change from 1024 to 256 samples they still hold 1024,
            // which is why the render code limits itself to the block length instead of using the
            // buffer size.
            if (b->getNumSamples() < blockSize)
            {
                b->setSize (b->getNumChannels(), blockSize, true, false, false);
                b->clear();
            }
        }
    }

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->setCurrentPlaybackSampleRate (newSampleRate, blockSize);

    // JUCE stops all notes when the rate changes, so an unchanged rate is not passed on. This must
    // come before setKillFadeTime() below, which reads the synthesiser's rate to work out the fade
    // factor.
    if (newSampleRate != juce::Synthesiser::getSampleRate())
        juce::Synthesiser::setCurrentPlaybackSampleRate (newSampleRate);

    Processor::prepareToPlay (newSampleRate, blockSize);

    midiProcessorChain->prepareToPlay (newSampleRate, blockSize);

    for (auto& slot : *modChains)
        slot.prepareToPlay (newSampleRate, blockSize);

    effectChain->prepareToPlay (newSampleRate, blockSize);

    setKillFadeTime (killFadeTime.load());

    // A synth in a group and the two named types may start voices without a polyphonic envelope;
    // all others need one. The flag is evaluated only here, so a change of group membership takes
    // effect with the next preparation.
    if (isInGroup())
        requiresEnvelope = false;
    else
        requiresEnvelope = getType() != juce::Identifier ("GlobalModulatorContainer")
                        && getType() != juce::Identifier ("MacroModulationSource");
}

void ModulatorSynth::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    Processor::setBypassed (shouldBeBypassed, notify);

    if (shouldBeBypassed)
    {
        // On the way into bypass the master effects are told straight away, while skipRendering
        // changes only when the function passed to killVoicesAndCall() runs. Until then
        // needsRendering() still answers from the voices and the effect tails.
        effectChain->killMasterEffects();
    }
    else
    {
        // The tail count and the ramps are the render's state.
        LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());
        effectChain->updateSoftBypass();
    }

    getEngine()->killVoicesAndCall (this, [shouldBeBypassed] (Processor* p)
    {
        static_cast<ModulatorSynth*> (p)->setSkipRendering (shouldBeBypassed);
        return SafeFunctionCall::Status::OK;
    }, EngineServices::SampleLoadingThread);
}

void ModulatorSynth::numSourceChannelsChanged()
{
    LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());

    const int numSource = getMatrix().getNumSourceChannels();

    // A buffer without length has not been prepared yet, and prepareToPlay() will give it the
    // right channel count. The lock keeps the render from using the buffer while it is replaced.
    if (internalBuffer.getNumSamples() > 0 && internalBuffer.getNumChannels() != numSource)
        internalBuffer.setSize (numSource, internalBuffer.getNumSamples());

    for (auto* me : effectChain->getMasterEffects())
    {
        me->getMatrix().setNumSourceChannels (numSource);
        me->getMatrix().setNumDestinationChannels (numSource);
    }
}

void ModulatorSynth::numDestinationChannelsChanged()
{
    const int numSource = getMatrix().getNumSourceChannels();

    // Master effects work in place on the internal buffer, so their input and output counts both
    // follow the source channels. The destination count matters only later, in routeToOutput().
    for (auto* me : effectChain->getMasterEffects())
    {
        me->getMatrix().setNumSourceChannels (numSource);
        me->getMatrix().setNumDestinationChannels (numSource);
    }
}

//==============================================================================
juce::ValueTree ModulatorSynth::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();

    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);

    // The attributes are stored under their identifiers, and restoreFromValueTree() reads them
    // back with the same loop. Renaming an identifier would make values saved under the old name
    // unreadable.
    for (int i = 0; i < numModulatorSynthParameters; ++i)
        v.setProperty (getIdentifierForParameterIndex (i), (double) getAttribute (i), nullptr);

    v.setProperty ("IconColour", juce::String::toHexString ((juce::int64) iconColour), nullptr);

    return v;
}

void ModulatorSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    const auto matrix = v.getChildWithName ("RoutingMatrix");

    if (matrix.isValid())
        getMatrix().restoreFromValueTree (matrix);

    // A property that is absent is read as 0, not as the value from getDefaultValue(). Each value
    // takes the normal attribute path, so a voice limit of 0 is raised to the minimum there.
    for (int i = 0; i < numModulatorSynthParameters; ++i)
        setInternalAttribute (i, (float) (double) v.getProperty (getIdentifierForParameterIndex (i), 0.0));

    iconColour = (juce::uint32) v.getProperty ("IconColour", "0").toString().getHexValue64();

    Processor::restoreFromValueTree (v);
}

//==============================================================================
ModulationChainSlot* ModulatorSynth::getModulationChainSlot (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, modChains->size()) ? &(*modChains)[index] : nullptr;
}

int ModulatorSynth::getNumModulationChainSlots() const noexcept
{
    return modChains->size();
}

ModulatorSynthVoice* ModulatorSynth::getModulatorSynthVoice (int index) const noexcept
{
    return static_cast<ModulatorSynthVoice*> (voices[index]);
}

bool ModulatorSynth::isRootContainer() const noexcept
{
    const Processor* root = getEngine()->getRootProcessor();
    return root == this;
}

void ModulatorSynth::addToPendingRemoveVoices (ModulatorSynthVoice* v) noexcept
{
    // A voice outside the active set (an idle voice stopped by all-notes-off)
    // would make the count of active minus pending voices wrong.
    if (activeVoices.contains (v))
        pendingRemoveVoices.insert (v);

    // The counts are refreshed even when the voice was not inserted, so the atomics match both
    // sets whichever way the test went.
    updateVoiceCounts();
}

// Mirrors the sizes of the two sets in atomics, so that needsRendering() and getNumActiveVoices()
// never have to touch the sets. It must follow each change to either set, or those two answers go
// stale.
void ModulatorSynth::updateVoiceCounts() noexcept
{
    numActiveInSet.store (activeVoices.size(), std::memory_order_relaxed);
    numPendingInSet.store (pendingRemoveVoices.size(), std::memory_order_relaxed);
}

//==============================================================================
void ModulatorSynth::renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events)
{
    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::SynthRendering, this);
    const int numSamples = output.getNumSamples();
    // Decided before any voice renders, because it selects the buffer the voices add to. On the
    // straight path that is the output itself and the internal buffer is left untouched. Otherwise
    // the internal buffer has to be cleared first, since voices add to what is there.
    const bool straight = takeStraightRendering (output, numSamples);

    if (straight)
        voiceMix = &output;
    else
        clearInternalBuffer (numSamples);

    processOrvaEventBuffer (events, numSamples);

    // No event: the block is one segment.
    if (eventBuffer.isEmpty())
    {
        if (numSamples > 0)
            renderSegment (0, numSamples);
    }
    else
    {
        renderSegmentsAndEvents (numSamples);
    }

    if (straight)
    {
        // The voices are in the output: no effect or meter has anything to do,
        // and the routing only scales. A sum of voices on silence is never -0,
        // so the unit gain leaves it as it is.
        voiceMix = &internalBuffer;
        effectChain->renderMasterEffects (output);

        const float g = gain.load();
        const float leftGain = g * leftBalanceGain.load(), rightGain = g * rightBalanceGain.load();

        if (leftGain != 1.0f || rightGain != 1.0f)
            modulator_synth_detail::scaleStereo (output.getWritePointer (0), output.getWritePointer (1),
                                                 leftGain, rightGain, numSamples);

        return;
    }

    // output stage
    const int numInternal = juce::jmin (internalBuffer.getNumChannels(), RoutableProcessor::MatrixData::maxNumChannels);
    auto view = makeBlockView (internalBuffer.getArrayOfWritePointers(), numInternal,
                               juce::jmin (numSamples, internalBuffer.getNumSamples()));

    checkChannels (DebugLogger::Location::SynthRendering, view.getNumSamples());
    effectChain->renderMasterEffects (view);

    // Gain and balance are applied while the signal is routed, so the master effects above always
    // work on the level before the volume control.
    routeToOutput (output, numSamples);
    updateRoutingPeaks (view, output, numSamples);
    updateOutputMeter (numSamples);
}

void ModulatorSynth::renderSegmentsAndEvents (int numSamples) noexcept
{
    // Renders up to each event's time, handles the event, then goes on. In a block of 512 with
    // events at 0 and 128, the first is handled with nothing rendered, then 128 samples follow,
    // the second event, and the last 384 samples.
    int position = 0;
    int remaining = numSamples;
    int eventIndex = 0;

    while (remaining > 0)
    {
        while (eventIndex < eventBuffer.getNumUsed() && eventBuffer.getEvent (eventIndex).isIgnored())
            ++eventIndex;

        if (eventIndex >= eventBuffer.getNumUsed())
        {
            renderSegment (position, remaining);
            break;
        }

        const OrvaEvent e = eventBuffer.getEvent (eventIndex++);
        // An event earlier than the current position gives a length of 0 and is handled at once.
        // One beyond the end of the block uses up the remaining samples and is handled after them.
        const int segment = juce::jmax (0, juce::jmin (e.getTimeStamp() - position, remaining));

        if (segment > 0)
            renderSegment (position, segment);

        handleOrvaEvent (e);

        position += segment;
        remaining -= segment;
    }

    // Handles the events left when the last sample has been rendered, such as several at or after
    // the block's end. Without this their note-offs would be lost and voices would hang.
    for (; eventIndex < eventBuffer.getNumUsed(); ++eventIndex)
    {
        const OrvaEvent e = eventBuffer.getEvent (eventIndex);

        if (! e.isIgnored())
            handleOrvaEvent (e);
    }
}

void ModulatorSynth::checkChannels (DebugLogger::Location location, int numSamples, int startSample) noexcept
{
    // The static test comes first, so without logging the cost is a single check. Only then is
    // this engine's own logger asked.
    if (! DebugLogger::anyLogging())
        return;

    auto& logger = getEngine()->getDebugLogger();

    if (! logger.isLogging())
        return;

    const int n = juce::jmin (numSamples, internalBuffer.getNumSamples() - startSample);

    for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
        logger.checkSampleData (this, location, (c % 2) == 0, internalBuffer.getReadPointer (c, startSample), n);
}

void ModulatorSynth::updateRoutingPeaks (const juce::AudioSampleBuffer& source, const juce::AudioSampleBuffer& output, int numSamples) noexcept
{
    auto& matrix = getMatrix();

    // Measuring costs a pass over both buffers, so it is done only while an editor shows the
    // matrix.
    if (! matrix.isEditorShown())
        return;

    matrix.setSourcePeaks (source, numSamples);
    matrix.setDestinationPeaks (output, numSamples);
}

void ModulatorSynth::renderSegment (int startSample, int numSamples) noexcept
{
    // Monophonic modulation and effect callbacks have to run before the voices, which use their
    // results for the same samples. The work after the voices acts on their sum and can be skipped
    // as a whole.
    preVoiceRendering (startSample, numSamples);
    renderActiveVoices (startSample, numSamples);

    if (hasPostVoiceWork())
        postVoiceRendering (startSample, numSamples);
}

void ModulatorSynth::routeToOutput (juce::AudioSampleBuffer& output, int numSamples) noexcept
{
    const float g = gain.load();
    // Source channels alternate between the left and the right gain: 0, 2 and 4 use the first
    // entry, 1, 3 and 5 the second.
    const float gains[2] = { g * leftBalanceGain.load(), g * rightBalanceGain.load() };

    const int numChannels = juce::jmin (internalBuffer.getNumChannels(), getMatrix().getNumSourceChannels());
    const int numToCopy = juce::jmin (numSamples, internalBuffer.getNumSamples(), output.getNumSamples());

    const auto destinationFor = [&] (int j)
    {
        // A source without a connection, or with one beyond the matrix or the output buffer,
        // yields -1 and is left out of the output.
        const int d = getMatrix().getConnectionForSourceChannel (j);
        return d >= 0 && d < getMatrix().getNumDestinationChannels() && d < output.getNumChannels() ? d : -1;
    };

    // The usual stereo pair into two different channels: one pass.
    if (numChannels == 2 && numToCopy > 0)
    {
        const int d0 = destinationFor (0), d1 = destinationFor (1);

        // When both sources go to the same channel, or one goes nowhere, the loop below handles
        // them. It adds one source at a time, so two sources may share a destination.
        if (d0 >= 0 && d1 >= 0 && d0 != d1)
        {
            modulator_synth_detail::addStereo (output.getWritePointer (d0), output.getWritePointer (d1),
                                               internalBuffer.getReadPointer (0), internalBuffer.getReadPointer (1),
                                               gains[0], gains[1], numToCopy);
            return;
        }
    }

    for (int j = 0; j < numChannels; ++j)
        if (const int d = destinationFor (j); d >= 0)
            output.addFrom (d, 0, internalBuffer, j, 0, numToCopy, gains[j & 1]);
}

void ModulatorSynth::processOrvaEventBuffer (const OrvaEventBuffer& events, int numSamples) noexcept
{
    // Nothing comes in and nothing could add an event: the block has none.
    if (events.isEmpty() && ! timersUsed.load() && midiProcessorChain->isIdle()
        && (! preparedAsRoot || (! wasPlaying && ! getEngine()->isHostPlaying())))
    {
        // The list still holds the events of the previous block. Left in place, they would be
        // played a second time.
        if (! eventBuffer.isEmpty())
            eventBuffer.clear();

        return;
    }

    processEvents (events, numSamples);
}

void ModulatorSynth::processEvents (const OrvaEventBuffer& events, int numSamples) noexcept
{
    eventBuffer.copyFrom (events);

    // Timer and host events are added before the MIDI chain runs, so its processors see them
    // together with the incoming events. The raster alignment comes last to cover whatever the
    // processors have added or moved.
    if (timersUsed.load())
        for (int i = 0; i < numSynthTimers; ++i)
            if (isTimerDue (i, numSamples))
                handleTimer (i, numSamples);

    if (preparedAsRoot)
        handleHostInfoEvents (numSamples);

    midiProcessorChain->processEventBuffer (eventBuffer, numSamples);

    eventBuffer.alignEventsToRaster (numSamples);
}

void ModulatorSynth::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // While the engine is suspending, or already suspended, only all-notes-off gets through. Other
    // events, note-ons included, are dropped, so no new voice starts during the fade.
    if (getEngine()->getSuspensionState() >= EngineServices::FadingOut)
    {
        if (e.isAllNotesOff())
        {
            preOrvaEventCallback (e);
            stopAllNotes (e.getChannel());
        }

        return;
    }

    // Modulators and effects see the event before any voice reacts to it, so a voice started by
    // this event already meets their updated state.
    preOrvaEventCallback (e);

    switch (e.getType())
    {
        case OrvaEvent::Type::NoteOn:
            handleNoteOn (e);
            break;

        case OrvaEvent::Type::NoteOff:
            handleNoteOff (e);
            break;

        case OrvaEvent::Type::Controller:
        {
            const int channel = e.getChannel();
            const bool down = e.getControllerValue() >= 64;

            // Values of 64 and above mean down. Sustain and sostenuto use the clamped channel, the
            // one voices are started with, so they find voices started from an event with a
            // channel outside 1 to 16.
            if (e.getControllerNumber() == 64)
                handlePedal (voiceChannel (channel), down, false);
            else if (e.getControllerNumber() == 66)
                handlePedal (voiceChannel (channel), down, true);
            else if (e.getControllerNumber() == 67 && juce::isPositiveAndBelow (channel - 1, 16))
                handleSoftPedal (channel, down);

            break;
        }

        case OrvaEvent::Type::AllNotesOff:
            stopAllNotes (e.getChannel());
            break;

        case OrvaEvent::Type::VolumeFade:
            setVolumeFadeForEvent (e.getEventId(), e.getFadeTime(), gainFromDecibelByte (e.getGainDb()));
            break;

        case OrvaEvent::Type::PitchFade:
            setPitchFadeForEvent (e.getEventId(), e.getFadeTime(), e.getPitchFactorFromEvent());
            break;

        default:
            break;
    }
}

void ModulatorSynth::preOrvaEventCallback (const OrvaEvent& e)
{
    // All-notes-off also stops the synth's timers, whatever channel the event carries.
    if (e.isAllNotesOff())
        for (int i = 0; i < numSynthTimers; ++i)
            stopSynthTimer (i);

    for (auto& slot : *modChains)
        slot.handleOrvaEvent (e);

    if (! effectChain->isBypassed())
        for (auto* fx : effectChain->getAllEffects())
            if (! fx->isBypassed())
                fx->handleOrvaEvent (e);
}

void ModulatorSynth::stopAllNotes (int midiChannel) noexcept
{
    // A channel of 0 or less addresses all voices. Any other channel is clamped in the same way as
    // when the voice was started, or the comparison would miss it.
    for (auto* v : voices)
        if (midiChannel <= 0 || v->isPlayingChannel (voiceChannel (midiChannel)))
            v->stopNote (1.0f, true);

    sustainPedals = 0;
}

// Pressing a pedal marks the voices of the channel whose keys are down. Releasing it clears the
// mark and stops each voice that neither its key nor the other pedal still holds.
void ModulatorSynth::handlePedal (int midiChannel, bool isDown, bool sostenuto) noexcept
{
    auto& bits = sostenuto ? sostenutoPedals : sustainPedals;

    for (auto* v : voices)
    {
        if (! v->isPlayingChannel (midiChannel))
            continue;

        if (isDown)
        {
            if (v->isKeyDown())
            {
                if (sostenuto)
                    v->setSostenutoPedalDown (true);
                else
                    v->setSustainPedalDown (true);
            }
        }
        else
        {
            if (sostenuto)
                v->setSostenutoPedalDown (false);
            else
                v->setSustainPedalDown (false);

            // Asks for the other pedal. A voice held by sustain and sostenuto together goes on
            // sounding when one of them is lifted and stops when the second one is.
            const bool held = sostenuto ? v->isSustainPedalDown() : v->isSostenutoPedalDown();

            if (! v->isKeyDown() && ! held && v->isVoiceActive())
                v->stopNote (1.0f, true);
        }
    }

    // The voices carry their own marks, but a note started later has none yet. For the sustain
    // pedal, startVoiceWithSound() reads this mask to mark such a note.
    setPedalBit (bits, midiChannel, isDown);
}

void ModulatorSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    // Wraps a plain JUCE note-on in an event so that it follows the same path as the rest. The
    // values are limited before the conversion to bytes, which would otherwise wrap around.
    OrvaEvent e (OrvaEvent::Type::NoteOn,
                 (juce::uint8) juce::jlimit (0, 127, midiNoteNumber),
                 (juce::uint8) juce::jlimit (0, 127, (int) (velocity * 127.0f)),
                 (juce::uint8) juce::jlimit (0, 255, midiChannel));
    handleNoteOn (e);
}

void ModulatorSynth::handleNoteOn (const OrvaEvent& e) noexcept
{
    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::NoteOnCallback, this);

    if (collectSoundsToBeStarted (e) == 0)
        return;

    // Runs before voices are looked up and may shorten the list of sounds, so the size has to be
    // read again afterwards.
    enforceVoiceLimit (soundsToBeStarted.size());

    const bool mpe = getEngine()->isMpeEnabled();
    const int numSounds = soundsToBeStarted.size();

    for (int s = 0; s < numSounds; ++s)
    {
        auto* sound = soundsToBeStarted[s];
        ModulatorSynthVoice* freeVoice = nullptr;

        // Only started voices play a note; they are all in the active set.
        for (auto* mv : activeVoices)
        {
            // Finds voices that already play this note. The event comparison excludes voices
            // started earlier in this loop for the same note-on, which would otherwise be killed
            // when the note starts several sounds.
            if (mv->getCurrentlyPlayingNote() == e.getNoteNumber()
                && (mpe || mv->isPlayingChannel (voiceChannel (e.getChannel())))
                && mv->getCurrentOrvaEvent() != e)
            {
                flagVoiceIfKillPending (mv);
            }
        }

        for (auto* v : voices)
        {
            if (auto* mv = static_cast<ModulatorSynthVoice*> (v); ! mv->isActive())
            {
                freeVoice = mv;
                break;
            }
        }

        // A voice that is fading out is still active and can't be reused yet. When no voice is
        // idle the sound is dropped.
        if (freeVoice == nullptr)
            continue;

        // The time and the event must be set before the voice starts: the start time ranks voices
        // by age, and the event supplies the gain and pitch of the note. Modulators and effects
        // start next, and the voice itself last.
        freeVoice->setStartTime (getEngine()->getUptime());
        freeVoice->setStartEvent (e);
        preStartVoice (freeVoice->getVoiceIndex(), e);
        startVoiceWithSound (freeVoice, sound, e);
    }
}

int ModulatorSynth::collectSoundsToBeStarted (const OrvaEvent& e)
{
    const int note = e.getNoteNumber() + e.getTransposeAmount();
    const int channel = e.getChannel();
    const float velocity = (float) e.getVelocity() / 127.0f;

    soundsToBeStarted.clear();

    // An installed collector replaces the whole selection, so the channel, note and velocity tests
    // below do not run for it.
    if (soundCollector != nullptr)
    {
        soundCollector->collect (e, soundsToBeStarted);
        return soundsToBeStarted.size();
    }

    for (auto* s : sounds)
    {
        auto* ms = static_cast<ModulatorSynthSound*> (s);

        if (soundCanBePlayed (ms, channel, note, velocity))
            soundsToBeStarted.insert (ms);
    }

    return soundsToBeStarted.size();
}

bool ModulatorSynth::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    return sound->appliesToChannel (midiChannel)
        && sound->appliesToNote (midiNoteNumber)
        && sound->appliesToVelocity ((int) (velocity * 127.0f));
}

// Makes room for the new voices and keeps one place spare. With a soft limit of 64, 64 active
// voices and one new sound, numFree is 0: the oldest voice is cut at once, giving 1, a second one
// is faded, giving 2, and the loop ends. It returns whether a voice was killed.
bool ModulatorSynth::enforceVoiceLimit (int numSoundsToStart)
{
    const int soft = softVoiceLimit;
    // Fading voices still count as active, because they leave the count only when they are reset.
    // Repeated note-ons therefore bring this number down to 0, where voices are cut instead of
    // faded.
    int numFree = soft - getNumActiveVoicesInternal();

    if (numSoundsToStart > soft)
    {
        numSoundsToStart = soft;
        soundsToBeStarted.truncate (soft);
    }

    bool killed = false;

    while (numFree <= numSoundsToStart)
    {
        const int numKilled = killOldestVoice (numFree != 0);

        // Nothing was left to kill. Without this exit the loop would not end when the sounds to
        // start need as many places as the limit has.
        if (numKilled == 0)
            break;

        killed = true;
        numFree += numKilled;
    }

    return killed;
}

// Chooses the oldest voice, looking at released ones first and at all active ones only when none
// is released. The return value counts the voice and its siblings, and 0 means that no voice could
// be ended.
int ModulatorSynth::killOldestVoice (bool fadeOut) noexcept
{
    for (const bool releasedOnly : { true, false })
    {
        ModulatorSynthVoice* winner = nullptr;

        for (auto* v : activeVoices)
        {
            if (! v->isActive() || (releasedOnly && ! v->isReleased()))
                continue;

            // A fading voice is no use when another fade is asked for, so it is skipped. When an
            // immediate cut is needed it is taken at once, ahead of voices that still sound
            // normally.
            if (v->isBeingKilled())
            {
                if (fadeOut)
                    continue;

                return killVoiceAndSiblings (v, false);
            }

            if (winner == nullptr || v->getVoiceStartTime() < winner->getVoiceStartTime())
                winner = v;
        }

        if (winner != nullptr)
            return killVoiceAndSiblings (winner, fadeOut);
    }

    // Reached when each active voice is already fading. One of them is then reset at once, even
    // though a fade was asked for, so the caller still gains a place.
    for (auto* v : activeVoices)
    {
        if (! v->isBeingKilled())
            continue;

        // A copy, because resetVoice() clears the voice's event and the siblings are found by
        // comparing with it.
        const OrvaEvent startEvent = v->getCurrentOrvaEvent();
        int numKilled = 0;

        for (auto* other : activeVoices)
        {
            if (other != v && other->isActive() && other->getCurrentOrvaEvent() == startEvent)
            {
                other->resetVoice();
                ++numKilled;
            }
        }

        v->resetVoice();
        return numKilled + 1;
    }

    return 0;
}

// A note that starts several sounds has one voice for each, all carrying the same event. They are
// ended together so that a layered note does not lose just one of its layers. The event is copied
// first because a reset clears it.
int ModulatorSynth::killVoiceAndSiblings (ModulatorSynthVoice* v, bool fadeOut) noexcept
{
    const OrvaEvent startEvent = v->getCurrentOrvaEvent();
    int numKilled = 0;

    for (auto* other : activeVoices)
    {
        if (other == v || ! other->isActive() || other->getCurrentOrvaEvent() != startEvent)
            continue;

        if (fadeOut)
            other->setKillFlag();
        else
            other->resetVoice();

        ++numKilled;
    }

    if (fadeOut)
        v->setKillFlag();
    else
        v->resetVoice();

    return numKilled + 1;
}

void ModulatorSynth::flagVoiceIfKillPending (ModulatorSynthVoice* v)
{
    // The caller has already found the voice to play the same note. Whether a repeated note cuts
    // the earlier one depends only on this setting.
    if (killRetriggeredNote)
        v->setKillFlag();
}

void ModulatorSynth::preStartVoice (int voiceIndex, const OrvaEvent& e)
{
    // Runs before the voice starts, so modulators and effects are ready when its first values are
    // requested. The index selects the same voice in the synth, in the slots and in the voice
    // effects.
    lastStartedVoice = getModulatorSynthVoice (voiceIndex);

    for (auto& slot : *modChains)
        slot.startVoice (voiceIndex);

    if (effectChain->isBypassed())
        return;

    for (auto* ve : effectChain->getVoiceEffects())
        if (! ve->isBypassed())
            ve->startVoice (voiceIndex, e);

    for (auto* me : effectChain->getMonophonicEffects())
        if (! me->isBypassed())
            me->startMonophonicVoice (e);

    for (auto* ma : effectChain->getMasterEffects())
        if (ma->getSoftBypassState() != MasterEffectProcessor::Bypassed)
            ma->startMonophonicVoice();
}

void ModulatorSynth::startVoiceWithSound (ModulatorSynthVoice* v, ModulatorSynthSound* s, const OrvaEvent& e) noexcept
{
    // Without a polyphonic envelope checkRelease() would find nothing that keeps the voice alive
    // and end it after its first segment, so it is not started at all.
    if (requiresEnvelope && (gainChain == nullptr || ! gainChain->hasActivePolyEnvelopes()))
        return;

    // A voice reset earlier in the block may still wait in the pending set. If it stayed there,
    // the next clean-up would remove the new note from the active set and it would fall silent.
    pendingRemoveVoices.remove (v);
    activeVoices.insert (v);
    updateVoiceCounts();

    const int channel = voiceChannel (e.getChannel());

    juce::Synthesiser::startVoice (v, s, channel, e.getNoteNumber(), (float) e.getVelocity() / 127.0f);
    // JUCE sets this mark from its own pedal table while it starts the voice. The synth keeps its
    // own table, so the mark has to be written after that call.
    v->setSustainPedalDown (isPedalDown (sustainPedals, channel));

    // The increment set by the voice's startNote() becomes the base pitch. applyPitchForVoice()
    // computes each segment from this base, so modulation does not accumulate from one segment to
    // the next.
    v->setStartPitchIncrement (v->getPitchIncrement());
}

void ModulatorSynth::handleNoteOff (const OrvaEvent& e)
{
    const float velocity = (float) e.getVelocity() / 127.0f;
    const int channel = voiceChannel (e.getChannel());

    // Only started voices carry an event; stopping one changes the pending set, not the active one.
    for (auto* v : activeVoices)
    {
        // Matched by event id and not by note number, so with two overlapping notes of the same
        // pitch each note-off ends its own one.
        if (v->getCurrentOrvaEvent().getEventId() != e.getEventId() || ! v->isPlayingChannel (channel))
            continue;

        auto sound = v->getCurrentlyPlayingSound();

        if (sound == nullptr || ! sound->appliesToChannel (channel))
            continue;

        // The key is marked as up even when a pedal holds the note. handlePedal() reads this mark
        // when the pedal is lifted and then stops the voice.
        v->setKeyDown (false);

        if (! (v->isSustainPedalDown() || v->isSostenutoPedalDown()))
            v->stopNote (velocity, true);
    }
}

void ModulatorSynth::setVolumeFadeForEvent (int eventId, int milliseconds, float targetGain) noexcept
{
    for (auto* v : activeVoices)
    {
        if (v->getCurrentOrvaEvent().getEventId() != eventId)
            continue;

        // A time of 0 jumps to the target. Factor and fader are set together; otherwise a later
        // fade would start from the fader's old value and the level would jump.
        if (milliseconds == 0)
        {
            v->setEventGainFactor (targetGain);
            v->getVolumeFade().reset (targetGain);
        }
        else
        {
            // The fader advances one step per sample: 50 ms at 44100 Hz make 2205 steps. The voice
            // applies the fade in renderNextBlock(), and a target of 0 ends the voice once it is
            // reached.
            const int steps = (int) std::floor ((double) milliseconds / 1000.0 * v->getSampleRate());
            v->getVolumeFade().setTargetValue (targetGain, steps);
        }
    }
}

void ModulatorSynth::setPitchFadeForEvent (int eventId, int milliseconds, double pitchFactor) noexcept
{
    for (int i = voices.size(); --i >= 0;)
    {
        auto* v = static_cast<ModulatorSynthVoice*> (voices.getUnchecked (i));

        if (! v->isActive() || v->getCurrentOrvaEvent().getEventId() != eventId)
            continue;

        if (milliseconds == 0)
        {
            // As with the volume, factor and fader change together, so the next fade starts from
            // the pitch that is heard.
            v->setEventPitchFactor (pitchFactor);
            v->getPitchFade().reset (pitchFactor);
        }
        else
        {
            const int steps = (int) std::floor ((double) milliseconds / 1000.0 * v->getSampleRate());
            v->getPitchFade().setTargetValue (pitchFactor, steps);
        }
    }
}

//==============================================================================
void ModulatorSynth::preVoiceRendering (int startSample, int numSamples)
{
    // Computed once per segment for the whole synth, before the loop over the voices asks for its
    // per-voice values.
    for (auto& slot : *modChains)
        slot.calculateMonophonicModulationValues (startSample, numSamples);

    for (auto* ve : effectChain->getVoiceEffects())
        if (! ve->isBypassed())
            ve->preRenderCallback (startSample, numSamples);
}

// The per-voice path (this, the voices and the modulation they ask for) is
// marked hot: linked side by side, apart from the rest (cmake/OrvaBuild.cmake).
[[gnu::hot]] void ModulatorSynth::renderActiveVoices (int startSample, int numSamples) noexcept
{
    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::SynthVoiceRendering, this);
    clearPendingRemoveVoices();

    // Fixed for the loop: a voice that ends while rendering goes to the pending set and stays in
    // the active one, so the indices remain valid. The two clean-ups, before and after, do the
    // removal.
    const int numActive = activeVoices.size();

    // What the chains decide alike for every voice is asked once.
    for (auto& slot : *modChains)
        slot.prepareVoiceLoop (numSamples);

    for (int i = 0; i < numActive; ++i)
    {
        auto* v = activeVoices[i];

        if (v == nullptr)
            continue;

        // The values must be used before the next voice is prepared. The scratch buffer, the
        // constant pitch flag and the slot's current values belong to one voice at a time, so this
        // call and the render call can't be split into two loops.
        calculateModulationValuesInLoop (v, startSample, numSamples);
        v->renderNextBlock (*voiceMix, startSample, numSamples);
    }

    clearPendingRemoveVoices();
}

inline void ModulatorSynth::applyPitchForVoice (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept
{
    const bool pitchFadeRunning = v->isPitchFadeActive();

    // Combines the base pitch, the event's detune and the constant modulation. While a pitch fade
    // runs the detune is left out, because it goes into the per-sample values below and would
    // otherwise count twice.
    v->setPitchIncrement (v->getStartPitchIncrement()
                          * (pitchFadeRunning ? 1.0 : v->getEventPitchFactor())
                          * (double) pitchModulationSlot->getConstantValue());

    constantPitchFlag = false;

    if (pitchFadeRunning)
    {
        auto* values = const_cast<float*> (pitchModulationSlot->getVoiceValuesForReading (startSample));

        if (values == nullptr)
        {
            // The modulation is constant, so there is no array to carry the fade. The scratch
            // buffer is filled with ones and takes the fade alone, and the flag makes
            // getPitchValuesForVoice() return this buffer instead of the slot's values.
            values = pitchModulationSlot->getScratchBuffer();

            if (values == nullptr)
                return;

            // The pointer moves to the segment, while getPitchValuesForVoice() returns the start
            // of the buffer. Readers of both kinds of values therefore index from the start of the
            // block.
            values += startSample;
            juce::FloatVectorOperations::fill (values, 1.0f, numSamples);
            constantPitchFlag = true;
        }

        v->applyEventPitchFactor (values, numSamples);
    }
}

// The flag picks the slot's call at compile time. The loop version relies on prepareVoiceLoop()
// having been called for the segment, as renderActiveVoices() does; the other one is for voices
// calculated outside that loop.
template <bool inVoiceLoop>
inline void ModulatorSynth::calculateSlotValues (int voiceIndex, int startSample, int numSamples) noexcept
{
    for (auto& slot : *modChains)
    {
        if constexpr (inVoiceLoop)
            slot.calculateModulationValuesInLoop (voiceIndex, startSample, numSamples);
        else
            slot.calculateModulationValuesForVoice (voiceIndex, startSample, numSamples);

        // Expansion is needed only when the voice has values of its own. A null pointer means a
        // constant, which has nothing to expand.
        if (slot.shouldExpandVoiceValues() && slot.getVoiceValuesForReading (0) != nullptr)
            slot.expandModulationValues (voiceIndex, startSample, numSamples);
    }
}

[[gnu::hot]] void ModulatorSynth::calculateModulationValuesForVoice (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept
{
    calculateSlotValues<false> (v->getVoiceIndex(), startSample, numSamples);
    applyPitchForVoice (v, startSample, numSamples);
}

[[gnu::hot]] void ModulatorSynth::calculateModulationValuesInLoop (ModulatorSynthVoice* v, int startSample, int numSamples) noexcept
{
    calculateSlotValues<true> (v->getVoiceIndex(), startSample, numSamples);
    applyPitchForVoice (v, startSample, numSamples);
}

// Valid only for the voice whose values were calculated last. A null result means the pitch is
// constant over the segment and is contained entirely in the voice's pitch increment.
[[gnu::hot]] const float* ModulatorSynth::getPitchValuesForVoice() const noexcept
{
    if (constantPitchFlag)
        return pitchModulationSlot->getScratchBuffer();

    return pitchModulationSlot->getVoiceValuesForReading (0);
}

// Has to be true whenever postVoiceRendering() would change the mix, since renderSegment() skips
// that call otherwise. New work added there needs its condition here as well.
bool ModulatorSynth::hasPostVoiceWork() const noexcept
{
    // The gain chain is the first slot's chain.
    if (gainChain != nullptr && gainChain->hasMonophonicParts())
        return true;

    if (effectChain->getVoiceEffects().isEmpty() && effectChain->getAllEffects().isEmpty())
        return false;

    return ! isEffectChainDisabled() && ! effectChain->isBypassed();
}

void ModulatorSynth::postVoiceRendering (int startSample, int numSamples) noexcept
{
    gainModulationSlot->expandMonophonicValues (startSample, numSamples);

    if (gainChain != nullptr && gainChain->hasMonophonicParts())
    {
        if (auto* values = gainModulationSlot->getMonophonicValues (startSample))
        {
            // Monophonic gain is the same for each voice, so one multiplication of the sum
            // replaces one per voice.
            for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::multiply (internalBuffer.getWritePointer (c, startSample), values, numSamples);

            auto& logger = getEngine()->getDebugLogger();

            if (logger.isLogging())
            {
                logger.checkSampleData (this, DebugLogger::Location::SynthPostVoiceRenderingGainMod, true, values, numSamples);
                checkChannels (DebugLogger::Location::SynthPostVoiceRendering, numSamples, startSample);
            }
        }
    }

    // The gain above is applied even when the effects are disabled or bypassed; only the effects
    // depend on this test.
    if (isEffectChainDisabled() || effectChain->isBypassed())
        return;

    if (effectChain->areVoiceEffectsMonophonic())
        for (auto* ve : effectChain->getVoiceEffects())
            if (! ve->isBypassed())
                ve->preRenderCallback (startSample, numSamples);

    for (auto* fx : effectChain->getAllEffects())
        if (! fx->isBypassed())
            fx->renderNextBlock (internalBuffer, startSample, numSamples);
}

void ModulatorSynth::removePendingVoices() noexcept
{
    // Removal happens here, apart from the loops that end voices, because taking entries out of
    // the active set during those loops would shift the voices still to come.
    for (auto* v : pendingRemoveVoices)
        activeVoices.remove (v);

    pendingRemoveVoices.clear();
    updateVoiceCounts();
}

void ModulatorSynth::updateOutputMeter (int numSamples)
{
    if (! preparedAsRoot || internalBuffer.getNumChannels() < 2)
        return;

    const int n = juce::jmin (numSamples, internalBuffer.getNumSamples());

    if (internalBuffer.hasBeenCleared())
        updateOutputMeter (nullptr, nullptr, 0);
    else
        updateOutputMeter (internalBuffer.getReadPointer (0), internalBuffer.getReadPointer (1), n);
}

void ModulatorSynth::updateOutputMeter (const float* left, const float* right, int numSamples) noexcept
{
    const float g = gain.load();
    float peaks[2] = {};

    if (numSamples > 0)
        modulator_synth_detail::findPeaks (left, right, numSamples, peaks);

    // Meter values stand alone: plain stores, once per block.
    meterValues[1].store (peaks[0] * g * leftBalanceGain.load(), std::memory_order_relaxed);
    meterValues[3].store (peaks[1] * g * rightBalanceGain.load(), std::memory_order_relaxed);
}

bool ModulatorSynth::takeStraightRendering (const juce::AudioSampleBuffer& output, int numSamples) noexcept
{
    // The flag counts for one block: it is cleared as soon as it is read and has to be set again
    // before the next one. The output must really be silent, because the final gain scales the
    // whole buffer and would change any signal already in it.
    if (! outputIsSilent)
        return false;

    outputIsSilent = false;

    // The root's meter and the logger both read the internal buffer, which stays unused on the
    // straight path. The matrix display tested below needs it for the same reason.
    if (preparedAsRoot || DebugLogger::anyLogging())
        return false;

    if (internalBuffer.getNumChannels() != 2 || output.getNumChannels() != 2
        || numSamples > internalBuffer.getNumSamples() || numSamples > output.getNumSamples())
        return false;

    auto& matrix = getMatrix();

    if (matrix.isEditorShown() || ! matrix.isPlainStereoPair())
        return false;

    // Monophonic gain is multiplied onto the internal buffer after the voices. It would miss
    // voices rendered straight into the output.
    if (gainChain != nullptr && gainChain->hasMonophonicParts())
        return false;

    // The type's answer last: nothing needs keeping across the call.
    return effectChain->hasNoEffects() && mayRenderVoicesIntoOutput();
}

void ModulatorSynth::clearInternalBuffer (int numSamples)
{
    // Only the block being rendered: the buffer keeps the size of the largest prepared block.
    internalBuffer.clear (0, juce::jlimit (0, internalBuffer.getNumSamples(), numSamples));
}

//==============================================================================
void ModulatorSynth::killAllVoices()
{
    // Inside a group the group decides for its members. Otherwise the voices are only flagged and
    // fade out over the kill fade time while rendering continues.
    if (synthGroup != nullptr)
    {
        synthGroup->killAllVoices();
    }
    else
    {
        for (auto* v : activeVoices)
            v->setKillFlag();
    }

    effectChain->killMasterEffects();
}

void ModulatorSynth::resetAllVoices()
{
    auto* mc = getEngine();

    const auto resetAll = [this]
    {
        // All voices are reset, not just the active ones. Each reset may add to the pending set,
        // so the sets are emptied afterwards.
        for (auto* v : voices)
            static_cast<ModulatorSynthVoice*> (v)->resetVoice();

        lastStartedVoice = nullptr;
        activeVoices.clear();
        pendingRemoveVoices.clear();
        updateVoiceCounts();

        effectChain->resetMasterEffects();
    };

    // The suspension resets the voices from the audio thread, which must not wait.
    if (mc->isCurrentThreadAudio())
    {
        const juce::ScopedTryLock sl (mc->getLock());

        // When another thread holds the lock, this call changes nothing and returns at once.
        if (sl.isLocked())
            resetAll();

        return;
    }

    LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock, isLive());
    resetAll();
}

void ModulatorSynth::deleteAllVoices()
{
    LockHelpers::SafeLock sl (getEngine(), LockHelpers::AudioLock, isLive());

    // Both sets and lastStartedVoice hold plain pointers to voices, so they are cleared before
    // clearVoices() deletes the objects.
    activeVoices.clear();
    pendingRemoveVoices.clear();
    updateVoiceCounts();
    lastStartedVoice = nullptr;

    clearVoices();
}

bool ModulatorSynth::needsRendering() const
{
    // A bypassed synth is skipped even if it has voices. Otherwise it is rendered while voices are
    // in the active set, including those awaiting removal, or while a master effect still sounds.
    if (skipRendering.load())
        return false;

    return numActiveInSet.load() > 0 || effectChain->hasTailingMasterEffects();
}

int ModulatorSynth::getNumActiveVoices() const
{
    // Reads two atomics in separate steps, so on another thread the result may briefly be off by a
    // voice. getNumActiveVoicesInternal() reads the sets themselves and is what the voice limit
    // uses.
    return numActiveInSet.load() - numPendingInSet.load();
}

int ModulatorSynth::getNumActiveVoicesInternal() const noexcept
{
    return activeVoices.size() - pendingRemoveVoices.size();
}

//==============================================================================
void ModulatorSynth::startSynthTimer (int index, double intervalSeconds, int timestamp) noexcept
{
    // An interval under 4 ms stops the timer instead of starting it. Only the time is cleared and
    // the stored interval stays, so getFreeTimerSlot() goes on treating a slot that had an
    // interval as taken.
    if (intervalSeconds < 0.004)
    {
        if (juce::isPositiveAndBelow (index, numSynthTimers))
            nextTimerTimes[index].store (0.0);

        return;
    }

    if (! juce::isPositiveAndBelow (index, numSynthTimers))
        return;

    timersUsed.store (true);
    timerIntervals[index].store (intervalSeconds);

    const double sr = getSampleRate();
    const double now = getEngine()->getUptime();

    // The first call comes one interval after the event's position in the block. With a timestamp
    // of 441 at 44100 Hz and 20 ms, it is due 30 ms after the current uptime. Without a rate the
    // position is ignored.
    nextTimerTimes[index].store (now + (sr > 0.0 ? (double) timestamp / sr : 0.0) + intervalSeconds);
}

void ModulatorSynth::startSynthTimerAt (int index, double intervalSeconds, double nextCallbackSeconds) noexcept
{
    // Takes an absolute uptime in seconds for the first call. A NaN or infinite time is ignored
    // and a running timer continues as it was.
    if (! juce::isPositiveAndBelow (index, numSynthTimers) || ! std::isfinite (nextCallbackSeconds))
        return;

    if (intervalSeconds < 0.004)
    {
        nextTimerTimes[index].store (0.0);
        return;
    }

    timersUsed.store (true);
    timerIntervals[index].store (intervalSeconds);
    nextTimerTimes[index].store (nextCallbackSeconds);
}

void ModulatorSynth::stopSynthTimer (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numSynthTimers))
        return;

    // A time of 0 means not running and an interval of 0 means the slot is free, so a full stop
    // writes both.
    nextTimerTimes[index].store (0.0);
    timerIntervals[index].store (0.0);
}

int ModulatorSynth::getFreeTimerSlot() const noexcept
{
    for (int i = 0; i < numSynthTimers; ++i)
        if (timerIntervals[i].load() == 0.0)
            return i;

    return -1;
}

double ModulatorSynth::getTimerInterval (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numSynthTimers) ? timerIntervals[index].load() : 0.0;
}

bool ModulatorSynth::isTimerDue (int index, int numSamples) const noexcept
{
    if (! timersUsed.load() || ! juce::isPositiveAndBelow (index, numSynthTimers))
        return false;

    const double next = nextTimerTimes[index].load();

    if (next == 0.0)
        return false;

    const double now = getEngine()->getUptime();
    const double sr = getSampleRate();

    // Due when the time lies in the past or inside the coming block. An overdue timer still fires,
    // even before a sample rate is known.
    return next < now || (sr > 0.0 && next < now + (double) numSamples / sr);
}

void ModulatorSynth::handleTimer (int index, int numSamples) noexcept
{
    DebugLogger::ScopedPerformanceWarning timing (DebugLogger::Location::TimerCallback, this);
    const double now = getEngine()->getUptime();
    const double sr = getSampleRate();

    // Adds one event for each due time in the block. With 10 ms at 44100 Hz, a block of 1024 and
    // the first call due now, events go to 0, 440 and 880; the next would be at about 1323 and
    // waits for a later block.
    for (;;)
    {
        const double interval = timerIntervals[index].load();
        const double next = nextTimerTimes[index].load();
        // An overdue time counts as offset 0. Clearing the low three bits rounds down to a
        // multiple of 8, so 441 becomes 440.
        const int offset = ((int) (juce::jmax (next - now, 0.0) * sr)) & ~7;

        if (interval <= 0.0 || offset >= numSamples)
            break;

        eventBuffer.addEvent (OrvaEvent::createTimerEvent ((juce::uint8) index, offset & 0xFFFF));
        // Advances from the scheduled time and not from the rounded position, so the rounding does
        // not add up over many calls.
        nextTimerTimes[index].store (next + interval);
    }
}

void ModulatorSynth::handleHostInfoEvents (int numSamples) noexcept
{
    auto* mc = getEngine();
    const bool playing = mc->isHostPlaying();
    const double sr = getSampleRate();
    int offset = -1;

    if (playing && clockSpeed != 4095 && sr > 0.0)
    {
        const double ppq = mc->getHostInfo().getPpqPosition().orFallback (0.0);
        double bpm = mc->getBpm();

        if (bpm <= 0.0)
            bpm = 120.0;

        // The number of clock ticks per quarter note, a power of two. A tick lies in this block
        // when the scaled positions of its start and end have different whole parts.
        const double m = std::pow (2.0, (double) clockSpeed);
        const double ppqEnd = bpm / 60.0 * ((double) numSamples / sr) + ppq;
        const int tickEnd = (int) (m * ppqEnd);
        const int tickNow = (int) (m * ppq);

        if (tickEnd != tickNow)
        {
            lastClockTick = tickNow;
            // Converts the tick's distance from the block start to samples. With 4 ticks per
            // quarter, position 0.99, 120 bpm and 44100 Hz, tick 4 lies 0.01 quarters ahead, which
            // makes 220 samples. If several ticks fall into the block, the last one is reported.
            const double samples = 60.0 / bpm * ((double) tickEnd / m - ppq) * sr;
            offset = samples < (double) numSamples ? (int) samples : -1;
        }
    }

    // Only a change of the transport adds an event, at the start of the block. wasPlaying also
    // keeps processOrvaEventBuffer() from skipping the block in which the host stops.
    if (playing != wasPlaying)
    {
        OrvaEvent e (playing ? OrvaEvent::Type::MidiStart : OrvaEvent::Type::MidiStop, 0, 0, 1);
        e.setTimeStamp (0);
        eventBuffer.addEvent (e);
        wasPlaying = playing;
    }

    if (offset != -1)
    {
        // The offset travels in two 7-bit halves, low part first: 220 becomes 92 and 1, since 1 *
        // 128 + 92 is 220.
        OrvaEvent e (OrvaEvent::Type::SongPosition, (juce::uint8) (offset & 127), (juce::uint8) ((offset >> 7) & 127), 1);
        e.setTimeStamp (juce::jlimit (0, OrvaEvent::maxWrittenTimeStamp, offset));
        eventBuffer.addEvent (e);
    }
}

void ModulatorSynth::setVoiceGainValue (int voiceIndex, float value) noexcept
{
    // A negative index addresses voice 0, while an index past the last voice is ignored.
    voiceIndex = juce::jmax (0, voiceIndex);

    if (voiceIndex < voices.size())
        getModulatorSynthVoice (voiceIndex)->setScriptGainValue (value);
}

void ModulatorSynth::setVoicePitchValue (int voiceIndex, double value) noexcept
{
    voiceIndex = juce::jmax (0, voiceIndex);

    if (voiceIndex < voices.size())
        getModulatorSynthVoice (voiceIndex)->setScriptPitchValue (value);
}

juce::SynthesiserVoice* ModulatorSynth::findVoiceToSteal (juce::SynthesiserSound* s, int midiChannel, int midiNoteNumber) const
{
    // A voice that is already fading out is taken before JUCE's own rules choose one that still
    // sounds normally.
    for (auto* v : activeVoices)
        if (v->isBeingKilled())
            return v;

    return juce::Synthesiser::findVoiceToSteal (s, midiChannel, midiNoteNumber);
}

} // namespace orva
