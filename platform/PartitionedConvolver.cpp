#include "platform/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace orva {

size_t nextPowerOfTwo (size_t n) noexcept
{
    size_t p = 1;

    while (p < n)
        p <<= 1;

    return p;
}

namespace partitioned_convolver_detail {

void zero (std::vector<float>& v) noexcept
{
    std::fill (v.begin(), v.end(), 0.0f);
}

/** The last queued period before any is queued: no period expects its result. */
constexpr long long noPeriod = -2;

/** acc += x * h over n complex bins, each split into real and imaginary parts. */
void multiplyAdd (const float* __restrict xr, const float* __restrict xi,
                  const float* __restrict hr, const float* __restrict hi,
                  float* __restrict accRe, float* __restrict accIm, size_t n) noexcept
{
    for (size_t k = 0; k < n; ++k)
    {
        accRe[k] += xr[k] * hr[k] - xi[k] * hi[k];
        accIm[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}

/** acc = sum + x * h over n complex bins. */
void multiplyAddTo (const float* __restrict xr, const float* __restrict xi,
                    const float* __restrict hr, const float* __restrict hi,
                    const float* __restrict sumRe, const float* __restrict sumIm,
                    float* __restrict accRe, float* __restrict accIm, size_t n) noexcept
{
    for (size_t k = 0; k < n; ++k)
    {
        accRe[k] = sumRe[k] + xr[k] * hr[k] - xi[k] * hi[k];
        accIm[k] = sumIm[k] + xr[k] * hi[k] + xi[k] * hr[k];
    }
}

/** The spectra of a response cut into numPartitions partitions of blockSize, each zero-padded to the FFT's size. */
void transformPartitions (RealFFT& fft, const float* ir, size_t irLength, size_t blockSize, size_t numPartitions,
                          std::vector<float>& re, std::vector<float>& im)
{
    const size_t numBins = fft.getNumBins();
    re.assign (numPartitions * numBins, 0.0f);
    im.assign (numPartitions * numBins, 0.0f);
    std::vector<float> padded (fft.getSize(), 0.0f);

    for (size_t p = 0; p < numPartitions; ++p)
    {
        const size_t offset = p * blockSize;
        const size_t n = offset < irLength ? std::min (blockSize, irLength - offset) : 0;
        std::fill (padded.begin(), padded.end(), 0.0f);
        std::copy (ir + offset, ir + offset + n, padded.begin());
        fft.forward (padded.data(), re.data() + p * numBins, im.data() + p * numBins);
    }
}

} // namespace partitioned_convolver_detail

//==============================================================================
bool UniformConvolver::init (size_t newBlockSize, const float* ir, size_t irLength)
{
    using namespace partitioned_convolver_detail;

    reset();

    // Trailing silence costs partitions and adds nothing.
    while (irLength > 0 && ir[irLength - 1] == 0.0f)
        --irLength;

    if (ir == nullptr || irLength == 0 || newBlockSize == 0)
        return false;

    blockSize = nextPowerOfTwo (newBlockSize);
    const size_t fftSize = 2 * blockSize;

    if (! fft.init (fftSize))
    {
        reset();
        return false;
    }

    numBins = fft.getNumBins();
    numPartitions = (irLength + blockSize - 1) / blockSize;

    inputRe.assign (numPartitions * numBins, 0.0f);
    inputIm.assign (numPartitions * numBins, 0.0f);
    sumRe.assign (numBins, 0.0f);
    sumIm.assign (numBins, 0.0f);
    accRe.assign (numBins, 0.0f);
    accIm.assign (numBins, 0.0f);
    frame.assign (fftSize, 0.0f);
    result.assign (fftSize, 0.0f);

    transformPartitions (fft, ir, irLength, blockSize, numPartitions, irRe, irIm);

    position = 0;
    current = 0;
    return true;
}

void UniformConvolver::reset()
{
    fft.init (0);
    blockSize = numBins = numPartitions = 0;
    position = current = 0;

    for (auto* v : { &irRe, &irIm, &inputRe, &inputIm, &sumRe, &sumIm, &accRe, &accIm, &frame, &result })
    {
        v->clear();
        v->shrink_to_fit();
    }
}

void UniformConvolver::clear() noexcept
{
    using namespace partitioned_convolver_detail;

    for (auto* v : { &inputRe, &inputIm, &sumRe, &sumIm, &frame })
        zero (*v);

    position = 0;
    current = 0;
}

void UniformConvolver::process (const float* in, float* out, size_t len) noexcept
{
    if (numPartitions == 0)
    {
        std::fill (out, out + len, 0.0f);
        return;
    }

    size_t done = 0;

    while (done < len)
    {
        const size_t n = std::min (len - done, blockSize - position);

        std::copy (in + done, in + done + n, frame.begin() + (std::ptrdiff_t) (blockSize + position));

        float* xr = inputRe.data() + current * numBins;
        float* xi = inputIm.data() + current * numBins;
        fft.forward (frame.data(), xr, xi);

        partitioned_convolver_detail::multiplyAddTo (xr, xi, irRe.data(), irIm.data(), sumRe.data(), sumIm.data(),
                                                     accRe.data(), accIm.data(), numBins);

        fft.inverse (accRe.data(), accIm.data(), result.data());
        std::copy (result.begin() + (std::ptrdiff_t) (blockSize + position),
                   result.begin() + (std::ptrdiff_t) (blockSize + position + n),
                   out + done);

        position += n;
        done += n;

        if (position == blockSize)
            completeBlock();
    }
}

void UniformConvolver::completeBlock() noexcept
{
    // The finished block becomes the first half of the next frame.
    std::copy (frame.begin() + (std::ptrdiff_t) blockSize, frame.end(), frame.begin());
    std::fill (frame.begin() + (std::ptrdiff_t) blockSize, frame.end(), 0.0f);
    position = 0;
    current = (current + 1) % numPartitions;

    // Partitions 1 .. P-1 with the blocks before the coming one; they stay
    // the same for the whole of it.
    std::fill (sumRe.begin(), sumRe.end(), 0.0f);
    std::fill (sumIm.begin(), sumIm.end(), 0.0f);

    for (size_t p = 1; p < numPartitions; ++p)
    {
        const size_t slot = (current + numPartitions - p) % numPartitions;
        partitioned_convolver_detail::multiplyAdd (inputRe.data() + slot * numBins, inputIm.data() + slot * numBins,
                                                   irRe.data() + p * numBins, irIm.data() + p * numBins,
                                                   sumRe.data(), sumIm.data(), numBins);
    }
}

//==============================================================================
/** A stage after the first: uniform partitions, computed whole when a block of input completes. */
struct NonUniformConvolver::Level
{
    size_t blockSize = 0, start = 0, numPartitions = 0, numBins = 0;
    size_t phase = 0;     // its blocks end where clock % blockSize == phase
    size_t current = 0;   // ring slot of the newest input spectrum

    RealFFT fft;
    std::vector<float> irRe, irIm;          // numPartitions x numBins
    std::vector<float> inputRe, inputIm;    // ring of numPartitions input spectra
    std::vector<float> accRe, accIm;
    std::vector<float> frame, result;       // 2 x blockSize

    void clear() noexcept
    {
        partitioned_convolver_detail::zero (inputRe);
        partitioned_convolver_detail::zero (inputIm);
        current = 0;
    }
};

NonUniformConvolver::NonUniformConvolver() = default;
NonUniformConvolver::~NonUniformConvolver() = default;

std::vector<NonUniformConvolver::Stage> NonUniformConvolver::plan (size_t headSize, size_t irLength)
{
    headSize = nextPowerOfTwo (std::max<size_t> (1, headSize));

    // Work per sample of a stage: a forward and an inverse transform of twice
    // its block, about log2 of that size in complex multiply-adds over the
    // block, and one multiply-add per partition.
    const auto cost = [] (const std::vector<Stage>& stages)
    {
        double c = 0.0;

        for (const auto& s : stages)
            c += std::log2 (2.0 * (double) s.blockSize) + (double) s.numPartitions;

        return c;
    };

    std::vector<Stage> best;
    const auto ceilDiv = [] (size_t a, size_t b) { return (a + b - 1) / b; };
    const size_t largest = std::max (headSize, maxStageBlockSize);

    // Each stage's block is the ratio times the one before, up to a largest
    // one that takes the rest of the response. A stage starts where its
    // block size is reached (the earliest a block one block late can be
    // heard), so that it has ratio - 1 partitions; the first has ratio.
    for (size_t cap = headSize; cap <= largest; cap *= 2)
    {
        for (size_t ratio = 2;; ratio *= 2)
        {
            std::vector<Stage> stages;
            const size_t firstEnd = headSize >= cap ? irLength : std::min ({ irLength, headSize * ratio, cap });
            stages.push_back ({ headSize, 0, ceilDiv (firstEnd, headSize) });

            size_t start = stages.back().numPartitions * headSize;
            size_t size = std::min (headSize * ratio, cap);

            while (start < irLength)
            {
                const size_t end = size >= cap ? irLength : std::min ({ irLength, size * ratio, cap });
                const size_t n = ceilDiv (end - start, size);
                stages.push_back ({ size, start, n });
                start += n * size;
                size = std::min (size * ratio, cap);
            }

            if (best.empty() || cost (stages) < cost (best))
                best = stages;

            // A larger ratio changes nothing more.
            if (stages.size() == 1 || headSize * ratio >= cap)
                break;
        }
    }

    return best;
}

bool NonUniformConvolver::init (size_t newBlockSize, const float* ir, size_t irLength)
{
    using namespace partitioned_convolver_detail;

    reset();

    while (irLength > 0 && ir != nullptr && ir[irLength - 1] == 0.0f)
        --irLength;

    if (ir == nullptr || irLength == 0 || newBlockSize == 0)
        return false;

    blockSize = nextPowerOfTwo (newBlockSize);
    stages = plan (blockSize, irLength);

    first.init (blockSize, ir, std::min (irLength, stages.front().numPartitions * blockSize));

    size_t largest = blockSize, furthest = blockSize;

    for (size_t i = 1; i < stages.size(); ++i)
    {
        const auto& stage = stages[i];
        auto level = std::make_unique<Level>();
        level->blockSize = stage.blockSize;
        level->start = stage.start;
        level->numPartitions = stage.numPartitions;

        // Each stage's blocks end at a different first-stage block, and none
        // where a tail block ends (at multiples of every size): the stages'
        // work spreads over the calls.
        level->phase = (i * blockSize) & (stage.blockSize - 1);

        if (! level->fft.init (2 * stage.blockSize))
        {
            reset();
            return false;
        }

        level->numBins = level->fft.getNumBins();
        transformPartitions (level->fft, ir + stage.start, irLength - stage.start, stage.blockSize,
                             stage.numPartitions, level->irRe, level->irIm);

        level->inputRe.assign (stage.numPartitions * level->numBins, 0.0f);
        level->inputIm.assign (stage.numPartitions * level->numBins, 0.0f);
        level->accRe.assign (level->numBins, 0.0f);
        level->accIm.assign (level->numBins, 0.0f);
        level->frame.assign (2 * stage.blockSize, 0.0f);
        level->result.assign (2 * stage.blockSize, 0.0f);

        largest = std::max (largest, stage.blockSize);
        furthest = std::max (furthest, stage.start + stage.blockSize);
        levels.push_back (std::move (level));
    }

    history.assign (nextPowerOfTwo (2 * largest), 0.0f);
    historyMask = history.size() - 1;
    pending.assign (nextPowerOfTwo (furthest), 0.0f);
    pendingMask = pending.size() - 1;

    clock = position = 0;
    empty = false;
    return true;
}

void NonUniformConvolver::reset()
{
    first.reset();
    levels.clear();
    stages.clear();

    for (auto* v : { &history, &pending })
    {
        v->clear();
        v->shrink_to_fit();
    }

    historyMask = pendingMask = 0;
    clock = blockSize = position = 0;
    empty = true;
}

void NonUniformConvolver::clear() noexcept
{
    using namespace partitioned_convolver_detail;

    first.clear();

    for (auto& level : levels)
        level->clear();

    zero (history);
    zero (pending);
    clock = position = 0;
}

void NonUniformConvolver::process (const float* in, float* out, size_t len) noexcept
{
    if (empty)
    {
        std::fill (out, out + len, 0.0f);
        return;
    }

    size_t done = 0;

    while (done < len)
    {
        const size_t n = std::min (len - done, blockSize - position);

        // Kept before out overwrites in.
        if (! levels.empty())
            for (size_t i = 0; i < n; ++i)
                history[(clock + i) & historyMask] = in[done + i];

        first.process (in + done, out + done, n);

        if (! levels.empty())
        {
            for (size_t i = 0; i < n; ++i)
            {
                float& p = pending[(clock + i) & pendingMask];
                out[done + i] += p;
                p = 0.0f;
            }
        }

        clock += n;
        position += n;
        done += n;

        if (position == blockSize)
        {
            position = 0;
            completeLevels();
        }
    }
}

void NonUniformConvolver::completeLevels() noexcept
{
    for (auto& levelPointer : levels)
    {
        auto& level = *levelPointer;
        const size_t b = level.blockSize;

        if (((clock - level.phase) & (b - 1)) != 0)
            continue;

        // The last two blocks of input, the newest second.
        const size_t from = clock - 2 * b;

        for (size_t i = 0; i < 2 * b; ++i)
            level.frame[i] = history[(from + i) & historyMask];

        level.current = (level.current + 1) % level.numPartitions;
        const size_t bins = level.numBins;
        float* xr = level.inputRe.data() + level.current * bins;
        float* xi = level.inputIm.data() + level.current * bins;
        level.fft.forward (level.frame.data(), xr, xi);

        partitioned_convolver_detail::zero (level.accRe);
        partitioned_convolver_detail::zero (level.accIm);

        for (size_t p = 0; p < level.numPartitions; ++p)
        {
            const size_t slot = (level.current + level.numPartitions - p) % level.numPartitions;
            partitioned_convolver_detail::multiplyAdd (level.inputRe.data() + slot * bins, level.inputIm.data() + slot * bins,
                                                       level.irRe.data() + p * bins, level.irIm.data() + p * bins,
                                                       level.accRe.data(), level.accIm.data(), bins);
        }

        level.fft.inverse (level.accRe.data(), level.accIm.data(), level.result.data());

        // The block that just ended, convolved with the stage's part of the
        // response: heard from start - b samples on.
        const size_t to = clock + level.start - b;

        for (size_t i = 0; i < b; ++i)
            pending[(to + i) & pendingMask] += level.result[b + i];
    }
}

//==============================================================================
TwoStageConvolver::~TwoStageConvolver() = default;

void TwoStageConvolver::waitUntilIdle() noexcept
{
    while (! waitForBackgroundProcessing())
        std::this_thread::yield();
}

bool TwoStageConvolver::init (size_t headBlockSize, size_t tailBlockSize, const float* ir, size_t irLength)
{
    using namespace partitioned_convolver_detail;

    reset();

    while (irLength > 0 && ir != nullptr && ir[irLength - 1] == 0.0f)
        --irLength;

    if (ir == nullptr || irLength == 0)
        return false;

    headSize = nextPowerOfTwo (std::max<size_t> (1, headBlockSize));

    if (tailBlockSize == 0 || irLength <= std::max (headSize, nextPowerOfTwo (tailBlockSize)))
    {
        tailSize = 0;
        return head.init (headSize, ir, irLength);
    }

    tailSize = std::max (headSize, nextPowerOfTwo (tailBlockSize));

    head.init (headSize, ir, std::min (irLength, 2 * tailSize));

    if (irLength > 2 * tailSize)
        tail.init (tailSize, ir + 2 * tailSize, irLength - 2 * tailSize);

    tailInput.assign (tailSize, 0.0f);

    if (! tail.isEmpty())
    {
        tailOutput.assign (tailSize, 0.0f);
        silence.assign (tailSize, 0.0f);

        for (auto& job : jobs)
        {
            job.input.assign (tailSize, 0.0f);
            job.output.assign (tailSize, 0.0f);
        }
    }

    return true;
}

void TwoStageConvolver::reset()
{
    waitUntilIdle();

    head.reset();
    tail.reset();
    headSize = tailSize = 0;
    tailPosition = 0;

    // The job counters only ever grow: a computation that looks at them
    // while this runs finds nothing to do.
    takenJobs = discardBefore = queuedJobs.load();
    period = 0;
    lastQueuedPeriod = partitioned_convolver_detail::noPeriod;
    skippedBlocks = 0;
    clearTailFirst = awaitingLateResult = fadeInNextResult = false;
    lateTailBlocks.store (0);
    droppedTailBlocks.store (0);

    for (auto* v : { &tailInput, &tailOutput, &silence })
    {
        v->clear();
        v->shrink_to_fit();
    }

    for (auto& job : jobs)
        job = TailJob();
}

void TwoStageConvolver::clear() noexcept
{
    using namespace partitioned_convolver_detail;

    head.clear();

    for (auto* v : { &tailInput, &tailOutput })
        zero (*v);

    tailPosition = 0;

    if (tail.isEmpty())
        return;

    // Jobs still queued run to their end, unused; the next starts afresh.
    discardBefore = queuedJobs.load (std::memory_order_relaxed);
    ++period;
    lastQueuedPeriod = noPeriod;
    skippedBlocks = 0;
    clearTailFirst = true;
    awaitingLateResult = false;
    fadeInNextResult = false;
}

int TwoStageConvolver::doBackgroundProcessing (int maxJobs) noexcept
{
    bool expected = false;

    if (! computing.compare_exchange_strong (expected, true, std::memory_order_acquire))
        return 0;

    int done = 0;

    while (done < maxJobs)
    {
        const auto next = completedJobs.load (std::memory_order_relaxed);

        if (next == queuedJobs.load (std::memory_order_acquire))
            break;

        auto& job = jobs[next % numTailJobs];

        if (job.clearsTail)
            tail.clear();

        // Periods dropped before this one count as silence, so that this one
        // keeps its place in time.
        for (int i = 0; i < job.skippedBlocks; ++i)
            tail.process (silence.data(), job.output.data(), tailSize);

        tail.process (job.input.data(), job.output.data(), tailSize);
        completedJobs.store (next + 1, std::memory_order_release);
        ++done;
    }

    computing.store (false, std::memory_order_release);
    return done;
}

void TwoStageConvolver::queueTailJob (long long inputPeriod) noexcept
{
    const auto queued = queuedJobs.load (std::memory_order_relaxed);

    if (queued - takenJobs >= numTailJobs)
    {
        // No room: this period's tail is never heard.
        ++skippedBlocks;
        fadeInNextResult = true;
        droppedTailBlocks.fetch_add (1, std::memory_order_relaxed);

        // Once the whole tail has gone by in silence, forgetting it is the same.
        if ((size_t) skippedBlocks >= tail.getNumPartitions())
        {
            skippedBlocks = 0;
            clearTailFirst = true;
        }

        return;
    }

    auto& job = jobs[queued % numTailJobs];
    std::copy (tailInput.begin(), tailInput.end(), job.input.begin());
    job.period = inputPeriod;
    job.skippedBlocks = skippedBlocks;
    job.clearsTail = clearTailFirst;
    skippedBlocks = 0;
    clearTailFirst = false;
    lastQueuedPeriod = inputPeriod;

    queuedJobs.store (queued + 1, std::memory_order_release);
    startBackgroundProcessing();
}

bool TwoStageConvolver::takeTailResult (size_t from) noexcept
{
    const auto completed = completedJobs.load (std::memory_order_acquire);

    while (takenJobs < completed)
    {
        const auto& job = jobs[takenJobs % numTailJobs];

        // A result for a period still to come stays in the queue.
        if (takenJobs >= discardBefore && job.period + 2 > period)
            return false;

        ++takenJobs;

        // Cleared, or its period is over (counted when that period ended).
        if (takenJobs <= discardBefore || job.period + 2 < period)
            continue;

        std::copy (job.output.begin() + (std::ptrdiff_t) from, job.output.end(),
                   tailOutput.begin() + (std::ptrdiff_t) from);
        return true;
    }

    return false;
}

void TwoStageConvolver::fadeInTailOutput (size_t from) noexcept
{
    const size_t n = std::min (lateFadeLength, tailSize - from);

    for (size_t i = 0; i < n; ++i)
        tailOutput[from + i] *= (float) i / (float) n;
}

void TwoStageConvolver::finishTailPeriod() noexcept
{
    using namespace partitioned_convolver_detail;

    tailPosition = 0;

    if (tail.isEmpty())
        return;

    const auto ended = period++;

    if (awaitingLateResult)
    {
        // The period that ended did without its result.
        awaitingLateResult = false;
        droppedTailBlocks.fetch_add (1, std::memory_order_relaxed);
    }

    // The coming period's result is the job of the period before the one
    // that ended; only that job can still run, so waiting for all is waiting
    // for it.
    bool found = takeTailResult (0);

    if (! found && lastQueuedPeriod + 2 == period)
    {
        waitForBackgroundProcessing();
        found = takeTailResult (0);

        if (! found)
        {
            lateTailBlocks.fetch_add (1, std::memory_order_relaxed);
            awaitingLateResult = true;
            fadeInNextResult = true;
        }
    }

    if (! found)
    {
        zero (tailOutput);
    }
    else if (fadeInNextResult)
    {
        fadeInTailOutput (0);
        fadeInNextResult = false;
    }

    queueTailJob (ended);
}

void TwoStageConvolver::process (const float* in, float* out, size_t len) noexcept
{
    if (tailSize == 0)
    {
        head.process (in, out, len);
        return;
    }

    size_t done = 0;

    while (done < len)
    {
        // A late result is mixed in from the moment it arrives.
        if (awaitingLateResult && takeTailResult (tailPosition))
        {
            awaitingLateResult = false;
            fadeInNextResult = false;
            fadeInTailOutput (tailPosition);
        }

        // Never across the end of the tail period.
        const size_t n = std::min (len - done, tailSize - tailPosition);
        float* o = out + done;

        if (! tail.isEmpty())
            std::copy (in + done, in + done + n, tailInput.begin() + (std::ptrdiff_t) tailPosition);

        head.process (in + done, o, n);

        if (! tail.isEmpty())
            for (size_t i = 0; i < n; ++i)
                o[i] += tailOutput[tailPosition + i];

        tailPosition += n;
        done += n;

        if (tailPosition == tailSize)
            finishTailPeriod();
    }
}

} // namespace orva
