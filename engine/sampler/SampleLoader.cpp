#include "engine/sampler/SampleLoader.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/ZorcMonolithInfo.h"

#include <cmath>

namespace orva {

//==============================================================================
SampleLoader::Unmapper::Unmapper (SampleLoader& owner) : Job ("Unmapper"), loader (owner) {}

SampleLoader::Unmapper::~Unmapper()
{
    // A release that never ran still owns a count and a reference.
    if (auto* s = soundToRelease.exchange (nullptr))
    {
        s->removeStreamingLoader();
        s->decReferenceCount();
    }
}

bool SampleLoader::Unmapper::setSoundToRelease (StreamingSamplerSound* s) noexcept
{
    s->incReferenceCount();
    StreamingSamplerSound* expected = nullptr;

    if (soundToRelease.compare_exchange_strong (expected, s))
        return true;

    s->decReferenceCountWithoutDeleting();
    return false;
}

SampleThreadPool::Job::JobStatus SampleLoader::Unmapper::runJob()
{
    if (loader.fillInProgress.load())
        return RunAgain;

    if (auto* s = soundToRelease.exchange (nullptr))
    {
        s->removeStreamingLoader();
        s->closeReaders (true);
        s->decReferenceCount();
    }

    return Finished;
}

namespace {

// Fills that came round waiting for the disk since the last fill that read, on this loading thread.
thread_local int fillsWaitingInARow = 0;

} // namespace

//==============================================================================
SampleLoader::SampleLoader (SampleThreadPool* p)
    : Job ("SampleLoader"), unmapper (*this), pool (p)
{
}

SampleLoader::~SampleLoader()
{
    releaseSound();

    // Neither job starts again; the loading thread may still be inside a fill or a release.
    if (pool != nullptr)
    {
        pool->detachJob (*this);
        pool->detachJob (unmapper);
    }

    waitUntilIdle();

    while (pool != nullptr && pool->getCurrentJob() == &unmapper)
        juce::Thread::sleep (1);

    // A release the loading thread has not run yet still owns a count.
    unmapper.runJob();
}

void SampleLoader::waitUntilIdle() const
{
    if (pool != nullptr && juce::Thread::getCurrentThread() == pool)
        return;

    // The pool marks a job as current before running it, so a fill that could
    // still see the released sound is either current or in progress.
    while (fillInProgress.load() || (pool != nullptr && pool->getCurrentJob() == this))
        juce::Thread::sleep (1);
}

void SampleLoader::setChunkSize (int frames)
{
    const juce::ScopedLock sl (lock);
    chunkSize = frames;
    ensureBufferSizes();
}

void SampleLoader::setMinimumChunkSize (int frames)
{
    minimumChunkSize = frames;
    prepared = true;
    ensureBufferSizes();
}

void SampleLoader::ensureBufferSizes()
{
    // Nothing streams before the voice is prepared, and by then the sampler has
    // settled the data type: the buffers are made once, in it.
    if (! prepared)
        return;

    const int needed = juce::jmax (chunkSize, minimumChunkSize);

    if (bufferA.getNumSamples() < needed)
    {
        const juce::ScopedLock sl (lock);

        if (bufferA.isFloatingPoint())
        {
            bufferA.setSize (bufferA.getNumChannels(), needed);
            bufferB.setSize (bufferB.getNumChannels(), needed);
            bufferA.clear();
            bufferB.clear();
        }
        else
        {
            // Both buffers in one block of zeroed pages, each page taken only when
            // a fill first writes it: most voices of a sampler never stream.
            platform::ZeroedPages pages ((size_t) needed * 4 * sizeof (int16_t));
            auto* p = static_cast<int16_t*> (pages.get());
            bufferA = zorc::SampleBuffer (p, p + needed, 2, needed);
            bufferB = zorc::SampleBuffer (p + 2 * needed, p + 3 * needed, 2, needed);
            streamingPages = std::move (pages);
        }

        bufferA.getShiftRanges().clear();
        bufferB.getShiftRanges().clear();

        if (remainder == nullptr && ! bufferA.isFloatingPoint())
            remainder = std::make_unique<DecodedBlockRemainder>();

        playBuffer = &bufferA;
        fillBuffer = &bufferB;
        releaseSound();
    }
}

void SampleLoader::setStreamingDataType (bool floatingPoint)
{
    if (floatingPoint != bufferA.isFloatingPoint())
    {
        {
            const juce::ScopedLock sl (lock);
            playBuffer = nullptr;
            fillBuffer = nullptr;
            bufferA = zorc::SampleBuffer (floatingPoint, 2, 0);
            bufferB = zorc::SampleBuffer (floatingPoint, 2, 0);
            streamingPages = {};
        }

        ensureBufferSizes();
    }
}

//==============================================================================
void SampleLoader::startStreaming (StreamingSamplerSound* s, int startOffset) noexcept
{
    diskLoad = 0.0f;
    sound = s;

    s->touchMappedSampleStart();

    playBuffer = &s->getPreloadBuffer();
    fillBuffer = &bufferA;
    playBufferStart = 0.0;
    playPosition = (double) startOffset;
    nextReadPosition = s->getPreloadBuffer().getNumSamples();
    wholeSampleInMemory = s->isWholeSampleInMemory();

    if (! wholeSampleInMemory)
        queueFill();
}

bool SampleLoader::requestNextChunk() noexcept
{
    // The pending fill may already be writing the fill buffer: leave it alone.
    // The voice stops, so nothing reads it before the next start.
    if (! renderOffline && pool != nullptr && isQueued())
    {
        aborted = true;
        pool->countRefusedFill();
        pool->notify();
        return false;
    }

    return queueFill();
}

bool SampleLoader::queueFill() noexcept
{
    aborted = false;

    if (renderOffline)
    {
        runJob();
        return true;
    }

    if (pool == nullptr)
        return false;

    // A fill still waiting from the voice's last note fills for this one instead;
    // one running now runs once more when it returns.
    pool->addJob (this);
    return true;
}

bool SampleLoader::isNextChunkLate (double framesNeeded) const noexcept
{
    if (renderOffline || wholeSampleInMemory || staysInPlayBuffer (framesNeeded) || ! isFillPending())
        return false;

    // Past the end of a sample that does not loop the fill only writes silence.
    const auto* s = sound.load();
    return s != nullptr && ((s->isLoopEnabled() && s->getLoopLength() != 0) || nextReadPosition.load() < s->getSampleLength());
}

void SampleLoader::countLateBuffer() noexcept
{
    if (pool != nullptr)
        pool->countLateBuffer();
}

SampleThreadPool::Job::JobStatus SampleLoader::runJob()
{
    if (aborted.load())
    {
        waitingForDiskSince = -1.0;
        return Finished;
    }

    const double t0 = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (fillInProgress.exchange (true))
        return RunAgain;

    auto* s = sound.load();

    if (s != nullptr && countedSound.load() == nullptr)
    {
        s->addStreamingLoader();
        countedSound = s;

        // Released meanwhile: give the count back unless the release took it.
        if (sound.load() != s)
        {
            StreamingSamplerSound* expected = s;

            if (countedSound.compare_exchange_strong (expected, nullptr))
                s->removeStreamingLoader();

            s = nullptr;
        }
    }

    if (auto* f = fillBuffer.load(); s != nullptr && f != nullptr)
    {
        const int n = f->getNumSamples();
        const int p = nextReadPosition.load();
        const int length = s->getSampleLength();

        // Frames still on the disk: the disk fetches them (and the chunk after) while the
        // loading thread runs the other jobs, and the fill reads them once they are in
        // memory, or when it has waited maxDiskWait for them.
        if (! renderOffline && pool != nullptr && ! s->isStreamingDataInMemory (p, n))
        {
            // the voice started again meanwhile: its wait starts over
            if (waitingForDiskSince >= 0.0 && (waitingForDiskSound != s || waitingForDiskPosition != p))
                waitingForDiskSince = -1.0;

            if (waitingForDiskSince < 0.0)
            {
                waitingForDiskSince = t0;
                waitingForDiskSound = s;
                waitingForDiskPosition = p;
                s->prefetchStreamingData (p, 2 * n);
            }

            if (t0 - waitingForDiskSince < maxDiskWait)
            {
                fillInProgress = false;

                // every job queued has come round waiting for the disk since the last fill:
                // pause until a new job comes or a little time has passed
                if (++fillsWaitingInARow > pool->getNumWaitingJobs())
                {
                    fillsWaitingInARow = 0;
                    pool->wait (1);
                }

                return RunAgain;
            }
        }

        waitingForDiskSince = -1.0;
        fillsWaitingInARow = 0;

        if ((s->isLoopEnabled() && s->getLoopLength() != 0) || p + n < length)
        {
            s->readStreamingData (*f, n, p, remainder.get());

            // the chunk after this one is read in the background meanwhile, so that its
            // fill finds it in memory instead of waiting for the disk
            if (! renderOffline)
                s->prefetchStreamingData (p + n, n);
        }
        else if (p < length)
        {
            const int r = length - p;
            s->readStreamingData (*f, r, p, remainder.get());
            f->clear (r, n - r);
        }
        else
        {
            f->clear();
        }
    }

    fillInProgress = false;

    const double t1 = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (t1 > lastFillStart)
        diskLoad = juce::jmax (diskLoad.load(), (float) ((t1 - t0) / (t1 - lastFillStart)));

    lastFillStart = t0;
    return Finished;
}

//==============================================================================
SampleLoader::BlockData SampleLoader::getDataForBlock (zorc::SampleBuffer& scratch, double framesNeeded) noexcept
{
    const auto* play = playBuffer.load();

    // A block reads its frames from the start of the scratch up to the last
    // one's neighbour; a few frames more cover the rounding of a running
    // position. Only these are made silent, not the whole scratch.
    const auto clearReadableFrames = [&scratch, framesNeeded]
    {
        const double readable = juce::jlimit (0.0, (double) scratch.getNumSamples(), framesNeeded + (double) (2 + readMargin));
        scratch.clear (0, (int) readable);
        scratch.getShiftRanges().clear();
    };

    if (play == nullptr)
    {
        clearReadableFrames();
        return { &scratch, 0 };
    }

    const int n = play->getNumSamples();
    const double pos = playPosition;
    const int last = (int) (pos + framesNeeded) + 1;

    if (last < n)
        return { play, (int) pos };

    clearReadableFrames();

    if (scratch.isFloatingPoint() != play->isFloatingPoint())
        return { &scratch, 0 };

    const int scratchFrames = scratch.getNumSamples();
    const int start = juce::jmax (0, (int) pos);
    const int avail = juce::jmin (n - start, scratchFrames);

    scratch.isSingleChannel = play->isSingleChannel;
    scratch.getShiftRanges().clear();

    if (avail > 0)
        scratch.copyFrom (*play, 0, start, avail);

    const int from = juce::jmax (0, avail);
    const int need = juce::jmin ((int) std::ceil (framesNeeded - from) + 1, scratchFrames - from);

    if (need <= 0)
        return { &scratch, 0 };

    auto* s = sound.load();

    if (wholeSampleInMemory)
    {
        const int loopLength = s != nullptr ? s->getLoopLength() : 0;

        if (s != nullptr && s->isLoopEnabled() && loopLength > 0 && n - loopLength >= 0)
            scratch.copyFrom (*play, from, n - loopLength, juce::jmin (need, loopLength));

        return { &scratch, 0 };
    }

    const auto* fill = fillBuffer.load();

    if (fill == nullptr)
        return { &scratch, 0 };

    const int fillFrames = fill->getNumSamples();
    const int room = fillFrames - from;

    if (room <= 0 || room > fillFrames)
        return { &scratch, 0 };

    const int k = juce::jmin (need, room);

    // Not yet filled: silence for the missing frames (already cleared).
    if (! isFillPending() && fill->isFloatingPoint() == scratch.isFloatingPoint())
        scratch.copyFrom (*fill, from, 0, k);

    return { &scratch, 0 };
}

bool SampleLoader::advance (double voicePosition) noexcept
{
    const auto* play = playBuffer.load();
    playPosition = voicePosition - playBufferStart;

    if (play == nullptr || playPosition < play->getNumSamples())
        return true;

    if (wholeSampleInMemory)
    {
        auto* s = sound.load();

        if (s != nullptr && s->isLoopEnabled() && s->getLoopLength() > 0)
        {
            playBufferStart += s->getLoopEnd() - s->getLoopStart();
            playPosition = voicePosition - playBufferStart;
        }

        return true;
    }

    playBufferStart = nextReadPosition.load();
    nextReadPosition = nextReadPosition.load() + bufferA.getNumSamples();
    playPosition = voicePosition - playBufferStart;

    if (play == &bufferA)
    {
        playBuffer = &bufferB;
        fillBuffer = &bufferA;
    }
    else
    {
        playBuffer = &bufferA;
        fillBuffer = &bufferB;
    }

    return requestNextChunk();
}

void SampleLoader::releaseSound() noexcept
{
    if (auto* s = sound.exchange (nullptr))
    {
        // Only a loader that was counted gives its count back, and only once.
        if (auto* counted = countedSound.exchange (nullptr))
        {
            if (counted->isMonolithic())
            {
                counted->removeStreamingLoader();
            }
            else if (unmapper.setSoundToRelease (counted))
            {
                if (renderOffline || pool == nullptr)
                    unmapper.runJob();
                else
                    pool->addJob (&unmapper);
            }
            else
            {
                // A release of this loader is still pending; it closes the readers.
                counted->removeStreamingLoader();
            }
        }

        juce::ignoreUnused (s);
    }

    // A fill still queued stays queued: it does nothing, or fills for the next start.
    diskLoad = 0.0f;
    aborted = true;
}

} // namespace orva
