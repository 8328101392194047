// The waveform of one or two channels, built on a thread of its own.

#include "tools/widgets/OrvaAudioThumbnail.h"

#include <cmath>

#include "ov_core/data/VariantBuffer.h"

namespace orva
{

namespace
{

juce::VariantBuffer* bufferOf (const juce::var& v) noexcept
{
    return dynamic_cast<juce::VariantBuffer*> (v.getObject());
}

int samplesIn (const juce::var& v) noexcept
{
    auto* b = bufferOf (v);
    return b != nullptr ? b->getSize() : 0;
}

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
    // A step spans about two pixels. n = 1000 and w = 100 give 10 * 2 = 20; n = 10 rounds to 0, so
    // the floor of 1 keeps the later divisions by step valid.
    step = juce::jmax ((juce::int64) 1, (juce::int64) std::llround ((double) n / (double) w) * 2);

    if (n > 0)
    {
        // For n = 1000 and step 20 this makes 49 forward points, at samples 20 to 980, and 50
        // backward points, at 999 down to 19.
        forwardMax.assign ((size_t) ((n - 1) / step), 0.0f);
        backwardMin.assign ((size_t) ((n - 1) / step + 1), 0.0f);
    }
}

// Folds one piece into the overall range and into at most one point of each edge. Pieces need at
// least one sample and must come in rising order, because the piece that begins a step overwrites
// its point and later ones widen it.
void OrvaAudioThumbnail::Envelope::addSegment (const float* data, juce::int64 p, int num) noexcept
{
    // All of data lies in one forward and one backward step.
    auto range = juce::FloatVectorOperations::findMinAndMax (data, num);
    auto lo = range.getStart(), hi = range.getEnd();

    // An infinity or NaN would spoil the range and the path, so the piece is scanned again with
    // such samples counted as 0: { 0.5, inf } gives 0 to 0.5.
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

    // The first piece sets the range, so a signal wholly above or below zero doesn't get 0 as a
    // limit.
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
        m = p == f * step ? hi : juce::jmax (m, hi);
    }

    // Backward point j covers n - 1 - j * step and the step - 1 samples above it.
    if (const auto j = (n - 1 - p + step - 1) / step; j < (juce::int64) backwardMin.size())
    {
        // j is the distance to the last sample in steps, rounded up: with n = 1000 and step 20, p
        // = 979 gives (20 + 19) / 20 = 1 and p = 978 gives 2. The first 19 samples give 50, one
        // past the end, and are left out.
        auto& m = backwardMin[(size_t) j];
        m = p == n - 1 - j * step ? lo : juce::jmin (m, lo);
    }
}

// Splits a block at the borders of both step grids, as addSegment() requires. Blocks must follow
// one another from sample 0; samples beyond n are cut off.
void OrvaAudioThumbnail::Envelope::add (const float* data, juce::int64 start, int num) noexcept
{
    num = (int) juce::jmin ((juce::int64) num, n - start);
    const auto phase = (n - 1) % step; // where the backward steps begin

    for (int k = 0; k < num;)
    {
        const auto p = start + k;

        // The next forward and backward step borders after p.
        const auto nextForward = (p / step + 1) * step;
        // Before the first backward border the remainder is negative. With n = 1000 and step 20,
        // phase is 19: p = 0 gives -19 and border 19, p = 20 gives 1 and border 39.
        const auto offset = (p - phase) % step;
        const auto nextBackward = p + (offset < 0 ? -offset : step - offset);
        const auto end = juce::jmin (nextForward, nextBackward, start + num);

        addSegment (data + k, p, (int) (end - p));
        k += (int) (end - p);
    }
}

