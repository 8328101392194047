// The audio thumbnail and the sample areas over it: envelope points, how the
// paths fill the height, readers read in blocks, rebuilds while painting;
// area edges dragged with the framework's mouse events through a window,
// the pixel-to-sample conversion, the playback line and the audio-file check.

#include "engine/core/data/VariantBuffer.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/AudioDisplayComponent.h"
#include "interface/widgets/AudioSampleBufferComponent.h"
#include "interface/widgets/OrvaAudioThumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <cmath>
#include <functional>
#include <vector>

namespace orva
{
namespace
{

// Fills a buffer with f (i) for each index. With n = 0 the function is never called, which is why
// an empty one may be passed for an empty buffer.
juce::var makeBuffer (int n, const std::function<float (int)>& f)
{
    auto* b = new juce::VariantBuffer (n);

    for (int i = 0; i < n; ++i)
        b->getWritePointer()[i] = f (i);

    return juce::var (b);
}

// One period is 44100 / 440, about 100 samples. A window of 200 samples therefore spans nearly two
// periods and catches peaks very close to the amplitude, which the height checks in these tests
// rely on.
float sine (int i, float amplitude = 0.5f)
{
    return amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f);
}

// What the tests need of a path: the end points of its lines in drawing order, and how many
// sub-paths it starts and closes.
struct PathPoints
{
    std::vector<juce::Point<float>> points;
    int subPaths = 0, closed = 0;
};

// The start point of a sub-path is counted but not added to the points, so a path has one position
// more than the list shows. Curve segments would be passed over.
PathPoints pointsOf (const juce::Path& p)
{
    PathPoints r;
    juce::Path::Iterator it (p);

    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++r.subPaths;
        else if (it.elementType == juce::Path::Iterator::lineTo)
            r.points.push_back ({ it.x1, it.y1 });
        else if (it.elementType == juce::Path::Iterator::closePath)
            ++r.closed;
    }

    return r;
}

/** Waits until the thumbnail published paths after the count given. */
bool waitForPaths (OrvaAudioThumbnail& t, int publishedBefore)
{
    // Both conditions are needed: the higher count shows that something new was published, and no
    // pending rebuild shows that it is not the result of a pass already replaced. The earlier
    // count must be read before the change is made.
    return test::pumpUntil ([&] { return t.getNumPathsPublished() > publishedBefore && ! t.isRebuildPending(); });
}

/** The rows of the image that hold a pixel near the colour. */
std::vector<int> rowsWith (const juce::Image& image, juce::Colour c)
{
    std::vector<int> rows;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            // Each colour part may be off by up to 7, which leaves room for rounding in the
            // blending.
            if (std::abs (p.getRed() - c.getRed()) < 8 && std::abs (p.getGreen() - c.getGreen()) < 8
                && std::abs (p.getBlue() - c.getBlue()) < 8)
            {
                rows.push_back (y);
                // One hit is enough for a row. Each row is listed once and from top to bottom, so
                // the first and last entries are the edges of what was drawn.
                break;
            }
        }

    return rows;
}

