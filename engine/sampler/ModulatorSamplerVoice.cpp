/*
 * Plays sampler sounds by driving streaming voices: one in ModulatorSamplerVoice, one per mic
 * position in MultiMicModulatorSamplerVoice. startNote() picks the sound, its start offset and its
 * pitch ratio and starts the streaming voices. For each block the pitch is prepared first, then
 * the streaming voices render, the playback position is read back, and effects and gains are
 * applied to the voice buffer. calculateBlockInto() is a shortcut that adds straight to the output
 * when those gains would change nothing. currentSound links the steps: it must outlast a reset in
 * the middle of a block, because the gain stages still read it.
 */
#include "engine/sampler/ModulatorSamplerVoice.h"

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/StereoLoops.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/StreamingSamplerVoice.h"

namespace orva {

namespace {

// The caller owns the returned voice. It keeps pointers to buffers and a thread pool that belong
// to the sampler, so the sampler has to outlive it.
StreamingSamplerVoice* createStreamingVoice (ModulatorSampler* s)
{
    auto* v = new StreamingSamplerVoice (&s->getSampleThreadPool());
    v->setScratchBuffer (&s->getTemporaryVoiceBuffer());
    v->setConversionBuffer (&s->getConversionBuffer());
    v->setDebugLogger (&s->getMainController()->getDebugLogger());
    return v;
}

} // namespace

//==============================================================================
ModulatorSamplerVoice::ModulatorSamplerVoice (ModulatorSampler* s)
    : ModulatorSynthVoice (s),
      sampler (s),
      wrappedVoice (createStreamingVoice (s))
{
    mayCalculateIntoMix = true;
}

ModulatorSamplerVoice::~ModulatorSamplerVoice()
{
    wrappedVoice = nullptr;
}

// Reads v in two ways. From 0 up it is a fraction of the modulation range: 0.5 with a range of
// 1000 gives 500, and 2.0 is limited to 1000. Below 0 it is a sample count with the sign flipped:
// -300 gives 300, and -5000 stops at the range of 1000.
int ModulatorSamplerVoice::computeStartOffset (float v, int sampleStartMod) noexcept
{
    if (v >= 0.0f)
        return (int) ((float) sampleStartMod * juce::jlimit (0.0f, 1.0f, v));

    return juce::jmin (sampleStartMod, (int) -v);
}

void ModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);

    const int note = midiNoteNumber + getTransposeAmount();

    currentSound = static_cast<ModulatorSamplerSound*> (s);
    // The crossfade is looked up with a velocity from 0 to 127, cut down to a whole number: 0.5
    // becomes 63. The gain then holds for the whole note.
    velocityXFadeGain = currentSound->getVelocityCrossfadeGain ((int) (velocity * 127.0f));

    auto* first = currentSound->getMicSound (0);

    // Without a first mic sound there is nothing to stream, so the voice is released at once
    // instead of staying occupied.
    if (first == nullptr)
    {
        resetVoice();
        return;
    }

    if (sampler->getLastStartedVoice() == this)
        sampler->setStartedSound (currentSound);

    const int startOffset = computeStartOffset (sampleStartModValue, first->getSampleStartModulation());
    // With pitch tracking off the note is passed as its own root, so the distance between them is
    // 0 whichever key is played. With tracking on, note 64 and root 60 are 4 semitones apart.
    const int root = sampler->isPitchTrackingEnabled() ? currentSound->getRootNote() : note;

    wrappedVoice->setPlaybackRatio (note, root, first);
    wrappedVoice->setStartOffset (startOffset);
    wrappedVoice->startNote (note, velocity, first, -1);

    playbackPosition = wrappedVoice->getPosition();
    pitchIncrement = wrappedVoice->getRatio();
}

