// The pool tables' button icons and the previews of images, sample maps, MIDI
// files and audio buffers.

#include "interface/floating_tiles/panels/PoolTableHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orva {
namespace {

using Helpers = PoolTableHelpers;

juce::ValueTree sample (const juce::var& loKey, const juce::var& hiKey, const juce::var& loVel, const juce::var& hiVel)
{
    juce::ValueTree s ("sample");
    s.setProperty ("LoKey", loKey, nullptr);
    s.setProperty ("HiKey", hiKey, nullptr);
    s.setProperty ("LoVel", loVel, nullptr);
    s.setProperty ("HiVel", hiVel, nullptr);
    return s;
}

/** A test pattern whose rows differ, so a crop shows which part it kept. */
juce::Image pattern (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 7)
            img.setPixelAt (x, y, juce::Colour ((juce::uint8) (y % 256), (juce::uint8) (x % 256), 40, (juce::uint8) 255));

    return img;
}

TEST (PoolTableIcons, KnowsPreviewAndReloadByTheirNormalNames)
{
    Helpers::Factory f;
    EXPECT_EQ (f.getId(), "Pool Table Icons");

    const auto preview = f.createPath ("Preview");
    const auto reload = f.createPath ("reload");
    EXPECT_FALSE (preview.isEmpty());
    EXPECT_FALSE (reload.isEmpty());
    EXPECT_NE (preview.toString(), reload.toString());
    EXPECT_EQ (f.createPath ("preview").toString(), preview.toString());
    EXPECT_TRUE (f.createPath ("delete").isEmpty());
    EXPECT_EQ (f.getIdList(), (juce::StringArray { "preview", "reload" }));
}

TEST (PoolPreviews, ImagesNarrowCropTallStripsAndKeepSmallOnes)
{
    const struct
    {
        int iw, ih, width, w, h;
        bool sameTopLeftPixels;
    } cases[] = {
        { 1000, 2000, 300, 300, 600, false }, // narrowed, proportions kept
        { 1000, 2000, 1200, 1000, 2000, true }, // a strip: its top 1000 x 2000, unscaled
        { 100, 3000, 300, 100, 200, true },   // a strip: the top two frames
        { 100, 50, 300, 100, 50, true },      // small: unchanged
        { 400, 1000, 500, 200, 500, false },  // at most 500 high
    };

    for (const auto& c : cases)
    {
        const auto source = pattern (c.iw, c.ih);
        const auto shown = Helpers::getPreviewImage (source, c.width);
        EXPECT_EQ (shown.getWidth(), c.w) << c.iw << " x " << c.ih << " at " << c.width;
        EXPECT_EQ (shown.getHeight(), c.h) << c.iw << " x " << c.ih << " at " << c.width;

        if (c.sameTopLeftPixels)
            for (int y : { 0, 1, c.h / 2, c.h - 1 })
                EXPECT_EQ (shown.getPixelAt (0, y), source.getPixelAt (0, y)) << c.iw << " x " << c.ih << " row " << y;
    }

    // No image: the missing placeholder at the width.
    const auto missing = Helpers::getPreviewImage (juce::Image(), 240);
    EXPECT_EQ (missing.getWidth(), 240);
    EXPECT_EQ (missing.getHeight(), 150);
}