// Paints the component over a solid background. The image has no alpha, so pixels the component
// leaves alone show exactly the background colour.
juce::Image paintOn (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

//==============================================================================
TEST (AudioThumbnailEnvelope, PointsRunAlongThePeaksStepByStep)
{
    // 44100 samples into 441 pixels: step 200.
    OrvaAudioThumbnail::Envelope e (44100, 441);
    // A pixel holds 44100 / 441 = 100 samples, and a window spans two pixels' worth.
    EXPECT_EQ (e.getStep(), 200);

    std::vector<float> data (44100);

    for (int i = 0; i < 44100; ++i)
        data[(size_t) i] = sine (i);

    // Fed in uneven blocks, as a reader delivers them.
    for (int pos = 0; pos < 44100; pos += 3001)
        e.add (data.data() + pos, pos, juce::jmin (3001, 44100 - pos));

    // The blocks of 3001 samples end inside windows: the first stops one sample into the window
    // from 3000 to 3199. The extremes must be carried over from one call to the next.
    const auto pts = pointsOf (e.createPath());
    // The outline goes forward along the maxima and back along the minima. Forward points stand at
    // 200, 400 and so on to 44000, which makes 220; backward ones run from 44099 down to 99 in
    // steps of 200, which makes 221.
    ASSERT_EQ (pts.points.size(), 220u + 221u);
    EXPECT_EQ (pts.subPaths, 1);
    EXPECT_EQ (pts.closed, 1);

    EXPECT_FLOAT_EQ (pts.points.front().x, 200.0f);
    EXPECT_FLOAT_EQ (pts.points[219].x, 44000.0f);
    EXPECT_FLOAT_EQ (pts.points[220].x, 44099.0f);
    EXPECT_FLOAT_EQ (pts.points.back().x, 99.0f);

    // Forward points are minus the block maxima, backward ones minus the minima.
    for (size_t k = 0; k < 220; ++k)
    {
        const auto start = (k + 1) * 200;
        // The window is cut at the end of the data: the last forward one starts at 44000 and has
        // only 100 samples.
        const auto m = *std::max_element (data.begin() + (long) start, data.begin() + (long) juce::jmin<size_t> (start + 200, 44100));
        // The sign is turned because y grows downwards in a path, so peaks go up. A window without
        // a positive sample gives 0, not a point below the centre line.
        EXPECT_FLOAT_EQ (pts.points[k].y, -juce::jmax (0.0f, m)) << k;
    }

    for (size_t j = 0; j < 221; ++j)
    {
        // Counted from the last sample backwards. The first window holds just sample 44099; at j =
        // 220 the start is 99, so the unsigned subtraction never falls below zero.
        const auto start = 44099 - j * 200;
        const auto m = *std::min_element (data.begin() + (long) start, data.begin() + (long) juce::jmin<size_t> (start + 200, 44100));
        EXPECT_FLOAT_EQ (pts.points[220 + j].y, -juce::jmin (0.0f, m)) << j;
    }

    // The step is twice the whole samples a pixel holds, as for 1000 in 3: 333 a pixel, step 666,
    // one point forward at 666 and two back at 999 and 333. With a single sample the outline has
    // one point, and with none it has no points at all.
    const struct { juce::int64 n; int width; juce::int64 step; size_t points; } cases[] = {
        { 10, 1000, 1, 9 + 10 },      // fewer samples than pixels: every sample
        { 700, 1000, 2, 349 + 350 },  // under one a pixel, rounded up to one: windows of 2
        { 1000, 3, 666, 1 + 2 },
        { 1, 100, 1, 0 + 1 },
        { 0, 100, 1, 0 },
    };

    for (const auto& c : cases)
    {
        OrvaAudioThumbnail::Envelope small (c.n, c.width);
        std::vector<float> ones ((size_t) c.n, 0.25f);
        small.add (ones.data(), 0, (int) c.n);
        EXPECT_EQ (small.getStep(), c.step) << c.n << " in " << c.width;
        EXPECT_EQ (pointsOf (small.createPath()).points.size(), c.points) << c.n << " in " << c.width;
    }
}

struct Thumbnail : public ::testing::Test
{
    // The pixel numbers in the tests come from this size: the centre line is at 100, and full
    // scale reaches from 0 to 200.
    Thumbnail() { t.setSize (400, 200); }

    /** Shows the buffers and waits for the thread's paths. */
    void show (const juce::var& left, const juce::var& right = {})
    {
        // Read before the buffer is set. Paths published between the two calls would otherwise be
        // counted as old ones, and the wait would run out.
        const auto before = t.getNumPathsPublished();
        t.setBuffer (left, right);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE (waitForPaths (t, before));
    }

    OrvaAudioThumbnail t;
};

TEST_F (Thumbnail, TheDataFillsTheHeightItsAmplitudeGivesUnlessNormalised)
{
    // Around the centre at 100 an amplitude of 0.5 reaches 50 pixels up and down, so 50 to 150.
    // Normalised, the same data is stretched until its peak touches the edges.
    const struct
    {
        const char* name;
        std::function<float (int)> f;
        bool normalise;
        float top, bottom; // of the left path, in pixels
    } cases[] = {
        { "a sine at +-0.5 fills the middle half", [] (int i) { return sine (i); }, false, 50.0f, 150.0f },
        { "normalised, the whole height", [] (int i) { return sine (i); }, true, 0.0f, 200.0f },
        { "a constant draws a line at mid-height", [] (int) { return 0.5f; }, false, 100.0f, 100.0f },
        { "a full-scale sine the whole height", [] (int i) { return sine (i, 1.0f); }, false, 0.0f, 200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the buffer, so that the paths waited for are built with this setting.
        t.setShouldScaleVertically (c.normalise);
        show (makeBuffer (44100, c.f));

        const auto bounds = t.getLeftPath().getBounds();
        EXPECT_NEAR (bounds.getY(), c.top, 0.5f);
        EXPECT_NEAR (bounds.getBottom(), c.bottom, 0.5f);
        EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
        EXPECT_NEAR (bounds.getRight(), 400.0f, 0.01f);
        // Without a second buffer there is no right channel, and the left one has the whole height
        // to itself.
        EXPECT_TRUE (t.getRightPath().isEmpty());
    }

    // Silence is a line through the middle.
    show (makeBuffer (44100, [] (int) { return 0.0f; }));
    // Normalising is off after the last case. The line has no height but still runs over the full
    // width.
    const auto silence = t.getLeftPath().getBounds();
    EXPECT_FLOAT_EQ (silence.getY(), 100.0f);
    EXPECT_FLOAT_EQ (silence.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (silence.getWidth(), 400.0f);
}

TEST_F (Thumbnail, PaintedTheSineCoversOnlyTheMiddleHalf)
{
    t.setColour (OrvaAudioThumbnail::fillColourId, juce::Colour (0xffcccccc));
    // Without the outline, the fill alone decides which rows are found.
    t.setColour (OrvaAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);
    show (makeBuffer (88200, [] (int i) { return sine (i); }));

    const auto rows = rowsWith (paintOn (t, juce::Colours::black), juce::Colour (0xffcccccc));
    ASSERT_FALSE (rows.empty()) << "nothing was drawn";
    // The fill covers 50 to 150 with the lower edge excluded, so the last row is 149; a pixel of
    // tolerance allows for smoothed edges.
    EXPECT_NEAR (rows.front(), 50, 1);
    EXPECT_NEAR (rows.back(), 149, 1);
}

TEST_F (Thumbnail, StereoChannelsShareTheHeightAndAGridIsDrawnOnRequest)
{
    show (makeBuffer (20000, [] (int i) { return sine (i, 1.0f); }), makeBuffer (20000, [] (int i) { return sine (i, 0.5f); }));

    const auto l = t.getLeftPath().getBounds();
    const auto r = t.getRightPath().getBounds();
    // In stereo each channel has 100 of the 200 pixels. The left one at full scale fills 0 to 100;
    // the right one at 0.5 goes 25 pixels either way from its centre at 150, so 125 to 175.
    EXPECT_NEAR (l.getY(), 0.0f, 0.5f);
    EXPECT_NEAR (l.getBottom(), 100.0f, 0.5f);
    EXPECT_NEAR (r.getY(), 125.0f, 0.5f);
    EXPECT_NEAR (r.getBottom(), 175.0f, 0.5f);

    // Grid lines at h/8, 3h/8, h/2 + h/8, h/2 + 3h/8 in the fill colour at
    // alpha 0x14, under quiet channels that leave them free.
    show (makeBuffer (20000, [] (int i) { return sine (i, 0.1f); }), makeBuffer (20000, [] (int i) { return sine (i, 0.1f); }));
    // New colours ask for no rebuild here: the paths stay as they are and the next painting uses
    // the colours.
    t.setColour (OrvaAudioThumbnail::fillColourId, juce::Colours::white);
    t.setColour (OrvaAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);
    const auto withoutGrid = paintOn (t, juce::Colours::black);
    t.setDrawHorizontalLines (true);
    const auto withGrid = paintOn (t, juce::Colours::black);

    // At amplitude 0.1 the channels cover about 45 to 55 and 145 to 155, so these four rows hold
    // nothing but the grid.
    for (int y : { 25, 75, 125, 175 })
        EXPECT_GT (withGrid.getPixelAt (399, y).getBrightness(), withoutGrid.getPixelAt (399, y).getBrightness()) << y;

    // A row between the grid lines must stay as it was, so the setting adds lines and does not
    // brighten the whole picture.
    EXPECT_EQ (withGrid.getPixelAt (399, 60), withoutGrid.getPixelAt (399, 60));
}

TEST_F (Thumbnail, TwoEmptyBuffersWhileEmptyStartNoRebuildButEmptyAShownFile)
{
    // Lets anything started by the fixture's resize finish, so that the count read next stands
    // still.
    test::pump (50);
    const auto rebuilds = t.getNumRebuildsStarted();
    t.setBuffer (makeBuffer (0, {}), juce::var());
    t.setBuffer ({}, {});
    test::pump (50);
    // An empty buffer and no buffer at all are equal for a thumbnail that shows nothing: neither
    // starts a pass.
    EXPECT_EQ (t.getNumRebuildsStarted(), rebuilds);
    EXPECT_FALSE (t.isRebuildPending());
    EXPECT_EQ (t.getTotalLength(), 0.0);

    show (makeBuffer (44100, [] (int i) { return sine (i); }));
    // The length is given in seconds: 44100 samples at 44.1 kHz are 1.
    EXPECT_DOUBLE_EQ (t.getTotalLength(), 1.0);
    ASSERT_TRUE (t.hasPaths());

    // The same call that did nothing above has work to do here, because paths are shown and must
    // go.
    t.setBuffer ({}, {});
    ASSERT_TRUE (test::pumpUntil ([this] { return ! t.isRebuildPending(); }));
    EXPECT_FALSE (t.hasPaths());
}

/** A sine of the given length that counts what it was asked for. */
class CountingReader : public juce::AudioFormatReader
{
public:
    // The base class gets no stream, as the samples are computed. The fields it would otherwise
    // have from a file header are filled in here.
    CountingReader (juce::int64 length, int channels) : juce::AudioFormatReader (nullptr, "counting")
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        numChannels = (unsigned int) channels;
    }

    // Runs on the thumbnail's thread while the test reads the counters, hence the atomics. The
    // value depends on startSample + i alone, so it does not matter how the range is cut into
    // blocks.
    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 startSample, int num) override
    {
        largestRequest = juce::jmax (largestRequest.load(), num);
        total += num;

        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < num; ++i)
                {
                    const auto v = sine ((int) (startSample + i), c == 0 ? 0.5f : 0.25f);
                    // The interface hands out int pointers, but for a reader marked as floating
                    // point they hold float bits. Copying the bytes keeps the value; an assignment
                    // would convert the sample to a whole number.
                    std::memcpy (dest[c] + startOffset + i, &v, sizeof (float));
                }

        return true;
    }

    std::atomic<int> largestRequest { 0 };
    std::atomic<juce::int64> total { 0 };
};

