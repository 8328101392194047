// The widgets that need no display: the plotter's queue and curve, the level
// meter, the filmstrip look-and-feel and the font variants. The plotter's
// producer runs on a thread of its own; its pushes are counted for
// allocations (the allocation counter's replaced global operator new).

#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/Plotter.h"
#include "interface/widgets/FontHelpers.h"
#include "interface/widgets/VuMeter.h"
#include "interface/widgets/WidgetHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

/** The heights of the curve's points (the line ends of the sub-path, without the closing corner). */
std::vector<float> curveHeights (const juce::Path& p)
{
    std::vector<float> ys;
    juce::Path::Iterator it (p);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            ys.push_back (it.y1);

    if (! ys.empty())
        ys.pop_back();

    return ys;
}

void fill (Plotter& p, float value, int count)
{
    std::vector<float> values ((size_t) count, value);

    for (int start = 0; start < count; start += 4000)
    {
        p.addValues (values.data(), start, juce::jmin (4000, count - start));
        p.refresh();
    }
}

TEST (Plotter, HeightsOfTheDisplayModes)
{
    const struct { int mode; float value; float height; } cases[] = {
        { 0, 0.25f, 0.25f },
        { 1, 1.0f, 0.5f },      // unchanged pitch: half height
        { 1, 2.0f, 1.0f },      // an octave up: the top
        { 1, 0.5f, 0.0f },      // an octave down: the bottom
        { 2, 0.0f, 0.5f },
        { 2, -1.0f, 0.0f },
        { 0, std::nanf (""), 0.0f },
        { 0, 7.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.value));
        Plotter p;
        p.handleMenuResult (Plotter::freeze);
        p.setSize (200, 100);
        p.setDisplayMode (c.mode);
        fill (p, c.value, Plotter::samplesPerSecond);

        const auto ys = curveHeights (p.getPath());
        ASSERT_EQ (ys.size(), 100u);   // one point per 2 pixels

        for (auto y : ys)
            ASSERT_NEAR (y, 100.0f - 100.0f * c.height, 1.0e-3f);
    }

    Plotter p;
    EXPECT_EQ (p.getTextForValue (1.0f), "100%");
    EXPECT_EQ (p.getTextForValue (-1.0f), "-100%");
    EXPECT_FALSE (p.isFrozen());
    p.handleMenuResult (Plotter::freeze);
    EXPECT_TRUE (p.isFrozen());
    EXPECT_FALSE (p.isTimerRunning());
}

TEST (Plotter, TheSpanMenuResizesAndClearsTheDisplay)
{
    Plotter p;
    p.handleMenuResult (Plotter::freeze);
    p.setSize (200, 100);
    fill (p, 1.0f, Plotter::samplesPerSecond);

    p.handleMenuResult (Plotter::twoSeconds);
    EXPECT_EQ (p.getDisplayBufferSize(), 11024);
    p.refresh();

    for (auto y : curveHeights (p.getPath()))
        EXPECT_EQ (y, 100.0f);   // empty: flat at the bottom

    p.handleMenuResult (Plotter::fourSeconds);
    EXPECT_EQ (p.getDisplayBufferSize(), 22048);
    p.handleMenuResult (Plotter::oneSecond);
    EXPECT_EQ (p.getDisplayBufferSize(), 5512);
}

TEST (Plotter, ValuesBeyondTheQueueAreDroppedAndTheRestKeepsItsOrder)
{
    Plotter p;
    p.handleMenuResult (Plotter::freeze);
    std::vector<float> values (10000);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i;

    p.addValues (values.data(), 0, (int) values.size());
    p.addValues (values.data(), 0, 10);   // the queue is full: dropped

    std::vector<float> read (Plotter::queueSize);
    const auto n = p.readValues (read.data(), Plotter::queueSize);
    ASSERT_EQ (n, Plotter::queueSize - 1);

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (read[(size_t) i], (float) i);
}

