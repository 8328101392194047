// The waveform of one or two channels, built on a thread of its own.

#include "interface/widgets/OrvaAudioThumbnail.h"

#include <cmath>

#include "engine/core/data/VariantBuffer.h"

namespace orva
{

namespace
{

juce::VariantBuffer* bufferOf (const juce::var& v) noexcept
{
    // Gives null for a var that holds no object as well as for one that holds an object of another
    // type.
    return dynamic_cast<juce::VariantBuffer*> (v.getObject());
}

int samplesIn (const juce::var& v) noexcept
{
    auto* b = bufferOf (v);
    return b != nullptr ? b->getSize() : 0;
}

// Lets a NaN or infinite sample count as silence, so it cannot spoil the extremes or the path's
// coordinates.
float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}

} // namespace

//==============================================================================
OrvaAudioThumbnail::Envelope::Envelope (juce::int64 numSamples, int width)
    : n (juce::jmax ((juce::int64) 0, numSamples))
{
    const auto w = juce::jmax (1, width);
    // One step spans about two pixels, as each pixel column is served by a maximum and a minimum.
    // 1000 samples at width 100 give 10 * 2 = 20 samples a step; with far fewer samples than
    // pixels the rounding gives 0 and the step becomes 1.
    step = juce::jmax ((juce::int64) 1, (juce::int64) std::llround ((double) n / (double) w) * 2);

    if (n > 0)
    {
        // The backward list has one point more, for the last sample itself. With n = 1000 and step
        // = 20 there are 49 forward and 50 backward points.
        forwardMax.assign ((size_t) ((n - 1) / step), 0.0f);
        backwardMin.assign ((size_t) ((n - 1) / step + 1), 0.0f);
    }
}

// Folds one run of samples into the overall extremes, one forward maximum and one backward
// minimum. It needs num >= 1 and runs in ascending order, because the run that begins a step
// overwrites the stored value and later ones join it. add() cuts the data to fit this.
void OrvaAudioThumbnail::Envelope::addSegment (const float* data, juce::int64 p, int num) noexcept
{
    // All of data lies in one forward and one backward step.
    auto range = juce::FloatVectorOperations::findMinAndMax (data, num);
    auto lo = range.getStart(), hi = range.getEnd();

    // The fast scan is enough for ordinary data. Only when its result is not finite are the
    // samples read one by one, with the bad ones taken as 0.
    if (! std::isfinite (lo) || ! std::isfinite (hi))
    {
        lo = hi = finiteOrZero (data[0]);

        for (int k = 1; k < num; ++k)
        {
            const auto v = finiteOrZero (data[k]);
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
        }
    }

    // The first run sets the extremes instead of joining them with 0, so a signal that stays above
    // zero keeps its true minimum.
    if (! any)
    {
        minimum = lo;
        maximum = hi;
        any = true;
    }
    else
    {
        minimum = juce::jmin (minimum, lo);
        maximum = juce::jmax (maximum, hi);
    }

    // Forward point k covers the samples (k + 1) * step ..; the samples
    // below the first step belong to none.
    if (const auto f = p / step; f >= 1)
    {
        auto& m = forwardMax[(size_t) (f - 1)];
        // Starting the step with hi replaces the initial 0, so a step whose samples are all
        // negative stores a negative maximum; createPath() draws that as 0.
        m = p == f * step ? hi : juce::jmax (m, hi);
    }

    // Backward point j covers n - 1 - j * step and the step - 1 samples above it.
    if (const auto j = (n - 1 - p + step - 1) / step; j < (juce::int64) backwardMin.size())
    {
        auto& m = backwardMin[(size_t) j];
        m = p == n - 1 - j * step ? lo : juce::jmin (m, lo);
    }
}

