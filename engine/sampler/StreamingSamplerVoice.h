#pragma once

#include "engine/sampler/SampleLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

class DebugLogger;
class StreamingSamplerSound;

/** Plays one streaming sound at a playback ratio: starts at an offset after the
    sample start, reads every block through its own sample loader, interpolates
    linearly into a stereo output and stops at the end of the sample or when
    streaming falls behind. The sampler voices own one per microphone position.

    Rendering, startNote, stopNote and resetVoice run on the audio thread; prepare,
    setChunkSize and the scratch sizing run with the voice stopped.
*/
class StreamingSamplerVoice : public juce::SynthesiserVoice
{
public:
    /** Float frames that a block's 16-bit frames are converted into, left then right.
        A sampler's voices render one after another, so they can share one. */
    struct ConversionBuffer
    {
        /** Grows to frames per channel, silent. Voices using it stopped. */
        void ensureSize (int frames);

        juce::HeapBlock<float> data;
        int frames = 0;
    };

    explicit StreamingSamplerVoice (SampleThreadPool* pool);
    ~StreamingSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    /** Writes the block into channels 0 and 1 of output; frames it cannot read are silent.
        When the block needs a chunk the loader has not filled yet, the voice fades to
        silence on the play buffer's last frame within the block, stops, and the pool counts a late buffer. */
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    /** Adds the block to channels 0 and 1 of mix, which never holds -0.0 (a sum of
        blocks that started silent), exactly as renderNextBlock() into a cleared buffer
        and adding that would. Only where the block reads from the loader's play buffer
        alone; elsewhere it returns false and changes nothing. Audio thread.
    */
    bool addNextBlockTo (juce::AudioBuffer<float>& mix, int startSample, int numSamples);

    /** 2^((noteNumber - rootNote) / 12), capped at 8 unless the whole sample is in memory. Audio thread. */
    void setPlaybackRatio (int noteNumber, int rootNote, const StreamingSamplerSound* sound) noexcept;

    // Per-block settings of the owner. Audio thread.
    void setPlaybackRatio (double newRatio) noexcept { ratio = newRatio; }
    void setBlockAdvance (double sourceFrames) noexcept { blockAdvance = sourceFrames; }
    /** Per-sample ratios of the whole block (index 0 is the block's first sample), or nullptr. */
    void setPitchValues (const float* perSampleRatios) noexcept { pitchValues = perSampleRatios; }
    void setStartOffset (int frames) noexcept { startOffset = frames; }

    /** The sampler's shared buffer for blocks that cross a buffer seam. Voice stopped. */
    void setScratchBuffer (zorc::SampleBuffer* buffer) noexcept { scratchBuffer = buffer; }

    /** Sets the minimum chunk to 8 blocks and the playback rate (unless sampleRate is -1). Voice stopped. */
    void prepare (double sampleRate, int blockSize);

    /** The loader's chunk size. Voice stopped. */
    void setChunkSize (int frames);

    /** Frames of 16-bit data the voice can convert per block; prepare sizes it for ratio 8. Voice stopped. */
    void ensureConversionSize (int frames);

    /** Converts through buffer (which outlives the voice) instead of a buffer of its own. Voice stopped. */
    void setConversionBuffer (ConversionBuffer* buffer) noexcept { conversion = buffer != nullptr ? buffer : &ownConversion; }

    void setDebugLogger (DebugLogger* l) noexcept { logger = l; }

    /** Back to idle: releases the sound from the loader. Audio thread. */
    void resetVoice() noexcept;

    StreamingSamplerSound* getLoadedSound() const noexcept { return loader.getLoadedSound(); }
    SampleLoader& getLoader() noexcept { return loader; }
    bool isPlaying() const noexcept { return playing; }
    double getPosition() const noexcept { return position; }
    double getRatio() const noexcept { return ratio; }

    /** Grows buffer (keeping its channels, cleared) to round (blockSize * factor) frames. Voice stopped. */
    static void ensureScratchSize (zorc::SampleBuffer& buffer, int blockSize, double factor);
    static void ensureScratchSize (zorc::SampleBuffer& buffer, int numFrames);

private:
    /** Puts the block's frames into channels 0 and 1 (1 only when the output has it);
        returns how many, from startSample. */
    template <typename Store>
    int readBlock (const SampleLoader::BlockData& data, juce::AudioBuffer<float>& output, int startSample,
                    int numSamples, double frac) noexcept;

    bool playing = false;
    double blockAdvance = 0.0;
    zorc::SampleBuffer* scratchBuffer = nullptr;
    const float* pitchValues = nullptr;
    double position = 0.0;
    double ratio = 1.0;
    int startOffset = 0;
    DebugLogger* logger = nullptr;
    ConversionBuffer ownConversion;
    ConversionBuffer* conversion = &ownConversion;
    SampleLoader loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSamplerVoice)
};

} // namespace orva
