#pragma once

#include <memory>

#include "engine/core/synths/ModulatorSynth.h"

namespace orva {

class ModulatorSampler;
class ModulatorSamplerSound;
class StreamingSamplerVoice;

/** A voice of the sampler that plays one streaming sound (the first mic
    sound of a sampler sound) through one streaming voice: turns the note
    start into a streaming start (root, pitch tracking, sample start, velocity
    crossfade), computes each block's advance from the pitch modulation and
    the sound's tuning, and applies effects, gain, group fades, volume,
    normalisation and pan.

    Starting, rendering and resetting run on the audio thread; the
    configuration calls run while the sampler's voices are stopped.
*/
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    /** Message or loading thread. */
    explicit ModulatorSamplerVoice (ModulatorSampler* sampler);
    ~ModulatorSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    /** A block that the gain stages leave as it is is added to the mix by the
        streaming voice itself where it reads from its play buffer. */
    bool calculateBlockInto (juce::AudioSampleBuffer& output, int startSample, int numSamples) override;

    void setCurrentPlaybackSampleRate (double sampleRate, int blockSize) override;
    void resetVoice() override;

    virtual void setRenderOffline (bool shouldRenderOffline);

    /** Returns once no streaming fill of this voice runs; call after resetVoice() before
        deleting the sounds it played. Not on the audio thread.
    */
    virtual void waitForPendingFills() const;
    virtual void setChunkSize (int frames);

    /** Lets the streaming voices convert this many 16-bit frames per block. Voices stopped. */
    virtual void ensureConversionSize (int frames);

    /** The loaders' disk load, read and reset. */
    virtual double getDiskLoad();
    virtual size_t getBufferMemory() const;
    virtual void setStreamingDataType (bool floatingPoint);

    /** Group-fade values of the sound's group for the block, or nullptr. Audio thread. */
    const float* getCrossfadeValues (int startSample, int numSamples) noexcept;

    /** The sample-start value the sampler set for this note (0..1, or minus frames). */
    void setSampleStartModValue (float v) noexcept { sampleStartModValue = v; }

    /** v >= 0: a fraction of the range; v < 0: a frame count; both limited to the range. */
    static int computeStartOffset (float v, int sampleStartMod) noexcept;

    ModulatorSamplerSound* getCurrentSamplerSound() const noexcept { return currentSound; }
    float getVelocityXFadeGain() const noexcept { return velocityXFadeGain; }

protected:
    /** Publishes the played position for displays when this is the voice started last. */
    void updateDisplayedPosition (const ModulatorSamplerSound* sound) noexcept;

    /** Scales the block's pitch values by the sound's ratio (pitchIncrement becomes
        the block's ratio); returns the source frames the block advances.
    */
    double preparePitch (int startSample, int numSamples, float*& pitchValues) noexcept;

    /** Gives the wrapped voice this block's pitch. */
    void startWrappedVoiceBlock (int startSample, int numSamples) noexcept;

    /** Renders the wrapped voice into the voice buffer's range. */
    void renderWrappedVoice (int startSample, int numSamples) noexcept;

    /** Reads the wrapped voice's position and resets this voice when it has
        stopped, keeping the sound for the rest of the block. */
    void endWrappedVoiceBlock() noexcept;

    /** On one channel pair: the voice effects (when asked), the gain values, the
        group-fade values, then the constant gain (gain chain, group fade, volume,
        normalisation, velocity crossfade, extraGain) with the pan.
    */
    void applyGainStages (int startSample, int numSamples, int leftChannel, float extraGain, bool runEffects,
                          const float* crossfadeValues) noexcept;

    /** The constant gains of both sides of the current sound's channel pair. */
    void getConstantGains (float constantGain, float groupGain, float extraGain, float& left, float& right) const noexcept;

    ModulatorSampler* const sampler;
    ModulatorSamplerSound* currentSound = nullptr;
    float velocityXFadeGain = 1.0f;
    float sampleStartModValue = 0.0f;
    std::unique_ptr<StreamingSamplerVoice> wrappedVoice;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerVoice)
};

//==============================================================================
/** A sampler voice that plays every microphone position of a sound at once,
    one streaming voice per position, position i into channels 2i and 2i + 1.
*/
class MultiMicModulatorSamplerVoice : public ModulatorSamplerVoice
{
public:
    /** Message or loading thread. */
    MultiMicModulatorSamplerVoice (ModulatorSampler* sampler, int numMicPositions);
    ~MultiMicModulatorSamplerVoice() override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    /** The positions' pairs always go through the voice buffer. */
    bool calculateBlockInto (juce::AudioSampleBuffer&, int, int) override { return false; }

    void setCurrentPlaybackSampleRate (double sampleRate, int blockSize) override;
    void resetVoice() override;

    void setRenderOffline (bool shouldRenderOffline) override;
    void waitForPendingFills() const override;
    void setChunkSize (int frames) override;
    void ensureConversionSize (int frames) override;
    double getDiskLoad() override;
    size_t getBufferMemory() const override;
    void setStreamingDataType (bool floatingPoint) override;

    int getNumMicVoices() const noexcept { return wrappedVoices.size(); }

private:
    juce::OwnedArray<StreamingSamplerVoice> wrappedVoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiMicModulatorSamplerVoice)
};

} // namespace orva