// Splits a block at each forward and backward border, so that addSegment() can treat every piece
// as a whole. Blocks may have any size, but must come in order from the start. Samples beyond n
// are ignored.
void OrvaAudioThumbnail::Envelope::add (const float* data, juce::int64 start, int num) noexcept
{
    num = (int) juce::jmin ((juce::int64) num, n - start);
    const auto phase = (n - 1) % step; // where the backward steps begin

    for (int k = 0; k < num;)
    {
        const auto p = start + k;

        // The next forward and backward step borders after p.
        const auto nextForward = (p / step + 1) * step;
        // Below phase the remainder is negative, and its size is the distance to the first border.
        // With phase 19 and step 20, p = 5 gives -14 and the border 19; p = 25 gives 6 and the
        // border 25 + 14 = 39.
        const auto offset = (p - phase) % step;
        const auto nextBackward = p + (offset < 0 ? -offset : step - offset);
        const auto end = juce::jmin (nextForward, nextBackward, start + num);

        addSegment (data + k, p, (int) (end - p));
        k += (int) (end - p);
    }
}

// Draws a closed outline: along the maxima from left to right, then back along the minima from
// right to left. x counts samples and y is the negated level, since y grows downwards on screen;
// scalePath() later fits both to pixels. An empty path means no samples or a cancelled pass.
juce::Path OrvaAudioThumbnail::Envelope::createPath (const std::function<bool()>& shouldExit) const
{
    juce::Path p;

    if (n == 0)
        return p;

    // A path stores three floats for a line point, a marker with x and y; the 8 leave room for the
    // start and the close.
    p.preallocateSpace ((int) (forwardMax.size() + backwardMin.size()) * 3 + 8);
    p.startNewSubPath (0.0f, 0.0f);

    for (size_t k = 0; k < forwardMax.size(); ++k)
    {
        // The exit test runs once in 256 points, which keeps it cheap and still lets a stop take
        // effect soon.
        if (shouldExit && (k & 255) == 0 && shouldExit())
            return {};

        const auto m = forwardMax[k];
        // Maxima are held at 0 or above and minima at 0 or below, so the outline reaches the zero
        // line and does not cross itself.
        p.lineTo ((float) ((juce::int64) (k + 1) * step), -juce::jlimit (-1.0f, 1.0f, m > 0.0f ? m : 0.0f));
    }

    for (size_t j = 0; j < backwardMin.size(); ++j)
    {
        if (shouldExit && (j & 255) == 0 && shouldExit())
            return {};

        const auto m = backwardMin[j];
        p.lineTo ((float) (n - 1 - (juce::int64) j * step), -juce::jlimit (-1.0f, 1.0f, m < 0.0f ? m : 0.0f));
    }

    p.closeSubPath();
    return p;
}

// Fits a path in sample units into its pixel area. Normalised, it fills the full height; otherwise
// the area is first shrunk so that full scale would touch its edges.
void OrvaAudioThumbnail::scalePath (juce::Path& p, juce::Rectangle<float> area, float dataMin, float dataMax, bool shouldNormalise)
{
    if (p.isEmpty())
        return;

    // A flat channel (silence too) is a line through the middle of its area.
    if (dataMin == dataMax || p.getBounds().getHeight() == 0.0f)
    {
        p.clear();
        p.startNewSubPath (area.getX(), area.getCentreY());
        p.lineTo (area.getRight(), area.getCentreY());
        return;
    }

    if (! shouldNormalise)
    {
        const auto h = area.getHeight();
        // For a height of 100 with a maximum of 0.5 and a minimum of -0.25, top is 25 and bottom
        // 37.5. The path then spans 25 to 62.5, with its zero line at 50. Levels beyond 1 count as
        // 1.
        const auto top = juce::jmin (h * 0.5f * (1.0f - juce::jmin (1.0f, std::abs (dataMax))), h);
        const auto bottom = juce::jmin (h - top, h * 0.5f * (1.0f - juce::jmin (1.0f, std::abs (dataMin))));
        area = { area.getX(), area.getY() + top, area.getWidth(), h - top - bottom };
    }

    if (! std::isfinite (area.getY()) || ! std::isfinite (area.getHeight()))
        return;

    p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
}