// Returns how far the block moves through the sample and hands out the per-sample pitch values, or
// null when the pitch is constant. The values are scaled in place in the sampler's buffer, so this
// must run once per block: a second call would scale them again.
double ModulatorSamplerVoice::preparePitch (int startSample, int numSamples, float*& pitchValues) noexcept
{
    pitchValues = const_cast<float*> (sampler->getPitchValuesForVoice());
    const double ratio = currentSound->getPitchRatio() * pitchIncrement;
    pitchIncrement = ratio;

    // A constant pitch needs no loop: 512 samples at a ratio of 2 advance by 1024.
    if (pitchValues == nullptr)
        return (double) numSamples * ratio;

    // the sound's ratio scales the per-sample values, capped like a streamed voice
    double blockAdvance = 0.0;
    auto* p = pitchValues + startSample;

    for (int i = 0; i < numSamples; ++i)
    {
        // With a ratio of 2, a value of 1.5 becomes 3 and a value of 5 is held at 8. The advance
        // sums the capped values, so it agrees with what the streaming voice is given.
        p[i] = (float) juce::jmin (8.0, (double) p[i] * ratio);
        blockAdvance += (double) p[i];
    }

    return blockAdvance;
}

// Must come before the streaming voice renders, since the advance, the pitch values and the ratio
// describe the block about to be read.
void ModulatorSamplerVoice::startWrappedVoiceBlock (int startSample, int numSamples) noexcept
{
    float* pitchValues = nullptr;
    const double blockAdvance = preparePitch (startSample, numSamples, pitchValues);

    wrappedVoice->setBlockAdvance (blockAdvance);
    wrappedVoice->setPitchValues (pitchValues);
    wrappedVoice->setPlaybackRatio (pitchIncrement);
}

void ModulatorSamplerVoice::renderWrappedVoice (int startSample, int numSamples) noexcept
{
    // the wrapped voice writes the whole range of a stereo buffer
    if (voiceBuffer.getNumChannels() != 2)
        voiceBuffer.clear (startSample, numSamples);

    wrappedVoice->renderNextBlock (voiceBuffer, startSample, numSamples);
}

// Only the voice started last moves the display, so overlapping notes don't fight over it.
void ModulatorSamplerVoice::updateDisplayedPosition (const ModulatorSamplerSound* sound) noexcept
{
    if (sound == nullptr || sampler->getLastStartedVoice() != this)
        return;

    if (auto* s = sound->getMicSound (0))
    {
        double p = playbackPosition;
        const int loopLength = s->getLoopEnd() - s->getLoopStart();

        // playbackPosition counts from the sample start while the loop points count from the start
        // of the file, so the sample start is added before comparing. The length check keeps the
        // modulo below from dividing by zero.
        if (s->isLoopEnabled() && loopLength > 0 && (int) p + s->getSampleStart() > s->getLoopEnd())
            p = s->getLoopStart() + ((int) p % loopLength) - s->getSampleStart();

        if (s->getSampleLength() > 0)
            sampler->setDisplayedSamplePosition (p / (double) s->getSampleLength());
    }
}

void ModulatorSamplerVoice::endWrappedVoiceBlock() noexcept
{
    // Read before a possible reset, so the display still gets the position this block reached.
    playbackPosition = wrappedVoice->getPosition();

    // the sound stays for the rest of the block (the gain stages need it); resetting clears it
    auto* sound = currentSound;
    updateDisplayedPosition (sound);

    if (! wrappedVoice->isPlaying())
        resetVoice();

    currentSound = sound;
}

void ModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    // The range is cleared because the caller would otherwise mix whatever an earlier block left
    // in the buffer.
    if (currentSound == nullptr || wrappedVoice->getLoadedSound() == nullptr)
    {
        voiceBuffer.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    startWrappedVoiceBlock (startSample, numSamples);
    renderWrappedVoice (startSample, numSamples);

    endWrappedVoiceBlock();
    // Runs after the streaming voice may have ended the note, so that the last block gets its
    // effects and gains too.
    applyGainStages (startSample, numSamples, 0, 1.0f, true, getCrossfadeValues (startSample, numSamples));

    // endWrappedVoiceBlock() put the sound back even if it reset the voice. It is dropped here,
    // once the gains are done, so a finished voice doesn't hold on to it.
    if (! isActive())
        currentSound = nullptr;
}