// The audio side pushes from its own thread while the display drains: no
// allocation on the producer, the values come out in order (some dropped),
// and the thread sanitizer sees no race on the queue.
TEST (Plotter, AProducerThreadFeedsTheDisplayWithoutAllocating)
{
    Plotter p;
    p.handleMenuResult (Plotter::freeze);
    p.setSize (200, 100);

    std::atomic<bool> done { false }, readerGotValues { false };
    std::atomic<int> producerAllocations { -1 };
    constexpr int numBlocks = 4000, blockSize = 64;

    // Goes on past its blocks until the reader has read some back (a
    // descheduled reader may find only what the refresh left), within a
    // bound that keeps the float counter exact.
    constexpr int maxBlocks = 200000;

    std::thread producer ([&]
    {
        float block[blockSize];
        float next = 0.0f;
        ScopedAllocationCounter counter;

        for (int b = 0; b < maxBlocks && (b < numBlocks || ! readerGotValues.load()); ++b)
        {
            for (auto& v : block)
                v = next++;

            p.addValues (block, 0, blockSize);

            if (b % 64 == 0)
                std::this_thread::yield();
        }

        producerAllocations = counter.get();
        done = true;
    });

    // Half the time through the display's own refresh, half read back for the order.
    std::vector<float> read (Plotter::queueSize);
    float last = -1.0f;
    int numRead = 0;

    for (int round = 0; ! done.load() || round % 2 == 1; ++round)
    {
        if (round % 2 == 0)
        {
            p.refresh();
        }
        else
        {
            const auto n = p.readValues (read.data(), Plotter::queueSize);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_GT (read[(size_t) i], last);
                last = read[(size_t) i];
            }

            numRead += n;

            if (n > 0)
                readerGotValues = true;
        }
    }

    producer.join();
    EXPECT_EQ (producerAllocations.load(), 0);
    EXPECT_GT (numRead, 0);
}

//==============================================================================
TEST (VuMeter, StereoLevelsFallByAtMostThreeDecibelsPerPeak)
{
    VuMeter m (-100.0f, -100.0f);
    m.setType (VuMeter::StereoHorizontal);

    m.setPeak (1.0f, 1.0f);
    EXPECT_EQ (m.getLeftValue(), 0.0f);

    for (float expected : { -3.0f, -6.0f, -9.0f })
    {
        m.setPeak (0.0f, 0.0f);
        EXPECT_EQ (m.getLeftValue(), expected);
        EXPECT_EQ (m.getRightValue(), expected);
    }

    // A louder peak is taken at once; a level is never below -100 dB.
    m.setPeak (0.5f, 1.0e-9f);
    EXPECT_NEAR (m.getLeftValue(), -6.0206f, 1.0e-3f);
    EXPECT_EQ (m.getRightValue(), -12.0f);

    VuMeter mono;
    mono.setPeak (-0.5f);
    EXPECT_EQ (mono.getLeftValue(), 0.0f);
    mono.setPeak (0.7f);
    EXPECT_EQ (mono.getLeftValue(), 0.7f);
}

int countLitPixels (VuMeter& m)
{
    const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
    int lit = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;

    return lit;
}

TEST (VuMeter, SegmentsLightWithTheLevel)
{
    VuMeter m (-100.0f, -100.0f);
    m.setSize (100, 20);
    m.setType (VuMeter::StereoHorizontal);

    // The LED colour of a new meter is fully transparent: its mono bar does not show.
    VuMeter mono;
    mono.setSize (100, 20);
    mono.setPeak (1.0f);
    EXPECT_EQ (countLitPixels (mono), 0);
    mono.setColours (juce::Colours::transparentBlack, juce::Colours::black, juce::Colours::white);
    EXPECT_GT (countLitPixels (mono), 0);

    m.setPeak (1.0f, 1.0f);
    m.setColours (juce::Colours::transparentBlack, juce::Colours::black, juce::Colour (0xff90bbb8));
    const auto full = countLitPixels (m);

    VuMeter silent (-100.0f, -100.0f);
    silent.setSize (100, 20);
    silent.setType (VuMeter::StereoHorizontal);
    silent.setColours (juce::Colours::transparentBlack, juce::Colours::black, juce::Colour (0xff90bbb8));
    silent.setPeak (0.0f, 0.0f);
    EXPECT_EQ (countLitPixels (silent), 0);

    // 0 dB lights every third column up to the end: 33 columns of 7 pixels per track.
    EXPECT_EQ (full, 33 * 7 * 2);

    // -50 dB: half of them.
    VuMeter half (-100.0f, -100.0f);
    half.setSize (100, 20);
    half.setType (VuMeter::StereoHorizontal);
    half.setColours (juce::Colours::transparentBlack, juce::Colours::black, juce::Colour (0xff90bbb8));
    half.setPeak (std::pow (10.0f, -50.0f / 20.0f), 0.0f);
    EXPECT_EQ (countLitPixels (half), 16 * 7);
}