//==============================================================================
namespace
{

// Shared by all thumbnails in the process: raised when a pass is abandoned and lowered by the
// helper once it has ended.
std::atomic<int> passesLeftRunning { 0 };

} // namespace

int OrvaAudioThumbnail::getNumPassesLeftRunning() noexcept
{
    return passesLeftRunning.load();
}

OrvaAudioThumbnail::LoadingThread::LoadingThread (std::shared_ptr<State> s)
    : juce::Thread ("Thumbnail Generator"), state (std::move (s))
{
}

void OrvaAudioThumbnail::LoadingThread::run()
{
    build (*state, [this] { return threadShouldExit(); });
}

// Makes one complete pass: copies the job under the lock, computes without it, and takes it again
// to publish. The long work thus never blocks a paint. It uses nothing but the State, so it can
// outlive the thumbnail, and createPreview() can call it without a thread.
void OrvaAudioThumbnail::LoadingThread::build (State& st, const std::function<bool()>& exitAsked)
{
    std::shared_ptr<juce::AudioFormatReader> r;
    std::shared_ptr<std::mutex> readerUse;
    juce::int64 start = 0, length = 0;
    juce::var left, right;
    int w = 0, h = 0;
    bool norm = false;
    juce::uint32 generation = 0;

    {
        const juce::ScopedLock sl (st.lock);
        // The copies keep the reader, its mutex and the buffers alive even if the thumbnail
        // replaces them during the pass.
        r = st.reader;
        readerUse = st.readerUse;
        start = st.readerStart;
        length = st.readerLength;
        left = st.leftBuffer;
        right = st.rightBuffer;
        w = st.pathWidth;
        h = st.pathHeight;
        norm = st.normalise;
        generation = st.generation;
    }

    if (w <= 0 || h <= 0)
        return;

    std::unique_ptr<Envelope> l, rt;

    if (r != nullptr)
    {
        const auto numChannels = juce::jlimit (0, 2, (int) r->numChannels);

        if (numChannels == 0 || length <= 0)
            return;

        l = std::make_unique<Envelope> (length, w);

        if (numChannels == 2)
            rt = std::make_unique<Envelope> (length, w);

        juce::AudioBuffer<float> block (numChannels, readBlockSize);

        // After an earlier pass that is still inside a read, as long as it takes.
        std::unique_lock<std::mutex> reading (*readerUse, std::defer_lock);

        // Polled rather than locked outright, so that a pass waiting for an older one still
        // notices a request to stop.
        while (! reading.try_lock())
        {
            if (exitAsked())
                return;

            juce::Thread::sleep (20);
        }

        for (juce::int64 pos = 0; pos < length; pos += readBlockSize)
        {
            if (exitAsked())
                return;

            const auto num = (int) juce::jmin ((juce::int64) readBlockSize, length - pos);

            // A block that cannot be read counts as silence, which keeps the later samples at
            // their proper place.
            if (! r->read (&block, 0, num, start + pos, true, numChannels == 2))
                block.clear (0, num);

            l->add (block.getReadPointer (0), pos, num);

            if (rt != nullptr)
                rt->add (block.getReadPointer (1), pos, num);
        }

        // A stop during the last read would otherwise go unnoticed until the paths are built.
        if (exitAsked())
            return;
    }
    else
    {
        auto* lb = bufferOf (left);

        if (lb == nullptr || lb->getSize() == 0)
            return;

        auto* rb = bufferOf (right);

        // Each channel gets an envelope of its own length, so buffers of different lengths are
        // both stretched to the full width.
        l = std::make_unique<Envelope> (lb->getSize(), w);

        if (rb != nullptr && rb->getSize() > 0)
            rt = std::make_unique<Envelope> (rb->getSize(), w);

        for (int pos = 0; pos < lb->getSize(); pos += readBlockSize)
        {
            if (exitAsked())
                return;

            l->add (lb->getReadPointer() + pos, pos, juce::jmin (readBlockSize, lb->getSize() - pos));
        }

        if (rt != nullptr)
            for (int pos = 0; pos < rb->getSize(); pos += readBlockSize)
            {
                if (exitAsked())
                    return;

                rt->add (rb->getReadPointer() + pos, pos, juce::jmin (readBlockSize, rb->getSize() - pos));
            }
    }

    auto lp = l->createPath (exitAsked);
    juce::Path rp;

    if (rt != nullptr)
        rp = rt->createPath (exitAsked);

    // createPath() returns an empty path when cancelled, which must not be mistaken for a missing
    // right channel below.
    if (exitAsked())
        return;

    const auto fw = (float) w, fh = (float) h;

    if (rp.isEmpty())
    {
        scalePath (lp, { 0.0f, 0.0f, fw, fh }, l->getMinimum(), l->getMaximum(), norm);
    }
    else
    {
        // Two channels share the height: at 80 pixels the left one gets 0 to 40 and the right one
        // 40 to 80.
        scalePath (lp, { 0.0f, 0.0f, fw, fh * 0.5f }, l->getMinimum(), l->getMaximum(), norm);
        scalePath (rp, { 0.0f, fh * 0.5f, fw, fh * 0.5f }, rt->getMinimum(), rt->getMaximum(), norm);
    }

    // If this was the last hold on the reader, it is destroyed here and not while the state's lock
    // is held.
    r.reset();

    {
        // A pass asked to stop, or overtaken by a newer one, publishes nothing.
        const juce::ScopedLock sl (st.lock);

        // The generation catches a pass whose job was replaced or cleared since it was copied,
        // even when that pass is still running by itself.
        if (exitAsked() || generation != st.generation)
            return;

        st.leftPath.swapWithPath (lp);
        st.rightPath.swapWithPath (rp);
        st.stereo = rt != nullptr;
        st.loading.store (false);
        st.repaintPending.store (true);

        // Called under the lock because the destructor clears owner under the same lock; the
        // thumbnail therefore cannot vanish between the test and the call.
        if (st.owner != nullptr)
            st.owner->triggerAsyncUpdate();
    }

    // Counted once the lock is free again, so a paint that follows the count
    // finds the paths and not a lock held by this thread.
    st.numPublished.fetch_add (1);
}