// False means that nothing has been rendered and the caller has to use calculateBlock(). Every
// check therefore comes before startWrappedVoiceBlock(): that step scales the pitch values, and a
// refusal after it would have them scaled twice. From there on the block is completed here,
// whichever way it is rendered.
bool ModulatorSamplerVoice::calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples)
{
    // Only a block that the gain stages leave as it is: no voice effects, no
    // gain values, no group fade, a constant gain of exactly 1 on both sides.
    // The gain values, the usual reason, are asked first.
    auto* slot = sampler->getGainSlot();

    if (currentSound == nullptr || (slot != nullptr && slot->getVoiceValuesForReading (startSample) != nullptr))
        return false;

    if (wrappedVoice->getLoadedSound() == nullptr || sampler->isUsingCrossfadeGroups())
        return false;

    auto* fx = sampler->getEffectChain();

    if (fx != nullptr && ! fx->isBypassed() && ! fx->getVoiceEffects().isEmpty())
        return false;

    const float constantGain = slot != nullptr ? slot->getConstantValue() : 1.0f;

    float left = 1.0f, right = 1.0f;
    // The group gain is passed as 1 because crossfade groups were ruled out above. Balance counts
    // too: a total gain of 1 with side gains of 0.8 and 1 refuses the shortcut.
    getConstantGains (constantGain, 1.0f, 1.0f, left, right);

    if (left != 1.0f || right != 1.0f)
        return false;

    startWrappedVoiceBlock (startSample, numSamples);

    // A block assembled in the scratch goes through the voice buffer as usual.
    const bool added = wrappedVoice->addNextBlockTo (output, startSample, numSamples);

    if (! added)
        renderWrappedVoice (startSample, numSamples);

    endWrappedVoiceBlock();

    // the chain without voice effects, as the gain stages call it
    if (fx != nullptr)
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    if (! added)
        addVoiceBufferTo (output, startSample, numSamples);

    if (! isActive())
        currentSound = nullptr;

    return true;
}

// Needs a current sound. For example, a constant gain of 0.5, a sound gain of 2 and 1 for the
// other factors multiply to 1; balance gains of 0.8 and 1 then give 0.8 on the left and 1 on the
// right.
void ModulatorSamplerVoice::getConstantGains (float constantGain, float groupGain, float extraGain,
                                              float& left, float& right) const noexcept
{
    // the sound's values are read once for both sides
    const float gain = constantGain * groupGain * currentSound->getGain() * currentSound->getNormalisationGain()
                     * velocityXFadeGain * extraGain;

    left = gain * currentSound->getBalanceGain (false);
    right = gain * currentSound->getBalanceGain (true);
}

const float* ModulatorSamplerVoice::getCrossfadeValues (int startSample, int numSamples) noexcept
{
    if (! sampler->isUsingCrossfadeGroups() || currentSound == nullptr)
        return nullptr;

    // Round robin groups count from 1 and the fade lookup from 0, so group 1 asks for index 0.
    return sampler->computeGroupFadeValues (getVoiceIndex(), startSample, numSamples,
                                            currentSound->getRoundRobinGroup() - 1);
}