TEST_F (Thumbnail, AReaderIsReadInBlocksAndDrawsWhatTheSameBufferDraws)
{
    // The extra 123 samples make the last block a short one, so reading past the end or dropping
    // the rest would show in the total.
    constexpr int length = 10 * OrvaAudioThumbnail::readBlockSize + 123;
    auto* reader = new CountingReader (length, 1);

    auto before = t.getNumPathsPublished();
    t.setReader (reader);
    ASSERT_TRUE (waitForPaths (t, before));
    // The test keeps a plain pointer to a reader that belongs to the thumbnail by now, so it is
    // used only until the next data is shown.
    EXPECT_LE (reader->largestRequest.load(), OrvaAudioThumbnail::readBlockSize);
    // Equal to the length: no sample was left out or asked for twice.
    EXPECT_EQ (reader->total.load(), length);
    EXPECT_DOUBLE_EQ (t.getTotalLength(), length / 44100.0);

    // A copy, since the thumbnail's own path is replaced by the next buffer.
    const auto fromReader = t.getLeftPath();
    show (makeBuffer (length, [] (int i) { return sine (i); }));
    EXPECT_TRUE (fromReader == t.getLeftPath());

    // A part of the reader: the samples from the start given, for the length given.
    auto* part = new CountingReader (length, 2);
    before = t.getNumPathsPublished();
    t.setReader (part, 1000, 5000);
    ASSERT_TRUE (waitForPaths (t, before));
    // The first number passed is the length and the second the start, so 1000 samples are read out
    // of more than ten blocks.
    EXPECT_EQ (part->total.load(), 1000);
    EXPECT_DOUBLE_EQ (t.getTotalLength(), 1000 / 44100.0);
    // The reader was made with two channels, so the right path has to be there as well.
    EXPECT_FALSE (t.getRightPath().isEmpty());
}

// Data and size change while passes are still running, and the component is painted in between.
// The numbers that count are taken at the end, once a last buffer has been shown in peace.
TEST_F (Thumbnail, RebuildsWhilePaintingHandOverWholePaths)
{
    juce::Image image (juce::Image::RGB, 400, 200, true);
    int shown = 0;

    // Each round replaces the data and the size while frames are painted.
    for (int round = 0; round < 40; ++round)
    {
        // Goes from 0.2 in the first round to 0.98 in the last, so successive rounds never have
        // equal data.
        const auto amplitude = 0.2f + 0.02f * (float) round;
        const auto published = t.getNumPathsPublished();
        t.setBuffer (makeBuffer (30000, [amplitude] (int i) { return sine (i, amplitude); }));
        // The width alternates between 400 and 399, so a round brings a real resize on top of the
        // new data.
        t.setSize (400 - round % 2, 200);

        // Every eighth round lets its pass finish, so that frames surely
        // paint finished paths between the interrupted ones.
        if (round % 8 == 7)
            ASSERT_TRUE (waitForPaths (t, published));

        for (int frame = 0; frame < 5; ++frame)
        {
            juce::Graphics g (image);
            t.paintEntireComponent (g, false);
            test::dispatchWaitingMessages();
        }

        shown += t.hasPaths() ? 1 : 0;
    }

    const auto before = t.getNumPathsPublished();
    show (makeBuffer (44100, [] (int i) { return sine (i, 0.5f); }));
    EXPECT_GT (t.getNumPathsPublished(), before);
    // Without a single round that had paths the paintings would have met an empty thumbnail and
    // shown nothing about the handover.
    EXPECT_GT (shown, 0);
    EXPECT_NEAR (t.getLeftPath().getBounds().getY(), 50.0f, 0.5f);
}

/** A WAV file of the channels given, at 44.1 kHz. */
juce::File writeWav (const juce::String& name, const std::vector<std::function<float (int)>>& channels, int n)
{
    const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("audio-display-test").getChildFile (name);
    f.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file writes at its end, so a file left by an
    // earlier run would be extended instead of replaced.
    f.deleteFile();

    juce::AudioBuffer<float> b ((int) channels.size(), n);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, channels[(size_t) c] (i));

    juce::WavAudioFormat wav;
    // The writer takes over the stream. Both are gone when the function returns, so the file is
    // complete before anyone opens it.
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0,
                                                                   (unsigned int) b.getNumChannels(), 24, {}, 0));
    // An EXPECT, because an ASSERT can only be used where the function returns nothing; the null
    // check below keeps the code from going on with no writer.
    EXPECT_NE (w, nullptr);

    if (w != nullptr)
        w->writeFromAudioSampleBuffer (b, 0, n);

    return f;
}

// The caller owns the reader. The stream is released into createReaderFor, which with true also
// deletes it on failure; the result is then null.
juce::AudioFormatReader* readerFor (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return wav.createReaderFor (f.createInputStream().release(), true);
}

/** The rows of one column that hold the colour (within 8 of each part). */
std::vector<int> rowsInColumn (const juce::Image& image, int x, juce::Colour c)
{
    std::vector<int> rows;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt (x, y);

        if (std::abs (p.getRed() - c.getRed()) < 8 && std::abs (p.getGreen() - c.getGreen()) < 8
            && std::abs (p.getBlue() - c.getBlue()) < 8)
            rows.push_back (y);
    }

    return rows;
}

TEST_F (Thumbnail, AWavFileDrawsItsChannelsAtTheirPlaces)
{
    // White fill, red outline on black: a channel's rows are white or red,
    // a line of silence red only.
    t.setColour (OrvaAudioThumbnail::fillColourId, juce::Colours::white);
    t.setColour (OrvaAudioThumbnail::outlineColourId, juce::Colours::red);

    const auto full = [] (int i) { return sine (i, 1.0f); };
    const auto half = [] (int i) { return sine (i, 0.5f); };
    const auto zero = [] (int) { return 0.0f; };

    // The rows follow from the 200 pixels of height: full scale ends at row 199. In stereo the
    // left channel starts at 0 and the right one, at half scale around 150, ends at 175.
    const struct
    {
        const char* name;
        std::vector<std::function<float (int)>> channels;
        int top, bottom;           // the rows drawn in column 200
        bool centreLineOnly;       // silence: red round the centre row, no fill
        bool rightPath;
    } cases[] = {
        { "mono at full scale: one outline over the whole height", { full }, 0, 199, false, false },
        { "mono silence: one line through the middle", { zero }, 99, 101, true, false },
        { "stereo: the left channel on top, the right below", { full, half }, 0, 175, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = t.getNumPathsPublished();
        // The file is written anew under the same name for each case; -1 as the length stands for
        // the whole file.
        t.setReader (readerFor (writeWav ("channels.wav", c.channels, 88200)), -1);
        // The length is known as soon as the reader is set, before the paths are ready.
        EXPECT_DOUBLE_EQ (t.getTotalLength(), 2.0) << "88,200 samples at 44.1 kHz";
        ASSERT_TRUE (waitForPaths (t, before));
        EXPECT_EQ (t.getRightPath().isEmpty(), ! c.rightPath);

        const auto image = paintOn (t, juce::Colours::black);
        std::vector<int> drawn;

        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (200, y) != juce::Colours::black)
                drawn.push_back (y);

        ASSERT_FALSE (drawn.empty());
        // Together the two checks allow the top row or the one below it, but never a row above the
        // expected place.
        EXPECT_LE (drawn.front() - c.top, 1);
        EXPECT_GE (drawn.front(), c.top);
        EXPECT_LE (std::abs (drawn.back() - c.bottom), 1);

        if (c.centreLineOnly)
        {
            EXPECT_TRUE (rowsInColumn (image, 200, juce::Colours::white).empty());

            for (int x : { 1, 200, 398 })
            {
                // The line may be smoothed over rows 99 and 100, so their red is added up instead
                // of asking for one full row.
                EXPECT_GT (image.getPixelAt (x, 99).getRed() + image.getPixelAt (x, 100).getRed(), 200) << x;
                EXPECT_EQ (image.getPixelAt (x, 99).getGreen(), 0) << x;
            }
        }

        if (c.rightPath)
        {
            // The right channel at half scale covers the middle half of the
            // lower half; the gap between the two is left black.
            EXPECT_EQ (image.getPixelAt (200, 110), juce::Colours::black);
            EXPECT_NE (image.getPixelAt (200, 150), juce::Colours::black);
            EXPECT_NE (image.getPixelAt (200, 10), juce::Colours::black);
        }
    }
}