//==============================================================================
OrvaAudioThumbnail::OrvaAudioThumbnail()
    : state (std::make_shared<State>())
{
    state->owner = this;
    loadingThread = std::make_unique<LoadingThread> (state);

    setComponentID ("AudioThumbnail");
    setColour (fillColourId, juce::Colour (0xffcccccc));
    setColour (outlineColourId, juce::Colour (0xa2181818));
    // Mouse clicks pass through to whatever lies behind the waveform.
    setInterceptsMouseClicks (false, false);
    setBufferedToImage (true);
}

OrvaAudioThumbnail::~OrvaAudioThumbnail()
{
    {
        const juce::ScopedLock sl (state->lock);
        // The owner goes first: a pass that publishes after this point triggers nothing, so the
        // update cancelled next cannot be raised again.
        state->owner = nullptr;
    }

    cancelPendingUpdate();
    stopLoadingThread();
}

// Asks the pass to stop and waits at most stopTimeoutMs. On return loadingThread is idle and can
// be started, either because the pass ended or because a fresh thread object took its place.
void OrvaAudioThumbnail::stopLoadingThread()
{
    if (! loadingThread->isThreadRunning())
        return;

    loadingThread->signalThreadShouldExit();

    if (loadingThread->waitForThreadToExit (stopTimeoutMs))
        return;

    // Still inside a read: never killed (its locks and the reader would be
    // left half-done). It shares only the state, which it keeps alive; a
    // helper waits for it off this thread and deletes it.
    juce::String reading;

    {
        const juce::ScopedLock sl (state->lock);

        if (state->reader != nullptr)
            reading = " reading " + juce::String (state->readerLength) + " samples of "
                      + state->reader->getFormatName().quoted();
    }

    juce::Logger::writeToLog ("Thumbnail Generator of " + getComponentID().quoted() + reading + " still runs after "
                              + juce::String (stopTimeoutMs) + " ms; left to end on its own");

    // Shared ownership because the launched function must be copyable. The last copy deletes the
    // thread object, after the wait.
    std::shared_ptr<LoadingThread> orphan (loadingThread.release());
    passesLeftRunning.fetch_add (1);

    juce::Thread::launch ([orphan]
    {
        orphan->waitForThreadToExit (-1);
        passesLeftRunning.fetch_sub (1);
    });

    loadingThread = std::make_unique<LoadingThread> (state);
}

