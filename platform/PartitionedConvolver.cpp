#include "platform/PartitionedConvolver.h"

#include <algorithm>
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

    irRe.assign (numPartitions * numBins, 0.0f);
    irIm.assign (numPartitions * numBins, 0.0f);
    inputRe.assign (numPartitions * numBins, 0.0f);
    inputIm.assign (numPartitions * numBins, 0.0f);
    sumRe.assign (numBins, 0.0f);
    sumIm.assign (numBins, 0.0f);
    accRe.assign (numBins, 0.0f);
    accIm.assign (numBins, 0.0f);
    frame.assign (fftSize, 0.0f);
    result.assign (fftSize, 0.0f);

    std::vector<float> padded (fftSize, 0.0f);

    for (size_t p = 0; p < numPartitions; ++p)
    {
        const size_t offset = p * blockSize;
        const size_t n = std::min (blockSize, irLength - offset);
        std::fill (padded.begin(), padded.end(), 0.0f);
        std::copy (ir + offset, ir + offset + n, padded.begin());
        fft.forward (padded.data(), irRe.data() + p * numBins, irIm.data() + p * numBins);
    }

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

        const float* hr = irRe.data();
        const float* hi = irIm.data();

        for (size_t k = 0; k < numBins; ++k)
        {
            accRe[k] = sumRe[k] + xr[k] * hr[k] - xi[k] * hi[k];
            accIm[k] = sumIm[k] + xr[k] * hi[k] + xi[k] * hr[k];
        }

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
        const float* xr = inputRe.data() + slot * numBins;
        const float* xi = inputIm.data() + slot * numBins;
        const float* hr = irRe.data() + p * numBins;
        const float* hi = irIm.data() + p * numBins;
        float* sr = sumRe.data();
        float* si = sumIm.data();

        for (size_t k = 0; k < numBins; ++k)
        {
            sr[k] += xr[k] * hr[k] - xi[k] * hi[k];
            si[k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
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

    head.init (headSize, ir, tailSize);
    tail0.init (headSize, ir + tailSize, std::min (tailSize, irLength - tailSize));

    if (irLength > 2 * tailSize)
        tail.init (tailSize, ir + 2 * tailSize, irLength - 2 * tailSize);

    tailInput.assign (tailSize, 0.0f);
    tail0Output.assign (tailSize, 0.0f);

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
    tail0.reset();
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

    for (auto* v : { &tailInput, &tail0Output, &tailOutput, &silence })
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
    tail0.clear();

    for (auto* v : { &tailInput, &tail0Output, &tailOutput })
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

        // Never across the end of a head block of the tail period.
        const size_t n = std::min (len - done, headSize - tailPosition % headSize);
        float* o = out + done;

        std::copy (in + done, in + done + n, tailInput.begin() + (std::ptrdiff_t) tailPosition);
        head.process (in + done, o, n);

        for (size_t i = 0; i < n; ++i)
            o[i] += tail0Output[tailPosition + i];

        if (! tail.isEmpty())
            for (size_t i = 0; i < n; ++i)
                o[i] += tailOutput[tailPosition + i];

        tailPosition += n;
        done += n;

        // The second stage's output for this head block is heard one tail
        // period later, at the same place; this place has been read already.
        if (tailPosition % headSize == 0)
        {
            const size_t start = tailPosition - headSize;
            tail0.process (tailInput.data() + start, tail0Output.data() + start, headSize);
        }

        if (tailPosition == tailSize)
            finishTailPeriod();
    }
}

} // namespace orva