// Works on the channel pair that begins at leftChannel; extraGain carries the mic level, or 1 for
// a single mic. The effects run over the whole voice buffer, so a caller with several pairs runs
// them itself and passes false.
void ModulatorSamplerVoice::applyGainStages (int startSample, int numSamples, int leftChannel, float extraGain,
                                             bool runEffects, const float* crossfadeValues) noexcept
{
    if (runEffects)
        if (auto* fx = sampler->getEffectChain())
            fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    const int channels[2] = { leftChannel, leftChannel + 1 };
    float constantGain = 1.0f;
    const float* values = nullptr;

    if (auto* slot = sampler->getGainSlot())
    {
        values = slot->getVoiceValuesForReading (startSample);

        // The slot supplies either per-sample values or one constant. With values present the
        // constant stays 1, so the modulation isn't applied twice.
        if (values == nullptr)
            constantGain = slot->getConstantValue();
    }

    const float groupGain = sampler->isUsingCrossfadeGroups() ? sampler->getGroupFadeGain() : 1.0f;
    float left = 1.0f, right = 1.0f;
    getConstantGains (constantGain, groupGain, extraGain, left, right);

    // The usual voice: gain values and a gain on each side, in one pass.
    if (values != nullptr && crossfadeValues == nullptr && left != 1.0f && right != 1.0f)
    {
        stereo::multiplyAndScaleStereo (voiceBuffer.getWritePointer (channels[0], startSample),
                     voiceBuffer.getWritePointer (channels[1], startSample), values, left, right, numSamples);
        return;
    }

    // The general case takes one factor at a time and skips each that is absent or exactly 1. The
    // result matches the single pass above, because the order of the multiplications doesn't
    // matter.
    if (values != nullptr)
        stereo::multiplyStereo (voiceBuffer.getWritePointer (channels[0], startSample),
                        voiceBuffer.getWritePointer (channels[1], startSample), values, numSamples);

    if (crossfadeValues != nullptr)
        stereo::multiplyStereo (voiceBuffer.getWritePointer (channels[0], startSample),
                        voiceBuffer.getWritePointer (channels[1], startSample), crossfadeValues, numSamples);

    if (left != 1.0f)
        juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (channels[0], startSample), left, numSamples);

    if (right != 1.0f)
        juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (channels[1], startSample), right, numSamples);
}

void ModulatorSamplerVoice::setCurrentPlaybackSampleRate (double sampleRate, int blockSize)
{
    ModulatorSynthVoice::setCurrentPlaybackSampleRate (sampleRate, blockSize);
    wrappedVoice->prepare (sampleRate, blockSize);
}

void ModulatorSamplerVoice::resetVoice()
{
    // A negative number means that no note is playing. The transpose amount is added because
    // startNote() started the streaming voice with the transposed note.
    if (getCurrentlyPlayingNote() >= 0)
        sampler->resetNoteDisplay (getCurrentlyPlayingNote() + getTransposeAmount(), this);

    wrappedVoice->resetVoice();
    currentSound = nullptr;
    ModulatorSynthVoice::resetVoice();
}

void ModulatorSamplerVoice::waitForPendingFills() const
{
    wrappedVoice->getLoader().waitUntilIdle();
}

void ModulatorSamplerVoice::setRenderOffline (bool shouldRenderOffline)
{
    wrappedVoice->getLoader().setRenderOffline (shouldRenderOffline);
}

void ModulatorSamplerVoice::setChunkSize (int frames)
{
    wrappedVoice->setChunkSize (frames);
}

void ModulatorSamplerVoice::ensureConversionSize (int frames)
{
    wrappedVoice->ensureConversionSize (frames);
}

double ModulatorSamplerVoice::getDiskLoad()
{
    return (double) wrappedVoice->getLoader().getDiskLoad();
}

size_t ModulatorSamplerVoice::getBufferMemory() const
{
    return (size_t) wrappedVoice->getLoader().getBufferMemory();
}

void ModulatorSamplerVoice::setStreamingDataType (bool floatingPoint)
{
    wrappedVoice->getLoader().setStreamingDataType (floatingPoint);
}

//==============================================================================
MultiMicModulatorSamplerVoice::MultiMicModulatorSamplerVoice (ModulatorSampler* s, int numMicPositions)
    : ModulatorSamplerVoice (s)
{
    // The shortcut drives the single streaming voice of the base class, which this class doesn't
    // start, so every block has to go through calculateBlock().
    mayCalculateIntoMix = false;
    // Each mic position gets its own stereo pair: 3 mics need 6 channels. With no mics one pair
    // remains.
    voiceBuffer.setSize (2 * juce::jmax (1, numMicPositions), juce::jmax (0, voiceBuffer.getNumSamples()));
    voiceBuffer.clear();

    const int chunk = (int) s->getAttribute (ModulatorSampler::BufferSize);

    for (int i = 0; i < numMicPositions; ++i)
    {
        auto* v = wrappedVoices.add (createStreamingVoice (s));

        // While the sampler has no sample rate yet, the voices are left unprepared here;
        // setCurrentPlaybackSampleRate() prepares them later.
        if (s->getSampleRate() != -1.0)
            v->prepare (s->getSampleRate(), s->getLargestBlockSize());

        v->setChunkSize (chunk);
    }
}