bool OrvaAudioThumbnail::hasData() const
{
    const juce::ScopedLock sl (state->lock);
    return state->reader != nullptr || samplesIn (state->leftBuffer) > 0;
}

void OrvaAudioThumbnail::setBuffer (const juce::var& left, const juce::var& right)
{
    if (samplesIn (state->leftBuffer) == 0 && samplesIn (left) == 0)
        return;

    {
        const juce::ScopedLock sl (state->lock);
        state->reader.reset();
        // Something that is no VariantBuffer is stored as an empty var, so the pass need not deal
        // with foreign objects.
        state->leftBuffer = bufferOf (left) != nullptr ? left : juce::var();
        state->rightBuffer = bufferOf (right) != nullptr ? right : juce::var();
    }

    // A buffer brings no sample rate along, so 44100 is assumed: 88200 samples count as 2 seconds.
    lengthInSeconds = (double) samplesIn (left) / 44100.0;
    // The flag and the async update gather several changes in a row into one rebuild, done later
    // in handleAsyncUpdate().
    rebuildPending = true;
    triggerAsyncUpdate();
}

// Takes ownership of the reader, and a null one clears the thumbnail. A negative numSamples means
// up to the end of the file.
void OrvaAudioThumbnail::setReader (juce::AudioFormatReader* newReader, juce::int64 numSamples, juce::int64 startSample)
{
    if (newReader == nullptr)
    {
        clear();
        return;
    }

    std::shared_ptr<juce::AudioFormatReader> owned (newReader);
    // The range is cut to what the file holds: of 1000 samples, a start at 800 leaves 200, even if
    // 500 were asked for.
    const auto available = juce::jmax ((juce::int64) 0, owned->lengthInSamples - juce::jmax ((juce::int64) 0, startSample));
    const auto length = numSamples < 0 ? available : juce::jmin (numSamples, available);
    const auto rate = owned->sampleRate;

    {
        const juce::ScopedLock sl (state->lock);
        state->reader = owned;
        // A new mutex for each reader, so a pass still stuck in the old reader does not hold up
        // the new one.
        state->readerUse = std::make_shared<std::mutex>();
        state->readerStart = juce::jmax ((juce::int64) 0, startSample);
        state->readerLength = length;
        state->leftBuffer = juce::var();
        state->rightBuffer = juce::var();
    }

    const auto secondsOf = numSamples < 0 ? owned->lengthInSamples : numSamples;
    lengthInSeconds = rate > 0.0 && std::isfinite (rate) ? (double) secondsOf / rate : 0.0;
    rebuildPending = true;
    triggerAsyncUpdate();
}

void OrvaAudioThumbnail::clear()
{
    stopLoadingThread();

    {
        const juce::ScopedLock sl (state->lock);
        // A pass left running after the timeout would otherwise publish its paths over the emptied
        // state.
        ++state->generation;
        state->reader.reset();
        state->leftBuffer = juce::var();
        state->rightBuffer = juce::var();
        state->leftPath.clear();
        state->rightPath.clear();
        state->stereo = false;
    }

    lengthInSeconds = 0.0;
    // Drops a rebuild that is still waiting, and lets paint() draw the emptied state.
    rebuildPending = false;
    repaint();
}