// Runs along the maxima to the right and back along the minima, which gives one closed outline
// around zero. x counts samples and y is the negated level, since y grows downwards; scalePath()
// maps both to pixels. The result is empty without samples or when shouldExit stops it.
juce::Path OrvaAudioThumbnail::Envelope::createPath (const std::function<bool()>& shouldExit) const
{
    juce::Path p;

    if (n == 0)
        return p;

    p.preallocateSpace ((int) (forwardMax.size() + backwardMin.size()) * 3 + 8);
    p.startNewSubPath (0.0f, 0.0f);

    for (size_t k = 0; k < forwardMax.size(); ++k)
    {
        if (shouldExit && (k & 255) == 0 && shouldExit())
            return {};

        const auto m = forwardMax[k];
        // A maximum below zero is drawn at zero, so the shape always reaches the zero line; levels
        // above 1 are cut.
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

// Stretches the outline in place. When normalised, its extremes touch the edges of area; otherwise
// area is first shrunk to the part of full scale that the data uses.
void OrvaAudioThumbnail::scalePath (juce::Path& p, juce::Rectangle<float> area, float dataMin, float dataMax, bool shouldNormalise)
{
    if (p.isEmpty())
        return;

    if (p.getBounds().getHeight() == 0.0f)
    {
        // Silence: nothing to fill, and an unscaled outline would run along the top.
        p.clear();
        return;
    }

    // A constant level other than silence becomes a centre line. It encloses nothing to fill, so
    // the outline stroke is what shows it.
    if (dataMin == dataMax)
    {
        p.clear();
        p.startNewSubPath (area.getX(), area.getCentreY());
        p.lineTo (area.getRight(), area.getCentreY());
        return;
    }

    if (! shouldNormalise)
    {
        const auto h = area.getHeight();
        // With h = 100, maximum 0.5 and minimum -0.25, top is 50 * 0.5 = 25 and bottom 50 * 0.75 =
        // 37.5. The shape fills y = 25 to 62.5, with zero at 50. Limiting bottom to h - top keeps
        // the height from turning negative.
        const auto top = juce::jmin (h * 0.5f * (1.0f - juce::jmin (1.0f, std::abs (dataMax))), h);
        const auto bottom = juce::jmin (h - top, h * 0.5f * (1.0f - juce::jmin (1.0f, std::abs (dataMin))));
        area = { area.getX(), area.getY() + top, area.getWidth(), h - top - bottom };
    }

    if (! std::isfinite (area.getY()) || ! std::isfinite (area.getHeight()))
        return;

    p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
}

//==============================================================================
OrvaAudioThumbnail::LoadingThread::LoadingThread (OrvaAudioThumbnail& o)
    : juce::Thread ("Thumbnail Generator"), owner (o)
{
}

// Works on a snapshot and holds the lock just to take it and to publish, so reading a file doesn't
// block the message thread. The copied shared_ptr and vars keep the source alive if a setter
// replaces it meanwhile.
void OrvaAudioThumbnail::LoadingThread::run()
{
    std::shared_ptr<juce::AudioFormatReader> r;
    juce::int64 start = 0, length = 0;
    juce::var left, right;
    int w = 0, h = 0;
    bool norm = false;

    {
        const juce::ScopedLock sl (owner.lock);
        r = owner.reader;
        start = owner.readerStart;
        length = owner.readerLength;
        left = owner.leftBuffer;
        right = owner.rightBuffer;
        w = owner.pathWidth;
        h = owner.pathHeight;
        norm = owner.normalise;
    }

    if (w <= 0 || h <= 0)
        return;

    const auto exitAsked = [this] { return threadShouldExit(); };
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

        for (juce::int64 pos = 0; pos < length; pos += readBlockSize)
        {
            if (threadShouldExit())
                return;

            const auto num = (int) juce::jmin ((juce::int64) readBlockSize, length - pos);

            // A failed read counts as silence, so the blocks after it keep their positions.
            if (! r->read (&block, 0, num, start + pos, true, numChannels == 2))
                block.clear (0, num);

            l->add (block.getReadPointer (0), pos, num);

            if (rt != nullptr)
                rt->add (block.getReadPointer (1), pos, num);
        }
    }
    else
    {
        auto* lb = bufferOf (left);

        if (lb == nullptr || lb->getSize() == 0)
            return;

        auto* rb = bufferOf (right);

        // Each buffer has its own length and step. Both paths are later stretched to the same
        // width, so a shorter right channel still spans the view.
        l = std::make_unique<Envelope> (lb->getSize(), w);

        if (rb != nullptr && rb->getSize() > 0)
            rt = std::make_unique<Envelope> (rb->getSize(), w);

        for (int pos = 0; pos < lb->getSize(); pos += readBlockSize)
        {
            if (threadShouldExit())
                return;

            l->add (lb->getReadPointer() + pos, pos, juce::jmin (readBlockSize, lb->getSize() - pos));
        }

        if (rt != nullptr)
            for (int pos = 0; pos < rb->getSize(); pos += readBlockSize)
            {
                if (threadShouldExit())
                    return;

                rt->add (rb->getReadPointer() + pos, pos, juce::jmin (readBlockSize, rb->getSize() - pos));
            }
    }

    auto lp = l->createPath (exitAsked);
    juce::Path rp;

    if (rt != nullptr)
        rp = rt->createPath (exitAsked);

    // A cancelled createPath() returns an empty path, which must be neither published nor taken
    // for a missing right channel.
    if (threadShouldExit())
        return;

    const auto fw = (float) w, fh = (float) h;

    // Tested before scaling, because scalePath() clears a silent path: a silent right channel
    // still keeps the left one in the upper half.
    if (rp.isEmpty())
    {
        scalePath (lp, { 0.0f, 0.0f, fw, fh }, l->getMinimum(), l->getMaximum(), norm);
    }
    else
    {
        scalePath (lp, { 0.0f, 0.0f, fw, fh * 0.5f }, l->getMinimum(), l->getMaximum(), norm);
        scalePath (rp, { 0.0f, fh * 0.5f, fw, fh * 0.5f }, rt->getMinimum(), rt->getMaximum(), norm);
    }

    if (threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (owner.lock);
        owner.leftPath.swapWithPath (lp);
        owner.rightPath.swapWithPath (rp);
        owner.stereo = rt != nullptr;
    }

    // The flags are set before the trigger, so handleAsyncUpdate() finds them; the repaint itself
    // has to happen on the message thread.
    owner.loading.store (false);
    owner.repaintPending.store (true);
    owner.numPublished.fetch_add (1);
    owner.triggerAsyncUpdate();
}

//==============================================================================
OrvaAudioThumbnail::OrvaAudioThumbnail()
    : loadingThread (std::make_unique<LoadingThread> (*this))
{
    setColour (fillColourId, juce::Colour (0xffcccccc));
    setColour (outlineColourId, juce::Colour (0xa2181818));
    setInterceptsMouseClicks (false, false);
}

OrvaAudioThumbnail::~OrvaAudioThumbnail()
{
    cancelPendingUpdate();

    // The thread reads this object: it must have ended before anything goes.
    while (! stopLoadingThread())
        ;
}

// Returns false if the thread hasn't ended within stopTimeoutMs, and callers then try again. Never
// call it while holding lock: the thread may need that lock to finish.
bool OrvaAudioThumbnail::stopLoadingThread()
{
    if (loadingThread->stopThread (stopTimeoutMs))
        return true;

    juce::Logger::writeToLog ("Thumbnail Generator still builds the paths of " + getName().quoted()
                              + " after " + juce::String (stopTimeoutMs) + " ms; waiting on");
    return false;
}

bool OrvaAudioThumbnail::hasData() const
{
    const juce::ScopedLock sl (lock);
    return reader != nullptr || samplesIn (leftBuffer) > 0;
}

// A value that isn't a buffer is stored as void. The build waits for handleAsyncUpdate(), so
// several changes in a row cost one rebuild.
void OrvaAudioThumbnail::setBuffer (const juce::var& left, const juce::var& right)
{
    if (samplesIn (leftBuffer) == 0 && samplesIn (left) == 0)
        return;

    {
        const juce::ScopedLock sl (lock);
        reader.reset();
        leftBuffer = bufferOf (left) != nullptr ? left : juce::var();
        rightBuffer = bufferOf (right) != nullptr ? right : juce::var();
    }

    lengthInSeconds = (double) samplesIn (left) / 44100.0;
    rebuildPending = true;
    triggerAsyncUpdate();
}

// Takes ownership of newReader. The pointer is shared because a running thread may still read from
// it after the source changes.
void OrvaAudioThumbnail::setReader (juce::AudioFormatReader* newReader, juce::int64 numSamples, juce::int64 startSample)
{
    if (newReader == nullptr)
    {
        clear();
        return;
    }

    std::shared_ptr<juce::AudioFormatReader> owned (newReader);
    const auto available = juce::jmax ((juce::int64) 0, owned->lengthInSamples - juce::jmax ((juce::int64) 0, startSample));
    // A file of 1000 samples with startSample 200 leaves 800: numSamples -1 takes all 800, 300
    // takes 300, and 900 is cut to 800.
    const auto length = numSamples < 0 ? available : juce::jmin (numSamples, available);
    const auto rate = owned->sampleRate;

    {
        const juce::ScopedLock sl (lock);
        reader = owned;
        readerStart = juce::jmax ((juce::int64) 0, startSample);
        readerLength = length;
        leftBuffer = juce::var();
        rightBuffer = juce::var();
    }

    const auto secondsOf = numSamples < 0 ? owned->lengthInSamples : numSamples;
    lengthInSeconds = rate > 0.0 && std::isfinite (rate) ? (double) secondsOf / rate : 0.0;
    rebuildPending = true;
    triggerAsyncUpdate();
}

// The thread is stopped first, or it could publish the old waveform after the paths are emptied.
void OrvaAudioThumbnail::clear()
{
    while (! stopLoadingThread())
        ;

    {
        const juce::ScopedLock sl (lock);
        reader.reset();
        leftBuffer = juce::var();
        rightBuffer = juce::var();
        leftPath.clear();
        rightPath.clear();
        stereo = false;
    }

    lengthInSeconds = 0.0;
    rebuildPending = false;
    repaint();
}

// The scale is built into the paths, so a change needs a rebuild; the grid and the dimmed ends are
// applied when painting and need just a repaint.
void OrvaAudioThumbnail::setShouldScaleVertically (bool shouldNormalise)
{
    if (normalise == shouldNormalise)
        return;

    {
        const juce::ScopedLock sl (lock);
        normalise = shouldNormalise;
    }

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

bool OrvaAudioThumbnail::hasPaths() const
{
    const juce::ScopedLock sl (lock);
    return ! leftPath.isEmpty() || ! rightPath.isEmpty();
}

// Returns a copy, since the thread may swap the member as soon as the lock is free.
juce::Path OrvaAudioThumbnail::getLeftPath() const
{
    const juce::ScopedLock sl (lock);
    return leftPath;
}

juce::Path OrvaAudioThumbnail::getRightPath() const
{
    const juce::ScopedLock sl (lock);
    return rightPath;
}

// The previous run must have ended, because startThread() does nothing on a running thread and the
// new settings would be missed.
void OrvaAudioThumbnail::startRebuild()
{
    while (! stopLoadingThread())
        ;

    if (! hasData())
    {
        // Emptied: nothing left to draw.
        const juce::ScopedLock sl (lock);
        leftPath.clear();
        rightPath.clear();
        stereo = false;
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        // The thread gets the size as a copy under the lock, so it needn't ask the component while
        // it may be resized.
        pathWidth = getWidth();
        pathHeight = getHeight();
    }

    ++numRebuilds;
    loadingThread->startThread (juce::Thread::Priority::normal);
}

// Handles requests from the setters and from the loading thread. repaintPending is exchanged
// atomically because that thread sets it; rebuildPending isn't touched there.
void OrvaAudioThumbnail::handleAsyncUpdate()
{
    if (rebuildPending)
    {
        rebuildPending = false;
        startRebuild();
        repaint();
    }

    if (repaintPending.exchange (false))
        repaint();
}

void OrvaAudioThumbnail::resized()
{
    // Paths are in pixels of the size they were built for; without a rebuild they are drawn at
    // that old size.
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
    if (loading.load() || rebuildPending)
        return;

    // Skips this frame rather than wait for the lock; the thread asks for a repaint once it has
    // published.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return;

    const auto w = getWidth();

    if (leftDim > 0 || rightDim > 0)
    {
        // The left end takes its share first: w = 100 with ends of 80 and 40 gives c = 80 and d =
        // 20, and drawSection() ignores the empty middle.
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

// Draws the whole waveform clipped to area, so neighbouring sections line up. The caller must hold
// lock, since the paths and stereo are read here.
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

    if (stereo)
    {
        if (drawGrid)
        {
            g.setColour (fill.withAlpha ((juce::uint8) 0x14));
            const auto half = h / 2;

            // For h = 80 the lines lie at 10, 30, 50 and 70, which is half of full scale on either
            // side of each channel's centre when not normalised.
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
            // withAlpha() replaces the alpha instead of multiplying it, so the grid is equally
            // faint in dimmed sections.
            g.setColour (fill.withAlpha ((juce::uint8) 0x0c));
            g.drawHorizontalLine (h / 4, 0.0f, w);
            g.drawHorizontalLine (3 * h / 4, 0.0f, w);
        }

        g.setColour (fill);
        g.fillPath (leftPath);

        if (! outline.isTransparent() && ! leftPath.isEmpty())
        {
            g.setColour (outline);
            g.strokePath (leftPath, juce::PathStrokeType (1.0f));
        }
    }
}

} // namespace orva