MultiMicModulatorSamplerVoice::~MultiMicModulatorSamplerVoice()
{
    wrappedVoices.clear();
}

void MultiMicModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int pitchWheel)
{
    // Skips ModulatorSamplerVoice::startNote() on purpose, since that would start the single
    // streaming voice as well.
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, s, pitchWheel);

    const int note = midiNoteNumber + getTransposeAmount();

    currentSound = static_cast<ModulatorSamplerSound*> (s);
    velocityXFadeGain = currentSound->getVelocityCrossfadeGain ((int) (velocity * 127.0f));

    if (sampler->getLastStartedVoice() == this)
        sampler->setStartedSound (currentSound);

    auto* first = currentSound->getMicSound (0);
    // The first mic decides the start offset for all of them, so the mic positions stay aligned in
    // time.
    const int startOffset = first != nullptr ? computeStartOffset (sampleStartModValue, first->getSampleStartModulation()) : 0;
    const int root = sampler->isPitchTrackingEnabled() ? currentSound->getRootNote() : note;

    for (int i = 0; i < wrappedVoices.size(); ++i)
    {
        auto* mic = currentSound->getMicSound (i);

        // A mic without usable audio is passed over and the others still play. If none starts,
        // calculateBlock() has nothing to render and resets the voice.
        if (mic == nullptr || mic->isMissing() || mic->isPurged())
            continue;

        auto* v = wrappedVoices.getUnchecked (i);
        v->setPlaybackRatio (note, root, mic);
        v->setStartOffset (startOffset);
        v->startNote (note, velocity, mic, -1);

        playbackPosition = v->getPosition();
        // Each started mic overwrites these two values, so the ratio of the last one drives every
        // mic in calculateBlock().
        pitchIncrement = v->getRatio();
    }
}

void MultiMicModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    // Cleared up front because mics without a loaded sound are skipped below and their channels
    // must be silent.
    voiceBuffer.clear (startSample, numSamples);

    if (currentSound == nullptr)
    {
        resetVoice();
        return;
    }

    float* pitchValues = nullptr;
    // Called once for all mics, outside the loop, because it scales the shared pitch values in
    // place.
    const double blockAdvance = preparePitch (startSample, numSamples, pitchValues);

    auto* sound = currentSound;
    bool stopped = false;
    bool rendered[ModulatorSampler::maxNumChannels] {};
    int numRendered = 0;

    for (int i = 0; i < wrappedVoices.size() && 2 * i + 1 < voiceBuffer.getNumChannels(); ++i)
    {
        auto* v = wrappedVoices.getUnchecked (i);

        if (v->getLoadedSound() == nullptr)
            continue;

        v->setBlockAdvance (blockAdvance);
        v->setPitchValues (pitchValues);
        v->setPlaybackRatio (pitchIncrement);

        // The view refers to the voice buffer's own memory, so the streaming voice sees a plain
        // stereo buffer and nothing is copied. The pointers start at sample 0 because startSample
        // is passed on to the render call.
        float* pair[2] = { voiceBuffer.getWritePointer (2 * i), voiceBuffer.getWritePointer (2 * i + 1) };
        juce::AudioSampleBuffer view (pair, 2, voiceBuffer.getNumSamples());
        v->renderNextBlock (view, startSample, numSamples);
        rendered[juce::jmin (i, ModulatorSampler::maxNumChannels - 1)] = true;
        ++numRendered;

        playbackPosition = v->getPosition();

        // One mic that reaches its end finishes the whole voice, but only after the loop, so the
        // remaining mics still render this block.
        if (! v->isPlaying())
            stopped = true;
    }

    if (numRendered == 0 || stopped)
        resetVoice();

    // resetVoice() clears the sound, yet the fades and gains below read it.
    currentSound = sound;

    if (auto* fx = sampler->getEffectChain())
        fx->renderVoice (getVoiceIndex(), voiceBuffer, startSample, numSamples);

    // Computed once and shared, so all mics of the voice follow the same fade.
    const float* crossfade = getCrossfadeValues (startSample, numSamples);

    for (int i = 0; i < wrappedVoices.size() && 2 * i + 1 < voiceBuffer.getNumChannels(); ++i)
    {
        if (i < ModulatorSampler::maxNumChannels && rendered[i])
            applyGainStages (startSample, numSamples, 2 * i, sampler->getChannelData (i).getLevel(), false, crossfade);
    }

    updateDisplayedPosition (sound);

    if (! isActive())
        currentSound = nullptr;
}