// Runs the whole pass on the calling thread, then draws a temporary thumbnail into an image. A
// null or empty buffer gives the picture of an empty thumbnail.
juce::Image OrvaAudioThumbnail::createPreview (const juce::AudioSampleBuffer* buffer, int width)
{
    width = juce::jmax (1, width);

    OrvaAudioThumbnail t;
    t.setBounds (0, 0, width, previewHeight);

    if (buffer != nullptr && buffer->getNumChannels() > 0 && buffer->getNumSamples() > 0)
    {
        // The buffers refer to the caller's samples, read only here.
        auto refer = [buffer] (int channel)
        {
            return juce::var (new juce::VariantBuffer (const_cast<float*> (buffer->getReadPointer (channel)),
                                                       buffer->getNumSamples()));
        };

        {
            const juce::ScopedLock sl (t.state->lock);
            t.state->leftBuffer = refer (0);
            t.state->rightBuffer = buffer->getNumChannels() > 1 ? refer (1) : juce::var();
            t.state->pathWidth = width;
            t.state->pathHeight = previewHeight;
        }

        t.lengthInSeconds = (double) buffer->getNumSamples() / 44100.0;
        LoadingThread::build (*t.state, [] { return false; });
    }

    // Sizing the thumbnail and publishing the paths may have asked for an update. Both flags must
    // be down too, as paint() draws nothing while either is set.
    t.cancelPendingUpdate();
    t.rebuildPending = false;
    t.state->loading.store (false);

    auto image = t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);

    // Nothing of the caller's samples outlives the call.
    {
        const juce::ScopedLock sl (t.state->lock);
        t.state->leftBuffer = juce::var();
        t.state->rightBuffer = juce::var();
    }

    return image;
}

void OrvaAudioThumbnail::setShouldScaleVertically (bool shouldNormalise)
{
    if (normalise == shouldNormalise)
        return;

    {
        const juce::ScopedLock sl (state->lock);
        state->normalise = shouldNormalise;
    }

    // The scale is part of the finished paths, so a repaint would not be enough.
    rebuildPending = true;
    triggerAsyncUpdate();
}

void OrvaAudioThumbnail::setDrawHorizontalLines (bool shouldDraw)
{
    drawGrid = shouldDraw;
    repaint();
}

void OrvaAudioThumbnail::setDimmedEnds (int left, int right)
{
    if (left == leftDim && right == rightDim)
        return;

    leftDim = left;
    rightDim = right;
    repaint();
}

void OrvaAudioThumbnail::setDrawnRange (int leftX, int rightX)
{
    // Turns x positions into widths at the two ends: in a 200 pixel view, 20 and 150 become 20 on
    // the left and 50 on the right.
    setDimmedEnds (leftX, getWidth() - rightX);
}

bool OrvaAudioThumbnail::hasPaths() const
{
    const juce::ScopedLock sl (state->lock);
    return ! state->leftPath.isEmpty() || ! state->rightPath.isEmpty();
}

juce::Path OrvaAudioThumbnail::getLeftPath() const
{
    const juce::ScopedLock sl (state->lock);
    // Returns a copy made under the lock, which stays valid while a later pass swaps in new paths.
    return state->leftPath;
}

juce::Path OrvaAudioThumbnail::getRightPath() const
{
    const juce::ScopedLock sl (state->lock);
    return state->rightPath;
}

// Replaces the running pass with a new one for the present size. The old one has to be stopped
// first, as both would use the same thread object.
void OrvaAudioThumbnail::startRebuild()
{
    stopLoadingThread();

    if (! hasData())
    {
        // Emptied: nothing left to draw.
        const juce::ScopedLock sl (state->lock);
        ++state->generation;
        state->leftPath.clear();
        state->rightPath.clear();
        state->stereo = false;
        return;
    }

    {
        const juce::ScopedLock sl (state->lock);
        // Raised together with the new size, so a pass that copied the old size can no longer
        // publish.
        ++state->generation;
        state->pathWidth = getWidth();
        state->pathHeight = getHeight();
    }

    ++numRebuilds;
    loadingThread->startThread (juce::Thread::Priority::normal);
}