TEST (ThumbnailPreview, AStereoBufferGivesTheLeftChannelOnTop)
{
    // Left full scale, right quiet: the upper half is filled to its edges,
    // the lower one only round its centre (150 rows: halves of 75).
    juce::AudioBuffer<float> b (2, 20000);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        b.setSample (0, i, sine (i, 1.0f));
        b.setSample (1, i, sine (i, 0.2f));
    }

    const auto image = OrvaAudioThumbnail::createPreview (&b, 300);
    ASSERT_EQ (image.getWidth(), 300);
    ASSERT_EQ (image.getHeight(), OrvaAudioThumbnail::previewHeight);

    // More than half opaque counts as drawn, so smoothed edges do not decide the result.
    const auto drawn = [&image] (int y) { return image.getPixelAt (150, y).getAlpha() > 0x80; };
    // The upper centre is at 37 and the lower at 112. The right channel at 0.2 reaches about 7
    // rows from its centre, roughly 105 to 120, so 85 and 145 stay free.
    EXPECT_TRUE (drawn (2));
    EXPECT_TRUE (drawn (37));
    EXPECT_TRUE (drawn (72));
    EXPECT_FALSE (drawn (85)) << "the quiet right channel leaves the top of its half free";
    EXPECT_TRUE (drawn (112));
    EXPECT_FALSE (drawn (145));

    // A mono buffer takes the whole height; none, an empty image.
    juce::AudioBuffer<float> mono (1, 20000);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, sine (i, 1.0f));

    const auto one = OrvaAudioThumbnail::createPreview (&mono, 300);
    EXPECT_GT (one.getPixelAt (150, 2).getAlpha(), 0x80);
    EXPECT_GT (one.getPixelAt (150, 75).getAlpha(), 0x80);
    EXPECT_GT (one.getPixelAt (150, 147).getAlpha(), 0x80);

    const auto none = OrvaAudioThumbnail::createPreview (nullptr, 300);
    // Without a buffer the call still gives back an image that can be asked for a pixel.
    EXPECT_EQ (none.getPixelAt (150, 75).getAlpha(), 0);
}

/** A reader whose first read blocks: until the thread reading it is asked
    to exit, or until the test releases it. Counts its own deletion. */
class BlockingReader : public juce::AudioFormatReader
{
public:
    // Chooses how the first read ends: by the exit request to its thread, for a reader that gives
    // way, or by the test alone, for one that ignores the request.
    enum Hold
    {
        untilExitAsked,
        untilReleased
    };

    // Kept outside the reader because the reader is deleted by its owner and the test has to look
    // at the results afterwards. It must outlive the reader, so the tests wait for deleted before
    // it goes out of scope.
    struct Signals
    {
        juce::WaitableEvent entered, release, deleted;
        std::atomic<bool> sawExit { false }, timedOut { false };
        std::atomic<int> readsAfterBlocking { 0 };
    };

    BlockingReader (Hold h, Signals& s) : juce::AudioFormatReader (nullptr, "blocking"), hold (h), signals (s)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Twenty blocks, so that 19 are left after the one that blocks, and a pass that went on
        // reading would be noticed.
        lengthInSamples = 20 * OrvaAudioThumbnail::readBlockSize;
        numChannels = 1;
    }

    ~BlockingReader() override { signals.deleted.signal(); }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64, int num) override
    {
        // exchange returns the former value, so exactly one read takes this branch, whichever
        // thread comes first.
        if (! started.exchange (true))
        {
            // Signalled before the hold begins: from here on the test knows that the pass is in
            // the middle of a read.
            signals.entered.signal();

            if (hold == untilReleased)
            {
                // The wait gives false when its time runs out, so a forgotten release ends as a
                // failed check and not as a hanging test.
                signals.timedOut = ! signals.release.wait (60000);
            }
            else
            {
                // Bounded so that a fault fails the test instead of hanging it.
                for (int i = 0; i < 60000 && ! juce::Thread::currentThreadShouldExit(); ++i)
                    juce::Thread::sleep (1);

                // The loop ends for either of its two reasons; asking once more tells the exit
                // request from the used-up time.
                signals.timedOut = ! juce::Thread::currentThreadShouldExit();
            }

            // Noted after the hold in both modes, so the test can tell that the exit request had
            // been made by the time the read returned.
            signals.sawExit = juce::Thread::currentThreadShouldExit();
        }
        else
        {
            ++signals.readsAfterBlocking;
        }

        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::memset (dest[c] + startOffset, 0, sizeof (int) * (size_t) num);

        return true;
    }

private:
    Hold hold;
    Signals& signals;
    std::atomic<bool> started { false };
};

// Takes the place of the global logger for as long as it lives. The lock is there because messages
// can come from more than one thread; get hands out a copy for the same reason.
struct CapturedLog : public juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& m) override
    {
        const std::lock_guard<std::mutex> sl (mutex);
        lines.add (m);
    }

    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (mutex);
        return lines;
    }

    std::mutex mutex;
    juce::StringArray lines;
};

// The count is shared by all thumbnails, so a test that leaves a pass running has to wait for 0,
// or the next one would start with a wrong number.
bool passesLeftEnd()
{
    return test::pumpUntil ([] { return OrvaAudioThumbnail::getNumPassesLeftRunning() == 0; });
}

// Both parts delete a thumbnail in the middle of a read. In the first the read gives way and the
// destructor waits for it; in the second it does not, and the pass goes on alone, with its reader,
// until the read returns.
TEST (ThumbnailLifetime, DeletedWhileItsReaderReadsItWaitsAndNeverFreesWhatThePassUses)
{
    // One log for both parts: the single line expected in the second also shows that the first one
    // logged nothing.
    CapturedLog log;

    {
        SCOPED_TRACE ("the read ends on the exit request: the destructor waits for it");
        BlockingReader::Signals signals;
        auto t = std::make_unique<OrvaAudioThumbnail>();
        t->setSize (400, 100);
        t->setReader (new BlockingReader (BlockingReader::untilExitAsked, signals));
        // Waiting with 0 just looks at the event, so the message loop keeps running until the read
        // has begun.
        ASSERT_TRUE (test::pumpUntil ([&] { return signals.entered.wait (0); }));

        t = nullptr;
        ASSERT_TRUE (signals.deleted.wait (20000));
        EXPECT_TRUE (signals.sawExit.load());
        EXPECT_FALSE (signals.timedOut.load());
        EXPECT_EQ (signals.readsAfterBlocking.load(), 0) << "the pass stops before its next block";
        EXPECT_TRUE (passesLeftEnd());
    }

    {
        SCOPED_TRACE ("the read outlasts the wait: logged, left to end, nothing killed");
        BlockingReader::Signals signals;
        auto t = std::make_unique<OrvaAudioThumbnail>();
        t->setSize (400, 100);
        t->setReader (new BlockingReader (BlockingReader::untilReleased, signals));
        ASSERT_TRUE (test::pumpUntil ([&] { return signals.entered.wait (0); }));

        t = nullptr;
        // The destructor has returned although the read is still held, so the pass must be counted
        // as left behind.
        EXPECT_EQ (OrvaAudioThumbnail::getNumPassesLeftRunning(), 1);
        // The reader has to live until its read returns; deleting it here would pull it away from
        // under the running thread.
        EXPECT_FALSE (signals.deleted.wait (0)) << "the pass still holds its reader";

        const auto lines = log.get();
        ASSERT_EQ (lines.size(), 1);
        // The number is the reader's length, 20 blocks of 16384 samples.
        EXPECT_TRUE (lines[0].startsWith ("Thumbnail Generator of \"AudioThumbnail\" reading 327680 samples of \"blocking\""))
            << lines[0];
        EXPECT_TRUE (lines[0].contains ("still runs after 400 ms")) << lines[0];

        // The read returns into a pass whose thumbnail is gone.
        signals.release.signal();
        ASSERT_TRUE (signals.deleted.wait (20000));
        // The exit request was made before the thumbnail went away, so the late read finds it as
        // soon as it is released.
        EXPECT_TRUE (signals.sawExit.load());
        EXPECT_FALSE (signals.timedOut.load());
        EXPECT_EQ (signals.readsAfterBlocking.load(), 0) << "the pass stops before its next block";
        EXPECT_TRUE (passesLeftEnd());
    }
}

