#pragma once

#include <vector>

#include "platform/RealFFT.h"

namespace orva {

/** Convolution with a fixed impulse response, cut into equal partitions of
    the block size and run in the frequency domain (overlap-save, FFT size
    twice the block size).

    process() accepts any number of samples and has no latency: a partly
    filled block is transformed as it stands, so every output sample is final
    when it is returned. The work per block is one forward and one inverse
    transform per call plus one spectrum multiply-add per partition when a
    block completes.

    init() and reset() allocate: not the audio thread. process() and clear()
    allocate nothing.
*/
class UniformConvolver
{
public:
    UniformConvolver() = default;

    /** Prepares the impulse response. The block size is rounded up to a power
        of two. An empty response leaves the convolver empty (it outputs
        silence) and returns false. Not the audio thread.
    */
    bool init (size_t blockSize, const float* ir, size_t irLength);

    /** Forgets the impulse and frees the buffers. Not the audio thread. */
    void reset();

    /** Zeroes the input history, keeping the impulse. Allocation-free. */
    void clear() noexcept;

    /** Convolves len samples; out is overwritten and may equal in. */
    void process (const float* in, float* out, size_t len) noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getNumPartitions() const noexcept { return numPartitions; }
    bool isEmpty() const noexcept { return numPartitions == 0; }

private:
    void completeBlock() noexcept;

    size_t blockSize = 0, numBins = 0, numPartitions = 0;
    size_t position = 0;   // samples of the current block so far
    size_t current = 0;    // ring slot of the current block's spectrum

    RealFFT fft;
    std::vector<float> irRe, irIm;          // numPartitions x numBins
    std::vector<float> inputRe, inputIm;    // ring of numPartitions input spectra
    std::vector<float> sumRe, sumIm;        // older partitions of the current block
    std::vector<float> accRe, accIm;
    std::vector<float> frame;               // previous block, then the current one
    std::vector<float> result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UniformConvolver)
};

//==============================================================================
/** A convolver in two stages for long impulse responses at small blocks.

    The head (the first tail-block of the response) runs in head-size
    partitions with no latency. The second tail-block also runs on the calling
    thread in head-size partitions, one tail period late. The rest runs in
    tail-size partitions, one whole tail block at a time: when a tail block of
    input completes, startBackgroundProcessing() is called, and the result is
    only needed a tail period later, so a subclass can compute it on another
    thread. Before it uses that result, process() calls
    waitForBackgroundProcessing().

    The base class computes the tail at once in startBackgroundProcessing().
    A subclass that moves the work elsewhere calls doBackgroundProcessing()
    there, and returns from waitForBackgroundProcessing() once it is done or
    a time limit is over (false). A tail block whose computation is late is
    dropped (its share of the output is silent) instead of blocking the caller.
*/
class TwoStageConvolver
{
public:
    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver();

    /** Prepares the impulse response. Both sizes are rounded up to powers of
        two; the tail size is at least the head size. A tail size of 0, or a
        response no longer than the tail size, needs only the head stage.
        Returns false for an empty response (the convolver then outputs
        silence). Waits for a running tail computation. Not the audio thread.
    */
    bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);

    /** Forgets the impulse and frees the buffers (an empty convolver).
        Waits for a running tail computation. Not the audio thread.
    */
    void reset();

    /** Zeroes the input history and the pending output, keeping the impulse.
        Allocation-free; never waits longer than waitForBackgroundProcessing().
    */
    void clear() noexcept;

    /** Convolves len samples with no latency; out is overwritten and may equal in. */
    void process (const float* in, float* out, size_t len) noexcept;

    bool isEmpty() const noexcept { return head.isEmpty(); }
    size_t getHeadBlockSize() const noexcept { return headSize; }
    size_t getTailBlockSize() const noexcept { return tailSize; }

protected:
    /** A tail block of input is ready: compute it (doBackgroundProcessing()),
        now or on another thread. The base class computes it at once.
    */
    virtual void startBackgroundProcessing() noexcept { doBackgroundProcessing(); }

    /** Returns once the computation started last has finished (true), or when
        it gives up waiting (false). Must be bounded: the caller may be the
        audio thread. The base class has nothing to wait for.
    */
    virtual bool waitForBackgroundProcessing() noexcept { return true; }

    /** The tail computation of the block handed over by the last start. */
    void doBackgroundProcessing() noexcept;

private:
    void waitUntilIdle() noexcept;
    void finishTailPeriod() noexcept;

    UniformConvolver head, tail0, tail;
    size_t headSize = 0, tailSize = 0;
    size_t tailPosition = 0;

    std::vector<float> tailInput;        // the current tail period's input
    std::vector<float> tail0Output;      // second stage, read one period later
    std::vector<float> tailOutput;       // third stage for the current period
    std::vector<float> backgroundInput;  // handed to the tail computation
    std::vector<float> backgroundOutput; // filled by the tail computation
    std::vector<float> silence;

    // Handed to the computation: written by the caller of process() only
    // while no computation runs, right before the start hook.
    int jobSkippedBlocks = 0;
    bool jobClearsTail = false;

    // Caller side only: what the next computation must do first, and whether
    // the running one belongs to a dropped period.
    int skippedBlocks = 0;
    bool clearTailFirst = false;
    bool discardResult = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoStageConvolver)
};

} // namespace orva