void OrvaAudioThumbnail::handleAsyncUpdate()
{
    if (rebuildPending)
    {
        // Lowered before the rebuild starts, or the repaint asked for here would draw nothing.
        rebuildPending = false;
        startRebuild();
        repaint();
    }

    // The exchange reads and clears the flag in one go, so a pass that publishes at the same
    // moment is not lost.
    if (state->repaintPending.exchange (false))
        repaint();
}

void OrvaAudioThumbnail::resized()
{
    if (rebuildOnResize)
    {
        rebuildPending = true;
        triggerAsyncUpdate();
    }
    else
    {
        repaint();
    }
}

void OrvaAudioThumbnail::paint (juce::Graphics& g)
{
    if (state->loading.load() || rebuildPending)
        return;

    // The message thread does not wait for a pass. If the lock is taken, this paint is skipped,
    // and the pass asks for another once it publishes.
    const juce::ScopedTryLock sl (state->lock);

    if (! sl.isLocked())
        return;

    const auto w = getWidth();

    if (leftDim > 0 || rightDim > 0)
    {
        // The left end is served first: at width 100, ends of 70 and 50 become 70 and 30, and the
        // empty middle is skipped by drawSection().
        const auto c = juce::jmin (w, juce::jmax (0, leftDim));
        const auto d = juce::jmin (w - c, juce::jmax (0, rightDim));

        drawSection (g, { c, 0, w - c - d, getHeight() }, false);
        drawSection (g, { 0, 0, c, getHeight() }, true);
        drawSection (g, { w - d, 0, d, getHeight() }, true);
    }
    else
    {
        drawSection (g, getLocalBounds(), false);
    }
}

// Draws the whole waveform through a clip of the section, so the parts join without a seam. It
// reads the paths without locking, so the caller must hold the state's lock.
void OrvaAudioThumbnail::drawSection (juce::Graphics& g, juce::Rectangle<int> area, bool dimmed)
{
    if (area.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState ss (g);
    g.reduceClipRegion (area);

    auto fill = findColour (fillColourId);
    auto outline = findColour (outlineColourId);

    if (dimmed)
    {
        fill = fill.withMultipliedAlpha (0.3f);
        outline = outline.withMultipliedAlpha (0.3f);
    }

    const auto w = (float) getWidth();
    const auto h = getHeight();

    const auto& leftPath = state->leftPath;
    const auto& rightPath = state->rightPath;

    if (state->stereo)
    {
        if (drawGrid)
        {
            // withAlpha() replaces the alpha, so the grid looks the same in dimmed sections.
            g.setColour (fill.withAlpha ((juce::uint8) 0x14));
            const auto half = h / 2;

            // The lines lie halfway between each channel's middle and its edges: at a height of 80
            // they are at 10, 30, 50 and 70, which is a level of 0.5 when not normalised.
            for (auto y : { half / 4, 3 * half / 4, half + half / 4, half + 3 * half / 4 })
                g.drawHorizontalLine (y, 0.0f, w);
        }

        g.setColour (fill);

        if (! leftPath.isEmpty() || ! rightPath.isEmpty())
        {
            g.fillPath (leftPath);
            g.fillPath (rightPath);
        }

        if (! outline.isTransparent())
        {
            g.setColour (outline);
            g.strokePath (leftPath, juce::PathStrokeType (1.0f));
            g.strokePath (rightPath, juce::PathStrokeType (1.0f));
        }
    }
    else
    {
        if (drawGrid)
        {
            g.setColour (fill.withAlpha ((juce::uint8) 0x0c));
            g.drawHorizontalLine (h / 4, 0.0f, w);
            g.drawHorizontalLine (3 * h / 4, 0.0f, w);
        }

        g.setColour (fill);
        g.fillPath (leftPath);

        // A fully transparent outline colour switches the stroke off and saves its cost.
        if (! outline.isTransparent() && ! leftPath.isEmpty())
        {
            g.setColour (outline);
            g.strokePath (leftPath, juce::PathStrokeType (1.0f));
        }
    }
}

} // namespace orva