// Here the thumbnail lives on and gets new data. The blocked pass is left behind, and when its
// read returns later it must not replace the newer paths with its silence.
TEST_F (Thumbnail, NewDataWhileAReadBlocksIsDrawnAndTheOldPassPublishesNothing)
{
    CapturedLog log;
    BlockingReader::Signals signals;
    t.setReader (new BlockingReader (BlockingReader::untilReleased, signals));
    ASSERT_TRUE (test::pumpUntil ([&] { return signals.entered.wait (0); }));

    // The restart leaves the blocked pass behind after the bounded wait.
    show (makeBuffer (44100, [] (int i) { return sine (i, 0.5f); }));
    EXPECT_NEAR (t.getLeftPath().getBounds().getY(), 50.0f, 0.5f);
    // The one line is the note about the pass that outlasted the wait.
    EXPECT_EQ (log.get().size(), 1);

    // Taken while the old read is still held, so anything the old pass published after its release
    // would raise the number.
    const auto published = t.getNumPathsPublished();
    signals.release.signal();
    ASSERT_TRUE (signals.deleted.wait (20000));
    ASSERT_TRUE (passesLeftEnd());
    // Gives a late delivery the chance to reach the message thread before the count is compared.
    test::pump (20);
    EXPECT_EQ (t.getNumPathsPublished(), published);
    EXPECT_NEAR (t.getLeftPath().getBounds().getY(), 50.0f, 0.5f);
}

//==============================================================================
/** A display over a buffer of n samples with one play area. */
struct TestDisplay : public AudioDisplayComponent
{
    explicit TestDisplay (int n)
    {
        // The display keeps the area; the pointer is for the tests.
        area = addSampleArea (SampleArea::PlayArea, nullptr);
        area->setAreaEnabled (true);
        preview->setBuffer (makeBuffer (n, [] (int i) { return sine (i); }));
    }

    // Lays the area out again from its sample range, so after a drag its bounds come from the
    // samples and not from the mouse.
    void updateRanges (SampleArea*) override { refreshSampleAreaBounds(); }
    double getSampleRate() const override { return 44100.0; }

    SampleArea* area = nullptr;
};

// Several listeners write into one list, as id * 10 + area index: listener 2 and area 0 give 20.
// This way one vector shows who was told, in what order and about which area.
struct Changes : public AudioDisplayComponent::Listener
{
    explicit Changes (std::vector<int>& l, int i) : log (l), id (i) {}
    void rangeChanged (AudioDisplayComponent*, int index) override { log.push_back (id * 10 + index); }
    std::vector<int>& log;
    int id;
};