TEST (PoolPreviews, SampleMapRectanglesAreClampedToTheKeyboard)
{
    const int w = 256;

    const struct
    {
        juce::var kl, kh, vl, vh;
        juce::Rectangle<int> area;
    } cases[] = {
        { 0, 127, 1, 127, { 0, 1, 256, 126 } },         // the whole keyboard
        { 60, 60, 0, 127, { 120, 1, 2, 127 } },         // one key, every velocity
        { 64, 71, 64, 95, { 128, 33, 16, 31 } },
        { -20, 300, -5, 1000, { 0, 1, 256, 127 } },     // outside 0..127: clamped
        { 90, 80, 100, 20, { 180, 28, 2, 0 } },         // high below low: one key, one velocity
        { "70", 71.9, juce::var(), true, { 140, 127, 4, 1 } }, // texts, fractions, missing, bools
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0, 0, { 0, 128, 2, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Helpers::getSampleArea (sample (c.kl, c.kh, c.vl, c.vh), w), c.area)
            << c.kl.toString() << ".." << c.kh.toString() << " / " << c.vl.toString() << ".." << c.vh.toString();

    // The full-range sample at the preview's own width: from y = 1, 126 high.
    EXPECT_EQ (Helpers::getSampleArea (sample (0, 127, 1, 127), 300), juce::Rectangle<int> (0, 1, 300, 126));

    juce::ValueTree map ("samplemap");
    map.appendChild (sample (0, 127, 1, 127), nullptr);
    map.appendChild (sample (-1, 500, 90, 10), nullptr);
    const auto img = Helpers::getPreviewImage (map, 300);
    ASSERT_EQ (img.getWidth(), 300);
    ASSERT_EQ (img.getHeight(), 128);

    // The filled area is drawn; the row above it holds only the outline.
    EXPECT_GT (img.getPixelAt (150, 64).getAlpha(), 0);
    EXPECT_GT (img.getPixelAt (150, 0).getAlpha(), 0) << "outline";
    EXPECT_GT (img.getPixelAt (0, 64).getAlpha(), 0);

    const auto none = Helpers::getPreviewImage (juce::ValueTree(), 300);
    EXPECT_EQ (none.getHeight(), 150);
}

TEST (PoolPreviews, MidiNotesAndAudioPeaks)
{
    // One note of four beats and a second, higher one over the second half.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0 * 4);
    track.addEvent (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 100), 960.0 * 2);
    track.addEvent (juce::MidiMessage::noteOff (1, 100), 960.0 * 4);
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    const auto img = Helpers::getPreviewImage (file, 400);
    ASSERT_EQ (img.getWidth(), 400);
    ASSERT_EQ (img.getHeight(), 200);

    const int y60 = (int) std::floor ((127 - 60) / 128.0 * 200.0) + 1;
    const int y100 = (int) std::floor ((127 - 100) / 128.0 * 200.0) + 1;
    EXPECT_EQ (img.getPixelAt (10, y60).getARGB(), 0xffffffffu);
    EXPECT_EQ (img.getPixelAt (10, y100).getAlpha(), 0) << "the high note starts later";
    EXPECT_GT (img.getPixelAt (300, y100).getAlpha(), 0x80) << "a row the note covers for the most part";
    EXPECT_EQ (img.getPixelAt (300, y100).withAlpha (1.0f).getARGB(), 0xffffffffu);
    EXPECT_EQ (img.getPixelAt (10, 5).getAlpha(), 0);

    EXPECT_EQ (Helpers::getPreviewImage ((const SharedFileReference<juce::MidiFile>*) nullptr, 400).getHeight(), 150);

    // A sine's peaks reach near the top and bottom of its lane; silence stays on the middle line.
    juce::AudioBuffer<float> audio (1, 1000);

    for (int i = 0; i < 1000; ++i)
        audio.setSample (0, i, i < 500 ? std::sin ((float) i * 0.3f) : 0.0f);

    audio.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    const auto wave = Helpers::getPreviewImage (&audio, 20); // 50 samples, over two periods, a column
    ASSERT_EQ (wave.getWidth(), 20);
    ASSERT_EQ (wave.getHeight(), 150);
    EXPECT_GT (wave.getPixelAt (4, 2).getAlpha(), 0);
    EXPECT_GT (wave.getPixelAt (4, 147).getAlpha(), 0);
    EXPECT_GT (wave.getPixelAt (16, 75).getAlpha(), 0);
    EXPECT_EQ (wave.getPixelAt (16, 20).getAlpha(), 0);
    EXPECT_EQ (Helpers::getPreviewImage ((const juce::AudioBuffer<float>*) nullptr, 100).getHeight(), 150);
}

} // namespace
} // namespace orva