void MultiMicModulatorSamplerVoice::setCurrentPlaybackSampleRate (double sampleRate, int blockSize)
{
    ModulatorSynthVoice::setCurrentPlaybackSampleRate (sampleRate, blockSize);

    const int numChannels = 2 * juce::jmax (1, wrappedVoices.size());

    // The base call above may have left another layout, so the pairs are restored here. The buffer
    // never gets shorter: with 1024 samples present, a block size of 512 keeps 1024. Resizing
    // leaves the contents undefined, hence the clear.
    if (voiceBuffer.getNumChannels() != numChannels || voiceBuffer.getNumSamples() < blockSize)
    {
        voiceBuffer.setSize (numChannels, juce::jmax (blockSize, voiceBuffer.getNumSamples()));
        voiceBuffer.clear();
    }

    for (auto* v : wrappedVoices)
        v->prepare (sampleRate, blockSize);
}

void MultiMicModulatorSamplerVoice::waitForPendingFills() const
{
    for (auto* v : wrappedVoices)
        v->getLoader().waitUntilIdle();
}

void MultiMicModulatorSamplerVoice::resetVoice()
{
    if (getCurrentlyPlayingNote() >= 0)
        sampler->resetNoteDisplay (getCurrentlyPlayingNote() + getTransposeAmount(), this);


    // All mics stop together, including those that still had audio left when another one ended.
    for (auto* v : wrappedVoices)
        v->resetVoice();

    currentSound = nullptr;
    ModulatorSynthVoice::resetVoice();
}

// This and the similar forwarding methods are overridden because the base versions reach only the
// single streaming voice, which plays nothing here.
void MultiMicModulatorSamplerVoice::setRenderOffline (bool shouldRenderOffline)
{
    for (auto* v : wrappedVoices)
        v->getLoader().setRenderOffline (shouldRenderOffline);
}

void MultiMicModulatorSamplerVoice::setChunkSize (int frames)
{
    for (auto* v : wrappedVoices)
        v->setChunkSize (frames);
}

void MultiMicModulatorSamplerVoice::ensureConversionSize (int frames)
{
    for (auto* v : wrappedVoices)
        v->ensureConversionSize (frames);
}

// Adds up the mics, as each one streams through its own loader: three mics at 0.1 report about
// 0.3.
double MultiMicModulatorSamplerVoice::getDiskLoad()
{
    double sum = 0.0;

    for (auto* v : wrappedVoices)
        sum += (double) v->getLoader().getDiskLoad();

    return sum;
}

size_t MultiMicModulatorSamplerVoice::getBufferMemory() const
{
    size_t sum = 0;

    for (auto* v : wrappedVoices)
        sum += (size_t) v->getLoader().getBufferMemory();

    return sum;
}

void MultiMicModulatorSamplerVoice::setStreamingDataType (bool floatingPoint)
{
    for (auto* v : wrappedVoices)
        v->getLoader().setStreamingDataType (floatingPoint);
}

} // namespace orva