TEST (SampleAreas, DraggedEdgesKeepTheAreaInsideTheDisplayAndItsLimits)
{
    // 100 samples a pixel over 400 pixels.
    TestDisplay display (40000);
    display.setSize (400, 100);
    test::OnDesktop desktop (display);
    test::Mouse mouse (display);

    std::vector<int> log;
    Changes first (log, 1), second (log, 2);
    display.addAreaListener (&first);
    display.addAreaListener (&second);

    // At 100 samples a pixel, the area 10000 to 11200 covers x 100 to 112. Its left edge moved by
    // 7 would leave 5 pixels; it stops at 112 - 10 = 102, sample 10200. A left edge at 100 moved
    // by -80 would come to 20, but its limit of 8000 holds it at 80.
    const struct
    {
        const char* name;
        juce::Range<int> start;       // samples
        bool leftEdge;
        float dragBy;
        juce::Range<int> allowedLeft, allowedRight; // samples; empty: no constraint
        juce::Rectangle<int> bounds;
        juce::Range<int> range;
    } cases[] = {
        { "the left edge of 12 pixels dragged to 5 keeps 10, the right border stays",
          { 10000, 11200 }, true, 7.0f, {}, {}, { 102, 0, 10, 100 }, { 10200, 11200 } },
        { "the right edge dragged to 5 keeps 10, the left border stays",
          { 10000, 11200 }, false, -7.0f, {}, {}, { 100, 0, 10, 100 }, { 10000, 11000 } },
        { "left of the display", { 2000, 20000 }, true, -60.0f, {}, {}, { 0, 0, 200, 100 }, { 0, 20000 } },
        { "right of the display", { 20000, 38000 }, false, 60.0f, {}, {}, { 200, 0, 200, 100 }, { 20000, 40000 } },
        { "the left border stops at its limit", { 10000, 30000 }, true, -80.0f, { 8000, 15000 }, { 25000, 35000 },
          { 80, 0, 220, 100 }, { 8000, 30000 } },
        { "the right border stops at its limit", { 10000, 30000 }, false, 80.0f, { 8000, 15000 }, { 25000, 35000 },
          { 100, 0, 250, 100 }, { 10000, 35000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* a = display.area;
        a->setSampleRange (c.start);
        // Set in each case, as empty ranges also lift the limits left by the case before.
        a->setAllowedPixelRanges (c.allowedLeft, c.allowedRight);
        display.refreshSampleAreaBounds();
        // Emptied after the layout, so that the list holds what the drag itself reports.
        log.clear();

        // Grips a point just inside the edge: 2 pixels from the left, or 3 from the right border,
        // which is itself the first pixel outside the area.
        const auto x = (float) (c.leftEdge ? a->getX() + 2 : a->getRight() - 3);
        mouse.dragFromTo ({ x, 50.0f }, { x + c.dragBy, 50.0f });

        EXPECT_EQ (a->getBounds(), c.bounds);
        EXPECT_EQ (a->getSampleRange(), c.range);
        EXPECT_EQ (log, (std::vector<int> { 20, 10 })) << "last listener first, with the area's index";
    }

    // A click that changes no width tells nobody.
    log.clear();
    mouse.click ({ (float) display.area->getX() + 2.0f, 50.0f });
    EXPECT_TRUE (log.empty());

    // A disabled area's edges take no clicks.
    display.area->setAreaEnabled (false);
    const auto before = display.area->getBounds();
    mouse.dragFromTo ({ (float) before.getX() + 2.0f, 50.0f }, { (float) before.getX() + 40.0f, 50.0f });
    EXPECT_EQ (display.area->getBounds(), before);

    // The listeners were declared after the display and are destroyed before it, so they are taken
    // off while they still exist.
    display.removeAreaListener (&first);
    display.removeAreaListener (&second);
}

TEST (SampleAreas, PixelsAndSamplesConvertOverTheDisplaysWidth)
{
    TestDisplay display (44100);
    display.setSize (441, 50);
    auto* a = display.area;

    // With 44100 samples over 441 pixels a pixel is 100 samples. x 441 is one past the last pixel
    // and stands for the end of the range.
    const struct { int x, sample; } cases[] = { { 0, 0 }, { 1, 100 }, { 220, 22000 }, { 441, 44100 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (a->getSampleForX (c.x), c.sample) << c.x;
        EXPECT_EQ (a->getXForSample (c.sample), c.x) << c.sample;
    }

    EXPECT_EQ (a->getSampleForX (3), 300);
    // Sample 149 lies at 1.49 pixels and is rounded down to 1.
    EXPECT_EQ (a->getXForSample (149), 1) << "the nearest pixel";
    EXPECT_EQ (display.getTotalSampleAmount(), 44100);
}

// An edge released at a pixel takes that pixel's sample, and laid out again
// from its range it stays where it was released: at every pixel while a
// pixel holds a sample or more, else at the nearest sample's pixel, which
// then holds. Each sample that has a pixel of its own keeps it.
TEST (SampleAreas, APixelAndItsSampleMapBackToEachOtherAcrossTheWidth)
{
    // Covers fewer samples than pixels, equal numbers, slightly more, uneven ratios and a display
    // one pixel wide, as rounding errors show up in different places for each.
    const struct { int width, n; } cases[] = {
        { 400, 1 }, { 400, 10 }, { 400, 399 }, { 400, 400 }, { 400, 500 }, { 400, 800 },
        { 441, 44100 }, { 440, 88200 }, { 397, 40000 }, { 1, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.n) + " samples over " + juce::String (c.width));
        TestDisplay display (c.n);
        display.setSize (c.width, 50);
        auto* a = display.area;
        ASSERT_EQ (display.getTotalSampleAmount(), c.n);

        EXPECT_EQ (a->getSampleForX (0), 0);
        EXPECT_EQ (a->getSampleForX (c.width), c.n);
        EXPECT_EQ (a->getXForSample (0), 0);
        EXPECT_EQ (a->getXForSample (c.n), c.width);

        for (int x = 0; x <= c.width; ++x)
        {
            const auto sample = a->getSampleForX (x);
            const auto back = a->getXForSample (sample);
            ASSERT_TRUE (sample >= 0 && sample <= c.n) << x;
            // Must hold for any ratio. With 10 samples over 400 pixels, x 5 gives sample 0, whose
            // own pixel is 0; from there the way back gives sample 0 again.
            EXPECT_EQ (a->getSampleForX (back), sample) << x << " gave " << back;

            // With at least one sample a pixel no two pixels share a sample, so the way back must
            // end on the very same pixel.
            if (c.n >= c.width)
                EXPECT_EQ (back, x) << "sample " << sample;
        }

        if (c.n <= c.width)
            for (int sample = 0; sample <= c.n; ++sample)
                EXPECT_EQ (a->getSampleForX (a->getXForSample (sample)), sample) << sample;

        // released near the end and laid out again, the area keeps its bounds
        const auto left = c.width / 4, right = juce::jmax (left, c.width - 1);
        // At a width of 1 both borders are 0, so the empty area is tried as well.
        a->setBounds (left, 0, right - left, 50);
        display.updateAreaFromDrag (a);
        display.refreshSampleAreaBounds();
        const auto once = a->getBounds();
        // The first round may move the bounds to the nearest sample's pixel. The second must
        // change nothing, or an area would creep a little with each release of the mouse.
        display.updateAreaFromDrag (a);
        display.refreshSampleAreaBounds();
        EXPECT_EQ (a->getBounds(), once);

        if (c.n >= c.width)
            EXPECT_EQ (once, juce::Rectangle<int> (left, 0, right - left, 50));
    }
}

TEST (SampleAreas, ThePlaybackLineIsDrawnInsideTheFirstArea)
{
    TestDisplay display (40000);
    display.setSize (400, 60);
    // The waveform is hidden so that differences between the two pictures come from the playback
    // line.
    display.getThumbnail()->setVisible (false);
    display.area->setSampleRange ({ 10000, 30000 }); // pixels 100 .. 300
    display.refreshSampleAreaBounds();

    const auto without = paintOn (display, juce::Colours::black);
    // The position is a share of the first area, not of the display: half of 100 to 300 is x 200.
    display.setPlaybackPosition (0.5);
    const auto with = paintOn (display, juce::Colours::black);

    EXPECT_GT (with.getPixelAt (200, 30).getBrightness(), without.getPixelAt (200, 30).getBrightness() + 0.1f);
    EXPECT_EQ (with.getPixelAt (250, 30), without.getPixelAt (250, 30));

    display.setPlaybackPosition (3.0);
    // Painted before the position is read, because the value is clamped during the drawing.
    paintOn (display, juce::Colours::black);
    EXPECT_EQ (display.getPlaybackPosition(), 1.0) << "clamped as it is drawn";
}

TEST (SampleAreas, TheSampleGridDrawsALineASampleOnceASampleIsTenPixelsWide)
{
    // A line needs 10 whole pixels a sample: 400 / 41 gives 9 and no grid. With 40 samples the
    // lines stand 400 / 39 = 10.26 pixels apart, so 10, then 20.5 rounded to 21, and the last one
    // at 400.
    const struct
    {
        int width, samples;
        std::vector<int> first; // the first lines
        int count, last;
    } cases[] = {
        { 400, 41, {}, 0, -1 },            // 400 / 41 is 9
        { 400, 40, { 0, 10, 21 }, 40, 400 },
        { 400, 1, { 0 }, 1, 0 },           // one sample has no span: one line at the left edge
        { 10, 1, { 0 }, 1, 0 },
        { 9, 1, {}, 0, -1 },
        { 400, 0, {}, 0, -1 },
        { 0, 1, {}, 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples at " + juce::String (c.width));
        const auto lines = AudioDisplayComponent::getSampleGridPositions (c.width, c.samples);
        // Ends the test on a wrong count before the positions are read by index.
        ASSERT_EQ (lines.size(), c.count);

        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ (lines[(int) i], c.first[i]);

        if (c.count > 0)
            EXPECT_EQ (lines.getLast(), c.last);
    }

    // Drawn under the areas: faint lines at the sample positions only.
    const auto gridOf = [] (int samples)
    {
        TestDisplay display (samples);
        display.setSize (400, 60);
        display.getThumbnail()->setVisible (false);
        return paintOn (display, juce::Colours::black);
    };

    const auto forty = gridOf (40);
    EXPECT_GT (forty.getPixelAt (10, 30).getBrightness(), 0.02f);
    EXPECT_GT (forty.getPixelAt (390, 59).getBrightness(), 0.02f) << "the line before the last, at the right edge";
    EXPECT_EQ (forty.getPixelAt (5, 30), juce::Colours::black);

    const auto fortyOne = gridOf (41);
    EXPECT_EQ (fortyOne.getPixelAt (10, 30), juce::Colours::black);
    EXPECT_EQ (fortyOne.getPixelAt (0, 30), juce::Colours::black);

    const auto one = gridOf (1);
    EXPECT_GT (one.getPixelAt (0, 30).getBrightness(), 0.02f);
    EXPECT_EQ (one.getPixelAt (200, 30), juce::Colours::black);
}

TEST (SampleAreas, ASampleSitsAtItsShareOfTheWidth)
{
    // The position is sample * width / (n - 1), rounded: the last sample, not the end behind it,
    // stands at the right edge. For 22050 of 44101 that is 22050 * 400 / 44100 = 200. With one
    // sample the divisor would be 0, hence the cases at the top.
    const struct { int sample, n, width, x; } cases[] = {
        { 0, 1, 400, 0 },         // one sample: the left edge, not 0/0
        { 1, 1, 400, 400 },       // past it: the right edge
        { 0, 0, 400, 0 },         // nothing shown
        { 5, 10, 0, 0 },
        { 44099, 44100, 441, 441 },
        { 44100, 44100, 441, 441 }, // the end of a whole range
        { 22050, 44101, 400, 200 },
        { 10000, 40000, 400, 100 },
        { 50000, 40000, 400, 400 }, // never past the right edge
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioDisplayComponent::getXForSample (c.sample, c.n, c.width), c.x)
            << c.sample << " of " << c.n << " over " << c.width;
}

TEST (SampleAreas, LaidOutTheyShowTheirSamplesAndDimTheWaveformOutsideTheFirst)
{
    TestDisplay display (40000);
    display.setSize (400, 100);
    auto* thumbnail = display.getThumbnail();
    // The layout needs data that is shown, so the test waits for the first paths before it goes
    // on.
    ASSERT_TRUE (test::pumpUntil ([thumbnail] { return thumbnail->hasPaths(); }));

    display.area->setSampleRange ({ 10000, 30000 });
    display.refreshSampleAreaBounds();
    EXPECT_EQ (display.area->getBounds(), juce::Rectangle<int> (100, 0, 200, 100));
    EXPECT_EQ (display.area->getLeftEdgeTooltip(), "10000");
    EXPECT_EQ (display.area->getRightEdgeTooltip(), "30000");
    EXPECT_EQ (thumbnail->getLeftBound(), 100);
    // The right bound is measured from the right edge: 400 - 300 = 100.
    EXPECT_EQ (thumbnail->getRightBound(), 100);

    // The waveform outside the area is drawn dimmed.
    thumbnail->setColour (OrvaAudioThumbnail::fillColourId, juce::Colours::white);
    thumbnail->setColour (OrvaAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);
    // The area is drawn over the waveform and would change the brightness measured inside it, so
    // it is hidden for the picture.
    display.area->setVisible (false);
    const auto image = paintOn (display, juce::Colours::black);
    display.area->setVisible (true);
    EXPECT_GT (image.getPixelAt (200, 50).getBrightness(), 0.9f);
    EXPECT_LT (image.getPixelAt (50, 50).getBrightness(), 0.5f);
    // Dimmed, but not gone: the outside has to stay visible.
    EXPECT_GT (image.getPixelAt (50, 50).getBrightness(), 0.1f);
    EXPECT_LT (image.getPixelAt (350, 50).getBrightness(), 0.5f);

    // Nothing shown: the areas stay where they are.
    thumbnail->clear();
    display.area->setSampleRange ({ 0, 100 });
    display.refreshSampleAreaBounds();
    EXPECT_EQ (display.area->getBounds(), juce::Rectangle<int> (100, 0, 200, 100));
    // The tooltip keeps the old sample too, so the refresh leaves the whole area alone and not
    // just its bounds.
    EXPECT_EQ (display.area->getLeftEdgeTooltip(), "10000");

    // One sample: the whole of it spans the display, from x 0.
    TestDisplay single (1);
    single.setSize (400, 100);
    single.area->setSampleRange ({ 0, 1 });
    single.refreshSampleAreaBounds();
    EXPECT_EQ (single.area->getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    EXPECT_EQ (single.getThumbnail()->getLeftBound(), 0);
    EXPECT_EQ (single.getThumbnail()->getRightBound(), 0);
    single.area->setSampleRange ({ 0, 0 });
    single.refreshSampleAreaBounds();
    // An empty range at the start gives an area of width 0, still as high as the display.
    EXPECT_EQ (single.area->getBounds(), juce::Rectangle<int> (0, 0, 0, 100));
}

TEST (SampleAreas, TheMouseOverTheDisplayNamesTheSampleUnderIt)
{
    TestDisplay display (40000);
    display.setSize (400, 100);
    display.area->setSampleRange ({ 0, 40000 });
    display.refreshSampleAreaBounds();
    test::OnDesktop desktop (display);
    test::Mouse mouse (display);

    // The last position goes back to the left, so the number has to follow the mouse in both
    // directions.
    for (const auto& [x, sample] : { std::pair<float, int> { 150.0f, 15000 }, { 250.0f, 25000 }, { 100.0f, 10000 } })
    {
        mouse.move ({ x, 50.0f });
        // The number arrives with a later message, so the loop is run until it fits. sample is
        // copied into the lambda by name because a structured binding cannot be captured by
        // reference in C++17.
        EXPECT_TRUE (test::pumpUntil ([&, sample = sample] { return display.getSampleUnderMouse() == sample; })) << x;
    }
}

//==============================================================================
/** A buffer display that loads a dropped or chosen WAV file itself. */
struct TestBufferDisplay : public AudioSampleBufferComponentBase
{
    TestBufferDisplay() : AudioSampleBufferComponentBase (nullptr) {}

    void refreshFromSource() override {}
    juce::File getDefaultFolder() const override { return {}; }
    void updatePlaybackPosition() override {}
    void newBufferLoaded() override {}

    void loadFile (const juce::File& f) override
    {
        // Noted before the file is opened, so the tests count the requests to load, even of a file
        // that cannot be read.
        loaded.add (f.getFullPathName());
        std::unique_ptr<juce::AudioFormatReader> r (readerFor (f));

        if (r == nullptr)
            return;

        juce::AudioSampleBuffer b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        setAudioFile (&b, f.getFullPathName());
        // Set after the file, so that the range is meant for the new samples: the whole of them,
        // from 0 to the length.
        setRange ({ 0, b.getNumSamples() });
    }

    bool isInterestedInDragSource (const SourceDetails& d) override { return d.description == "accepted"; }

    juce::StringArray loaded;
};

TEST (BufferDisplay, OneDroppedWavLoadsTwoAreRefused)
{
    const auto one = writeWav ("one.wav", { [] (int i) { return sine (i, 0.5f); } }, 4410);
    const auto two = writeWav ("two.wav", { [] (int i) { return sine (i, 0.5f); }, [] (int) { return 0.0f; } }, 2000);
    const auto text = one.getSiblingFile ("notes.txt");
    text.replaceWithText ("x");

    TestBufferDisplay display;
    display.setSize (400, 100);

    // The refused drops come first: until the last case nothing may have been loaded, so the
    // expected count is 0 and then 1.
    const struct { const char* name; juce::StringArray files; bool taken; } cases[] = {
        { "two files at once", { one.getFullPathName(), two.getFullPathName() }, false },
        { "a text file", { text.getFullPathName() }, false },
        { "nothing", {}, false },
        { "one WAV file", { one.getFullPathName() }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (display.isInterestedInFileDrag (c.files), c.taken);
        // Dropped even where the display showed no interest, as the drop itself has to turn the
        // files down as well.
        display.filesDropped (c.files, 10, 10);
        EXPECT_EQ (display.loaded.size(), c.taken ? 1 : 0);
    }

    ASSERT_EQ (display.loaded.size(), 1);
    EXPECT_EQ (display.loaded[0], one.getFullPathName());
    EXPECT_EQ (display.getNumSamples(), 4410);
    EXPECT_EQ (display.getShownFileName(), "one.wav");
    EXPECT_TRUE (display.getSampleArea (0)->isVisible());
    EXPECT_EQ (display.getRange(), juce::Range<int> (0, 4410));

    auto* thumbnail = display.getThumbnail();
    ASSERT_TRUE (test::pumpUntil ([thumbnail] { return thumbnail->hasPaths() && ! thumbnail->isRebuildPending(); }));
    EXPECT_TRUE (thumbnail->getRightPath().isEmpty()) << "a mono file has no right channel";

    // A stereo file shows both channels.
    display.loadFile (two);
    // Paths of the mono file are still there, so waiting for any paths would end at once; a right
    // path can only come from the stereo file.
    ASSERT_TRUE (test::pumpUntil ([thumbnail] { return ! thumbnail->getRightPath().isEmpty() && ! thumbnail->isRebuildPending(); }));
    EXPECT_EQ (display.getNumSamples(), 2000);
}

TEST (BufferDisplay, TheHintTheNameBoxAndTheLoopMarkersAreDrawnOverTheWaveform)
{
    const juce::Colour background (0xff555555);
    // Clearly darker than the background, by more than 0.1, so that slight blending does not count
    // as a box.
    const auto dark = [&background] (juce::Colour c) { return c.getBrightness() < background.getBrightness() - 0.1f; };

    TestBufferDisplay display;
    EXPECT_TRUE (display.isOpaque());
    EXPECT_TRUE (display.isShowingFileName());

    {
        SCOPED_TRACE ("the hint: nothing shown, and wide enough");
        // A buffer with two channels but no samples counts as nothing shown, so the hint stays. At
        // 200 pixels and less there is no room for it.
        const struct { int width; bool withEmptyBuffer; bool shown; } cases[] = {
            { 400, false, true }, { 400, true, true }, { 200, false, false }, { 40, false, false },
        };

        for (const auto& c : cases)
        {
            display.setSize (c.width, 100);

            if (c.withEmptyBuffer)
            {
                juce::AudioSampleBuffer empty (2, 0);
                display.setAudioFile (&empty, "/tmp/empty.wav");
            }

            EXPECT_EQ (display.isShowingHint(), c.shown) << c.width;

            // The box's margin left of the text, and the rows above it.
            const auto boxWidth = juce::Font (14.0f).getStringWidth (AudioSampleBufferComponentBase::hintText) + 20;
            const auto image = paintOn (display, juce::Colours::black);
            // The box is 20 pixels wider than its text, 10 on each side, so 4 pixels from its left
            // edge there is box but no letter. On a narrow display the box would begin left of 0,
            // and the column is held at 0.
            const auto margin = juce::jmax (0, c.width / 2 - boxWidth / 2 + 4);
            EXPECT_EQ (dark (image.getPixelAt (margin, 50)), c.shown) << c.width;
            EXPECT_EQ (image.getPixelAt (c.width / 2, 20), background) << "outside the box";
        }

        EXPECT_EQ (display.getCurrentBackground(), background);
    }

    display.setSize (400, 100);
    // At amplitude 0.05 the waveform stays close to the centre line and leaves the top free, where
    // the name box and the loop icon are looked for.
    display.loadFile (writeWav ("loop.wav", { [] (int i) { return sine (i, 0.05f); } }, 44100));
    display.getSampleArea (0)->setVisible (false);
    EXPECT_FALSE (display.isShowingHint());

    {
        SCOPED_TRACE ("the name box: a path's file name, a pool reference whole");
        const struct { const char* reference; const char* shown; } cases[] = {
            { "/tmp/audio-display-test/loop.wav", "loop.wav" },
            { "{PROJECT_FOLDER}drums/kick.wav", "{PROJECT_FOLDER}drums/kick.wav" },
        };

        for (const auto& c : cases)
        {
            juce::AudioSampleBuffer b (1, 1000);
            b.clear();
            // Silent buffers keep the picture flat; in this block it is the reference that
            // matters.
            display.setAudioFile (&b, c.reference);
            EXPECT_EQ (display.getShownFileName(), c.shown);
        }

        auto* thumbnail = display.getThumbnail();
        ASSERT_TRUE (test::pumpUntil ([thumbnail] { return thumbnail->hasPaths() && ! thumbnail->isRebuildPending(); }));

        // The box ends 5 pixels from the top and right edges; its text
        // keeps 10 pixels from its sides.
        const auto named = paintOn (display, juce::Colours::black);
        // The box ends at 395 and its text at 385, so column 391 is plain box. Column 396 is right
        // of it, and row 3 is above its top at 5.
        EXPECT_TRUE (dark (named.getPixelAt (391, 15))) << "inside the box";
        EXPECT_EQ (named.getPixelAt (396, 15), background);
        EXPECT_EQ (named.getPixelAt (391, 3), background);

        display.setShowFileName (false);
        EXPECT_EQ (paintOn (display, juce::Colours::black).getPixelAt (391, 15), background);
    }

    {
        SCOPED_TRACE ("loop markers: lines over the whole height, triangles and the icon at the top");
        display.setLoopRangeInPixels ({ 100, 300 });
        // Taken with the range set but the loop switched off, so the difference to the next
        // picture is the markers alone.
        const auto without = paintOn (display, juce::Colours::black);
        display.setShowLoop (true);
        const auto with = paintOn (display, juce::Colours::black);

        const auto brighter = [&] (int x, int y) { return with.getPixelAt (x, y).getBrightness() > without.getPixelAt (x, y).getBrightness() + 0.1f; };

        for (int y : { 0, 50, 99 })
        {
            EXPECT_TRUE (brighter (100, y)) << y;
            EXPECT_TRUE (brighter (300, y)) << y;
        }

        // The triangles point into the loop: the start's is to the right of its line at 100, the
        // end's to the left of its line at 300.
        EXPECT_TRUE (brighter (103, 2)) << "the start's triangle";
        EXPECT_TRUE (brighter (297, 2)) << "the end's triangle";
        EXPECT_FALSE (brighter (200, 50));

        int icon = 0;

        for (int x = 106; x < 126; ++x)
            for (int y = 4; y < 14; ++y)
                icon += brighter (x, y) ? 1 : 0;

        // The icon fills just part of its 200 pixels, so a modest number of brighter ones is
        // enough.
        EXPECT_GT (icon, 10) << "the loop icon in its 20 x 10 box";
    }

    {
        SCOPED_TRACE ("a drag that is taken: a 2-pixel frame");
        // The markers are switched off again, so that only the frame can differ in the pictures
        // below.
        display.setShowLoop (false);
        const juce::DragAndDropTarget::SourceDetails taken (juce::var ("accepted"), nullptr, {});
        const juce::DragAndDropTarget::SourceDetails other (juce::var ("other"), nullptr, {});

        display.itemDragEnter (other);
        EXPECT_FALSE (display.isDragHighlighted());
        const auto plain = paintOn (display, juce::Colours::black);

        display.itemDragEnter (taken);
        EXPECT_TRUE (display.isDragHighlighted());
        const auto framed = paintOn (display, juce::Colours::black);
        EXPECT_GT (framed.getPixelAt (0, 50).getBrightness(), plain.getPixelAt (0, 50).getBrightness());
        EXPECT_GT (framed.getPixelAt (1, 50).getBrightness(), plain.getPixelAt (1, 50).getBrightness());
        // The third column must be unchanged, which fixes the frame at exactly 2 pixels.
        EXPECT_EQ (framed.getPixelAt (2, 50), plain.getPixelAt (2, 50));

        display.itemDragExit (taken);
        EXPECT_FALSE (display.isDragHighlighted());
    }
}

TEST (AudioFiles, TheCheckWantsAnExistingFileOfAKnownFormat)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("audio-file-check");
    // Clears what an interrupted run may have left, since a stray missing.wav would turn its case
    // around.
    folder.deleteRecursively();
    folder.createDirectory();

    // The files hold a single letter, so the answer depends on the path alone: an existing file
    // with a known extension, in capitals or not. A folder is refused even when its name ends in
    // .wav.
    const struct { const char* name; bool makeFile, makeFolder; bool expected; } cases[] = {
        { "tone.wav", true, false, true },
        { "tone.AIFF", true, false, true },
        { "tone.flac", true, false, true },
        { "tone.zorc", true, false, true },
        { "tone.txt", true, false, false },
        { "noextension", true, false, false },
        { "missing.wav", false, false, false },
        { "folder.wav", false, true, false },
    };

    for (const auto& c : cases)
    {
        const auto f = folder.getChildFile (c.name);

        if (c.makeFile)
            f.replaceWithText ("x");

        if (c.makeFolder)
            f.createDirectory();

        EXPECT_EQ (isAudioFile (f.getFullPathName()), c.expected) << c.name;
    }

    folder.deleteRecursively();
}

} // namespace
} // namespace orva
