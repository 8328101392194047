#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

#include "platform/RealFFT.h"

namespace orva {

/** The smallest power of two that is at least n; 1 for 0. */
size_t nextPowerOfTwo (size_t n) noexcept;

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
/** Convolution with no latency whose partitions grow with their distance
    from the start of the response, for long responses at small blocks.

    The first stage is a UniformConvolver of the block size. Each later stage
    has uniform partitions of a larger power of two B, starts at least B into
    the response and is computed when a block of B input samples completes;
    its result is heard from then on. The sizes grow by one ratio from stage
    to stage up to a largest one, both chosen for the least work per sample
    (plan()); the stages' blocks end in different calls.

    init() and reset() allocate: not the audio thread. process() and clear()
    allocate nothing.
*/
class NonUniformConvolver
{
public:
    /** One stage: uniform partitions of blockSize for the response from start on. */
    struct Stage
    {
        size_t blockSize = 0, start = 0, numPartitions = 0;
    };

    /** The largest partition of a stage. */
    static constexpr size_t maxStageBlockSize = 8192;

    /** The stages for a response of irLength samples with a first block of
        headSize (a power of two): the first starts at 0 in partitions of
        headSize, the others follow without a gap up to the response's end.
    */
    static std::vector<Stage> plan (size_t headSize, size_t irLength);

    NonUniformConvolver();
    ~NonUniformConvolver();

    /** Prepares the impulse response. The block size is rounded up to a
        power of two. An empty response leaves the convolver empty (it outputs
        silence) and returns false. Not the audio thread.
    */
    bool init (size_t blockSize, const float* ir, size_t irLength);

    /** Forgets the impulse and frees the buffers. Not the audio thread. */
    void reset();

    /** Zeroes the input history and the pending output, keeping the impulse. Allocation-free. */
    void clear() noexcept;

    /** Convolves len samples; out is overwritten and may equal in. */
    void process (const float* in, float* out, size_t len) noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    bool isEmpty() const noexcept { return empty; }

    /** The stages of the present response, the first one included. */
    const std::vector<Stage>& getStages() const noexcept { return stages; }

private:
    struct Level;

    void completeLevels() noexcept;

    UniformConvolver first;
    std::vector<std::unique_ptr<Level>> levels;
    std::vector<Stage> stages;

    std::vector<float> history;   // the input, a ring of historyMask + 1
    std::vector<float> pending;   // the later stages' output to come, a ring of pendingMask + 1
    size_t historyMask = 0, pendingMask = 0;
    size_t clock = 0;             // samples since init() or clear()
    size_t blockSize = 0, position = 0;
    bool empty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonUniformConvolver)
};

//==============================================================================
/** A convolver in two stages for long impulse responses at small blocks.

    The first two tail-blocks of the response run on the calling thread with
    no latency, in partitions that grow from the head size
    (NonUniformConvolver). The rest runs in tail-size partitions, one whole
    tail block at a time: each completed tail
    period of input becomes a job whose result is heard from the start of the
    period after next, so it has one whole tail period to be computed. The
    jobs wait in a queue of numTailJobs and run in order in
    doBackgroundProcessing(), which the base class calls at once and a
    subclass may call on another thread (startBackgroundProcessing()).

    The caller of process() never waits for a job longer than
    waitForBackgroundProcessing() does (a subclass bounds it). A result that
    is not there when its period begins is late: it is faded in from the
    moment it arrives, or dropped when its period ends first. A period whose
    job finds the queue full is dropped: its input counts as silence, so that
    the later ones keep their place in time. Both are counted; the first two
    tail-blocks play on in every case.
*/
class TwoStageConvolver
{
public:
    /** The tail jobs that can wait for their computation at once. */
    static constexpr size_t numTailJobs = 3;

    /** Samples over which a late tail result is faded in. */
    static constexpr size_t lateFadeLength = 256;

    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver();

