#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

/** Oversampling of a stereo pair by 2, 4, 8 or 16 through a cascade of 2x
    stages, each a pair of polyphase half-band IIR filters (cascaded first-order
    allpasses, minimum phase).

    The filters are those of juce::dsp::Oversampling with its polyphase IIR
    filter type and the maximum-quality option off: the same coefficients, the
    same latency and, sample for sample, the same output. Both channels and
    both polyphase branches of a stage run in one vector, and every stage keeps
    its filter state in registers across the block.

    Construct and prepare() off the audio thread (they allocate); processUp()
    and processDown() allocate nothing.
*/
class HalfBandOversampler
{
public:
    static constexpr int maxStages = 4;

    /** 2^numStages times oversampling, numStages from 0 (a copy) to maxStages. */
    explicit HalfBandOversampler (int numStages);
    ~HalfBandOversampler();

    /** Sizes the buffers for blocks of up to maxBlockSize samples and resets. */
    void prepare (int maxBlockSize);

    /** Clears the filter states and the buffers. Allocation-free. */
    void reset() noexcept;

    int getNumStages() const noexcept { return numStages; }
    int getFactor() const noexcept { return 1 << numStages; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** The delay of up- and downsampling together, in samples of the base rate. */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Upsamples n samples of each channel into getFactor() * n samples of
        getUpsampled (0) and getUpsampled (1), which may then be changed in
        place. Blocks longer than the prepared size are refused (false).
    */
    bool processUp (const float* left, const float* right, int n) noexcept;

    /** The upsampled channel 0 or 1 of the last processUp(). */
    float* getUpsampled (int channel) noexcept { return upsampled[channel & 1]; }

    /** Downsamples the upsampled block of the last processUp() (n as given
        there) into n samples of each channel.
    */
    void processDown (float* left, float* right, int n) noexcept;

private:
    struct Stage;

    int numStages = 0;
    int maxBlockSize = 0;
    float latency = 0.0f;

    std::unique_ptr<Stage[]> stages;

    // Between stages the pair is interleaved (L, R, L, R, ...): stage k
    // writes 2 * 2^(k+1) * n values into between[k]. The last stage writes
    // the two channels apart.
    juce::HeapBlock<float> between[maxStages];
    juce::HeapBlock<float> upsampledData;
    float* upsampled[2] = { nullptr, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};

} // namespace orva
