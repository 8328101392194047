#include "platform/PartitionedConvolver.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace orva {

namespace partitioned_convolver_detail {

size_t nextPowerOfTwo (size_t n) noexcept
{
    size_t p = 1;

    while (p < n)
        p <<= 1;

    return p;
}

void zero (std::vector<float>& v) noexcept
{
    std::fill (v.begin(), v.end(), 0.0f);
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
        backgroundInput.assign (tailSize, 0.0f);
        backgroundOutput.assign (tailSize, 0.0f);
        silence.assign (tailSize, 0.0f);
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
    skippedBlocks = jobSkippedBlocks = 0;
    clearTailFirst = jobClearsTail = false;
    discardResult = false;

    for (auto* v : { &tailInput, &tail0Output, &tailOutput, &backgroundInput, &backgroundOutput, &silence })
    {
        v->clear();
        v->shrink_to_fit();
    }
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

    if (waitForBackgroundProcessing())
    {
        tail.clear();
        zero (backgroundOutput);
        skippedBlocks = 0;
        clearTailFirst = false;
        discardResult = false;
    }
    else
    {
        // Still computing: the next computation clears first, and the late
        // result is not used.
        clearTailFirst = true;
        skippedBlocks = 0;
        discardResult = true;
    }
}

void TwoStageConvolver::doBackgroundProcessing() noexcept
{
    if (jobClearsTail)
        tail.clear();

    // Blocks dropped while a late computation ran count as silence, so that
    // the later blocks keep their place in time.
    for (int i = 0; i < jobSkippedBlocks; ++i)
        tail.process (silence.data(), backgroundOutput.data(), tailSize);

    tail.process (backgroundInput.data(), backgroundOutput.data(), tailSize);
}

void TwoStageConvolver::finishTailPeriod() noexcept
{
    using namespace partitioned_convolver_detail;

    tailPosition = 0;

    if (tail.isEmpty())
        return;

    if (! waitForBackgroundProcessing())
    {
        // The computation for the coming period is late: that period's share
        // is dropped, and so is this block's.
        zero (tailOutput);
        ++skippedBlocks;
        discardResult = true;
        return;
    }

    if (discardResult)
    {
        zero (tailOutput);
        discardResult = false;
    }
    else
    {
        std::swap (tailOutput, backgroundOutput);
    }

    std::copy (tailInput.begin(), tailInput.end(), backgroundInput.begin());
    jobSkippedBlocks = skippedBlocks;
    jobClearsTail = clearTailFirst;
    skippedBlocks = 0;
    clearTailFirst = false;
    startBackgroundProcessing();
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