//==============================================================================
TEST (FilmstripLookAndFeel, FrameSizesAndTheFrameDrawn)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 128, 6400, true), 100, true);
    EXPECT_EQ (laf.heightOfEachStrip, 64);
    EXPECT_EQ (laf.widthOfEachStrip, 128);

    // No frames: the sizes stay.
    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 10, 10, true), 0, true);
    EXPECT_EQ (laf.heightOfEachStrip, 64);

    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 600, 50, true), 12, false);
    EXPECT_EQ (laf.widthOfEachStrip, 50);
    EXPECT_EQ (laf.heightOfEachStrip, 50);

    // 128 frames of 50 x 50, each its own shade: the knob at 0.5 shows frame 63.
    juce::Image strip (juce::Image::ARGB, 50, 50 * 128, true);

    for (int i = 0; i < 128; ++i)
        strip.clear ({ 0, i * 50, 50, 50 }, juce::Colour ((juce::uint8) i, 0, 0));

    laf.setFilmstripImage (strip, 128, true);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setLookAndFeel (&laf);
    knob.setSize (50, 50);

    const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (25, 25).getRed(), 63);
    knob.setLookAndFeel (nullptr);
}

TEST (FontVariants, BoldItalicAndUprightForms)
{
    const auto oxygen = GlobalOrvaLookAndFeel::getRegularFont (17.0f);
    const auto bold = FontHelpers::getBoldVariant (oxygen);
    EXPECT_EQ (bold.getTypefacePtr(), GlobalOrvaLookAndFeel::getBoldTypeface());
    EXPECT_EQ (bold.getHeight(), 17.0f);

    // Upright keeps the weight: the slanted bold face goes back to the bold face.
    const auto boldItalic = FontHelpers::getItalicVariant (bold);
    EXPECT_TRUE (FontHelpers::isItalic (boldItalic));
    EXPECT_TRUE (FontHelpers::isBold (boldItalic));
    EXPECT_EQ (FontHelpers::getRegularVariant (boldItalic).getTypefacePtr(), GlobalOrvaLookAndFeel::getBoldTypeface());
    EXPECT_EQ (FontHelpers::getRegularVariant (FontHelpers::getItalicVariant (oxygen)).getTypefacePtr(),
               GlobalOrvaLookAndFeel::getRegularTypeface());

    // The code face has no bold cut: it stays as it is, width and underline included.
    auto code = GlobalOrvaLookAndFeel::getCodeFont (12.0f).withHorizontalScale (0.8f);
    code.setUnderline (true);
    EXPECT_EQ (FontHelpers::getBoldVariant (code), code);
    EXPECT_TRUE (FontHelpers::isCodeFont (FontHelpers::getItalicVariant (code)));
    EXPECT_TRUE (FontHelpers::getItalicVariant (code).isUnderlined());

    // A style with "Bold" in it is kept; other faces get the framework's bold.
    const juce::Font serifBoldItalic ("Serif", 14.0f, juce::Font::italic | juce::Font::bold);
    EXPECT_EQ (FontHelpers::getBoldVariant (serifBoldItalic), serifBoldItalic);
    EXPECT_TRUE (FontHelpers::getBoldVariant (juce::Font ("Serif", 14.0f, juce::Font::italic)).isBold());
    EXPECT_TRUE (FontHelpers::getBoldVariant (juce::Font ("Serif", 14.0f, juce::Font::plain)).isBold());
}

} // namespace
} // namespace orva