    /** Prepares the impulse response. Both sizes are rounded up to powers of
        two; the tail size is at least the head size. A tail size of 0, or a
        response no longer than the tail size, needs only the head stage.
        Returns false for an empty response (the convolver then outputs
        silence). Waits for the queued tail jobs. Not the audio thread.
    */
    bool init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength);

    /** Forgets the impulse and frees the buffers (an empty convolver).
        Waits for the queued tail jobs. Not the audio thread.
    */
    void reset();

    /** Zeroes the input history and the pending output, keeping the impulse.
        Allocation-free and never waits: the results of jobs still queued are
        not used, and the next job starts from silence.
    */
    void clear() noexcept;

    /** Convolves len samples with no latency; out is overwritten and may equal in. */
    void process (const float* in, float* out, size_t len) noexcept;

    bool isEmpty() const noexcept { return head.isEmpty() && tail.isEmpty(); }
    size_t getHeadBlockSize() const noexcept { return headSize; }
    size_t getTailBlockSize() const noexcept { return tailSize; }

    /** Tail periods whose result was not there when they began (since init()). Any thread. */
    int getNumLateTailBlocks() const noexcept { return lateTailBlocks.load (std::memory_order_relaxed); }

    /** Tail periods played without their result: it came after the period
        ended, or the queue was full (since init()). Any thread.
    */
    int getNumDroppedTailBlocks() const noexcept { return droppedTailBlocks.load (std::memory_order_relaxed); }

protected:
    /** A tail job was queued: run doBackgroundProcessing() now or on another
        thread. The base class runs it at once.
    */
    virtual void startBackgroundProcessing() noexcept { doBackgroundProcessing(); }

    /** Returns true once every queued job is done, or false when it gives up
        waiting. Must be bounded: the caller may be the audio thread. The base
        class runs its jobs at once and has nothing to wait for.
    */
    virtual bool waitForBackgroundProcessing() noexcept { return isBackgroundIdle(); }

    /** Runs queued jobs in order on the calling thread, at most maxJobs;
        returns how many. One thread at a time: 0 while another thread runs them.
    */
    int doBackgroundProcessing (int maxJobs = std::numeric_limits<int>::max()) noexcept;

    /** True when every queued job is done. Any thread. */
    bool isBackgroundIdle() const noexcept
    {
        return completedJobs.load (std::memory_order_acquire) == queuedJobs.load (std::memory_order_acquire);
    }

private:
    struct TailJob
    {
        std::vector<float> input, output;
        long long period = 0;     // the input's tail period; heard in period + 2
        int skippedBlocks = 0;    // silent periods the tail stage takes first
        bool clearsTail = false;  // the tail stage forgets its history first
    };

    void waitUntilIdle() noexcept;
    void finishTailPeriod() noexcept;
    void queueTailJob (long long inputPeriod) noexcept;
    bool takeTailResult (size_t from) noexcept;
    void fadeInTailOutput (size_t from) noexcept;

    NonUniformConvolver head;
    UniformConvolver tail;
    size_t headSize = 0, tailSize = 0;
    size_t tailPosition = 0;

    std::vector<float> tailInput;    // the current tail period's input
    std::vector<float> tailOutput;   // third stage for the current period
    std::vector<float> silence;
    TailJob jobs[numTailJobs];

    // Job n uses jobs[n % numTailJobs]. The caller of process() writes a job
    // and then counts it queued; the computation counts it completed when
    // its output is written.
    std::atomic<unsigned long long> queuedJobs { 0 }, completedJobs { 0 };
    std::atomic<bool> computing { false };

    // Caller side only
    unsigned long long takenJobs = 0;       // results used or passed over
    unsigned long long discardBefore = 0;   // jobs queued before a clear()
    long long period = 0;                   // the current tail period
    long long lastQueuedPeriod = -2;        // none
    int skippedBlocks = 0;                  // periods dropped since the last job
    bool clearTailFirst = false;
    bool awaitingLateResult = false;
    bool fadeInNextResult = false;

    std::atomic<int> lateTailBlocks { 0 }, droppedTailBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoStageConvolver)
};

} // namespace orva
