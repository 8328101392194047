/*
 * Checks what a streaming sampler sound delivers, from a float WAV file and from a 16-bit
 * monolith, against a model computed from the source data. A LoopSetup describes one case: apply()
 * sets it on the sound, expected() computes the right value for a frame after the sample start,
 * and firstMismatch() compares that with the data from stream() or preloadAsFloat(). Streamed
 * reads need addStreamingLoader() first and a matching removeStreamingLoader() afterwards. Further
 * tests cover shared monolith preloads, preload sizes, range limits, closing readers, reversing,
 * file rewriting and key mapping.
 */
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/ZorcMonolithInfo.h"
#include "tests/engine/codec/CodecTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace orva;

namespace {

struct TestPool : public StreamingSamplerSoundPool
{
    TestPool() { afm.registerBasicFormats(); }
};

/** Two channels of float source data and where they live. */
struct Source
{
    std::vector<float> ch[2];
    bool sixteenBit = false;

    // Frames outside the data read as silence, so callers need no range check.
    float at (int c, int i) const { return i >= 0 && i < (int) ch[c].size() ? ch[c][(size_t) i] : 0.0f; }
};

/** Loop settings of one case; all positions are source frames. */
struct LoopSetup
{
    // The cases fill these fields by position, so their order matters. A preload of -1 asks for
    // the whole sample; a sampleEnd of -1 leaves the end as it is.
    const char* name;
    int sampleStart = 0;
    bool loop = false;
    int loopStart = 0;
    int loopEnd = 0;
    int xfade = 0;
    int preload = 4096;
    int sampleEnd = -1;
};

/** What a correct sound delivers at frame v after the sample start. */
float expected (const Source& src, const LoopSetup& s, int c, int v)
{
    int p = s.sampleStart + v;

    if (! s.loop)
        return src.at (c, p);

    const int len = s.loopEnd - s.loopStart;

    // Wraps into the loop: with a start of 3000 and a loop from 20000 to 30000, v = 27500 gives p
    // = 30500, which becomes 20000 + 10500 % 10000 = 20500.
    if (p >= s.loopEnd)
        p = s.loopStart + (p - s.loopStart) % len;

    // The fade can be no longer than the loop or than the frames between sample start and loop
    // start. For a start of 1000, a loop from 1200 to 5000 and a fade of 2000 this is min (2000,
    // 3800, 200) = 200.
    const int x = std::max (0, std::min ({ s.xfade, len, s.loopStart - s.sampleStart }));
    const int xStart = s.loopEnd - x;

    if (x > 0 && p >= xStart)
    {
        const int i = p - xStart;
        // The two ramps differ at their end: with x = 200 the last frame, i = 199, has a gain of 1
        // for 16-bit data and 0.995 for float data.
        const float in = src.sixteenBit ? (float) i / (float) (x - 1) : (float) i / (float) x;
        // Fades from the frames before the loop end to those before the loop start. The last faded
        // frame is close to frame loopStart - 1, so the jump to loopStart continues the wave.
        return src.at (c, s.loopStart - x + i) * in + src.at (c, p) * (1.0f - in);
    }

    return src.at (c, p);
}

/** Reads numFrames from the sound the way a streaming loader does, chunk by chunk. */
std::vector<float> stream (StreamingSamplerSound& sound, int c, int numFrames, int chunk)
{
    std::vector<float> out;
    // File sounds deliver float data and monoliths 16-bit integers, so the buffer has to be of the
    // matching kind.
    zorc::SampleBuffer buffer (! sound.isMonolithic(), 2, chunk);
    juce::AudioBuffer<float> floats (2, chunk);

    // The last chunk may go past numFrames; the surplus is cut off below. 40000 frames in chunks
    // of 17000 read 51000.
    for (int pos = 0; pos < numFrames; pos += chunk)
    {
        sound.readStreamingData (buffer, chunk, pos);

        if (buffer.isFloatingPoint())
            floats.makeCopyOf (buffer.getFloatBuffer());
        else
            buffer.convertToFloat (floats.getArrayOfWritePointers(), 2, 0, chunk);

        // A buffer marked as single-channel has its data in channel 0, which then stands for both.
        const int ch = (c == 1 && buffer.isSingleChannel) ? 0 : c;
        out.insert (out.end(), floats.getReadPointer (ch), floats.getReadPointer (ch) + chunk);
    }

    out.resize ((size_t) numFrames);
    return out;
}

std::vector<float> preloadAsFloat (const StreamingSamplerSound& sound, int c)
{
    const auto& b = sound.getPreloadBuffer();
    const int n = b.getNumSamples();
    juce::AudioBuffer<float> f (2, n);

    if (b.isFloatingPoint())
    {
        const int ch = std::min (c, b.getNumChannels() - 1);
        f.copyFrom (c, 0, b.getReadPointer (ch) != nullptr ? static_cast<const float*> (b.getReadPointer (ch)) : nullptr, n);
    }
    else
    {
        b.convertToFloat (f.getArrayOfWritePointers(), 2, 0, n);
    }

    return { f.getReadPointer (c), f.getReadPointer (c) + n };
}

/** Index of the first frame that differs by more than tolerance, or -1. */
int firstMismatch (const std::vector<float>& got, const Source& src, const LoopSetup& s, int c, float tolerance)
{
    for (int i = 0; i < (int) got.size(); ++i)
        if (std::abs (got[(size_t) i] - expected (src, s, c, i)) > tolerance)
            return i;

    return -1;
}

void apply (StreamingSamplerSound& sound, const LoopSetup& s)
{
    // Holds the preload back until all values are in, so it is not built from half-set ranges. The
    // sample range goes in before the loop, since a loop already set restricts how the range can
    // change.
    sound.setDeferPreload (true);
    sound.setPreloadSize (s.preload);
    sound.setSampleStart (s.sampleStart);

    if (s.sampleEnd > 0)
        sound.setSampleEnd (s.sampleEnd);

    if (s.loop)
    {
        sound.setLoopEnabled (true);
        sound.setLoopStart (s.loopStart);
        sound.setLoopEnd (s.loopEnd);
        sound.setLoopXFade (s.xfade);
    }

    sound.setDeferPreload (false);
}

class StreamingSoundTest : public ::testing::Test
{
protected:
    static constexpr int fileFrames = 100000;

    void SetUp() override
    {
        folder = juce::File::createTempFile ("streaming");
        folder.createDirectory();

        // The channels have sines of different pitch, and the small ramp with a period of 97
        // frames adds steps of 0.0001, well above the 0.00001 tolerance. A swapped channel or a
        // shifted frame thus shows as a mismatch.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < fileFrames; ++i)
                floatSource.ch[c].push_back ((float) (0.5 * std::sin (0.0123 * i * (c + 1)) + 0.0001 * (i % 97)));

        wavFile = writeWav ("tone.wav", floatSource.ch, 2);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeWav (const juce::String& name, const std::vector<float>* chans, int numChannels)
    {
        auto f = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer takes over the released stream and completes the header when it is destroyed,
        // so the file is ready once this method returns. At 32 bits the WAV file holds floats,
        // which lets tests compare without loss.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), 44100.0, (unsigned int) numChannels, 32, {}, 0));
        const float* ptrs[2] = { chans[0].data(), numChannels > 1 ? chans[1].data() : nullptr };
        w->writeFromFloatArrays (ptrs, numChannels, (int) chans[0].size());
        return f;
    }

    StreamingSamplerSound::Ptr fileSound()
    {
        // Each call makes a new sound, so no case inherits ranges or open readers from another.
        // The missing state is brought up to date before anything is loaded.
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (wavFile.getFullPathName(), &pool);
        s->refreshMissingState();
        return s;
    }

    juce::File folder, wavFile;
    TestPool pool;
    Source floatSource;
};

/** The loop and crossfade cases, shared by file and monolith sources. */
const LoopSetup loopCases[] = {
    { "plain from 0", 0, false, 0, 0, 0, 4096 },
    { "plain with a sample start", 1234, false, 0, 0, 0, 3000 },
    { "loop inside the preload", 500, true, 1500, 2500, 300, 8000 },
    { "short loop beyond the preload", 3000, true, 20000, 21000, 400, 2048 },
    { "long streamed loop", 3000, true, 20000, 30000, 1000, 2048 },
    { "crossfade longer than the lead-in, in preload", 1000, true, 1200, 5000, 2000, 10000 },
    { "crossfade longer than the lead-in, streamed", 1000, true, 1200, 12000, 5000, 2048 },
    { "crossfade longer than the loop", 0, true, 5000, 5100, 500, 2048 },
    { "crossfade starting inside the preload", 700, true, 2000, 3500, 1200, 2048 },
};

} // namespace

TEST_F (StreamingSoundTest, StreamsLoopsAndCrossfadesFromAFile)
{
    for (const auto& s : loopCases)
    {
        // 512 is smaller than each preload in the table, 3001 puts the chunk borders at uneven
        // places, and 17000 is longer than the longest loop (10800 frames), so one read can wrap
        // more than once.
        for (int chunk : { 512, 3001, 17000 })
        {
            auto sound = fileSound();
            apply (*sound, s);
            sound->addStreamingLoader();

            for (int c = 0; c < 2; ++c)
            {
                // 40000 frames reach past the first wrap in each looped case: the latest loop end
                // is 30000, with a start of 3000, which is frame 27000 of the stream.
                const auto got = stream (*sound, c, 40000, chunk);
                EXPECT_EQ (firstMismatch (got, floatSource, s, c, 1.0e-5f), -1) << s.name << ", chunk " << chunk << ", channel " << c;

                const auto pre = preloadAsFloat (*sound, c);
                const int preloadCheck = std::min ((int) pre.size(), sound->getSampleLength());
                EXPECT_EQ (firstMismatch ({ pre.begin(), pre.begin() + preloadCheck }, floatSource, s, c, 1.0e-5f), -1) << s.name << " preload";
            }

            sound->removeStreamingLoader();
        }
    }
}

TEST_F (StreamingSoundTest, StreamsLoopsAndCrossfadesFromAMonolith)
{
    // The tested sample lies behind another one of 3000 frames, so a read that left out the offset
    // would deliver the wrong material.
    const int sampleOffset = 3000, sampleFrames = 60000;
    auto material = zorc::test::makeMaterial (2, sampleOffset + sampleFrames, 5);
    auto data = zorc::test::encode (material);
    auto channelFile = folder.getChildFile ("piano.ch1");
    channelFile.replaceWithData (data.getData(), data.getSize());

    juce::ValueTree map ("samplemap");

    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree v ("sample");
        v.setProperty ("FileName", "s" + juce::String (i) + ".wav", nullptr);
        v.setProperty ("SampleRate", 44100.0, nullptr);
        v.setProperty ("MonolithOffset", i == 0 ? 0 : sampleOffset, nullptr);
        v.setProperty ("MonolithLength", i == 0 ? sampleOffset : sampleFrames, nullptr);
        map.appendChild (v, nullptr);
    }

    ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { channelFile });
    info->fillMetadataInfo (map);

    Source src;
    src.sixteenBit = true;

    for (int c = 0; c < 2; ++c)
    {
        auto f = zorc::test::toFloat (material[(size_t) c]);
        src.ch[c].assign (f.begin() + sampleOffset, f.end());
    }

    // Four steps of 16-bit data, about 0.00012, leave room for rounding in the integer crossfade.
    const float tolerance = 4.0f / 32767.0f;

    for (const auto& s : loopCases)
    {
        for (int chunk : { 512, 17000 })
        {
            StreamingSamplerSound::Ptr sound = new StreamingSamplerSound (info, 0, 1);
            EXPECT_TRUE (sound->isMonolithic());
            EXPECT_EQ (sound->getFileName (true), "s1.wav");
            apply (*sound, s);
            EXPECT_EQ (sound->getSampleLength(), sampleFrames - s.sampleStart);
            EXPECT_FALSE (sound->getPreloadBuffer().isFloatingPoint());
            sound->addStreamingLoader();

            for (int c = 0; c < 2; ++c)
            {
                const auto got = stream (*sound, c, 40000, chunk);
                EXPECT_EQ (firstMismatch (got, src, s, c, tolerance), -1) << s.name << ", chunk " << chunk << ", channel " << c;

                const auto pre = preloadAsFloat (*sound, c);
                EXPECT_EQ (firstMismatch (pre, src, s, c, tolerance), -1) << s.name << " preload";
            }

            sound->removeStreamingLoader();
        }
    }
}

TEST_F (StreamingSoundTest, MonolithPreloadsAreSharedUntilOneIsWrittenTo)
{
    const int sampleFrames = 60000;
    auto channelFile = folder.getChildFile ("shared.ch1");

    // Writes the channel file and returns the data it should decode to. Inverting changes the
    // values but not their magnitude, so the file can keep its size, which the check for a
    // rewritten file relies on.
    auto writeMaterial = [&] (bool inverted)
    {
        auto material = zorc::test::makeMaterial (2, sampleFrames, 5);

        for (auto& channel : material)
            for (auto& x : channel)
                x = (int16_t) (inverted ? -x : x);

        auto data = zorc::test::encode (material);
        channelFile.replaceWithData (data.getData(), data.getSize());

        Source src;
        src.sixteenBit = true;

        for (int c = 0; c < 2; ++c)
            src.ch[c] = zorc::test::toFloat (material[(size_t) c]);

        return src;
    };

    juce::ValueTree map ("samplemap");
    juce::ValueTree v ("sample");
    v.setProperty ("FileName", "s.wav", nullptr);
    v.setProperty ("SampleRate", 44100.0, nullptr);
    v.setProperty ("MonolithOffset", 0, nullptr);
    v.setProperty ("MonolithLength", sampleFrames, nullptr);
    map.appendChild (v, nullptr);

    // each sound over a monolith of its own, as two engines open the same file
    auto load = [&] (const LoopSetup& s)
    {
        ZorcMonolithInfo::Ptr info = new ZorcMonolithInfo (juce::Array<juce::File> { channelFile });
        info->fillMetadataInfo (map);
        StreamingSamplerSound::Ptr sound = new StreamingSamplerSound (info, 0, 0);
        apply (*sound, s);
        return sound;
    };

    // Equal addresses mean that two sounds share one preload.
    auto data = [] (const StreamingSamplerSound& s) { return s.getPreloadBuffer().getReadPointer (0); };
    const float tolerance = 4.0f / 32767.0f;

    const auto src = writeMaterial (false);
    const LoopSetup plain { "plain", 700, false, 0, 0, 0, 2048 };
    auto first = load (plain);
    auto second = load (plain);

    EXPECT_EQ (data (*first), data (*second));
    EXPECT_EQ (firstMismatch (preloadAsFloat (*second, 1), src, plain, 1, tolerance), -1);
    EXPECT_EQ (first->getMemoryUsage(), second->getMemoryUsage());

    // another start or size is other data
    EXPECT_NE (data (*load ({ "", 701, false, 0, 0, 0, 2048 })), data (*first));
    // The temporary sound lives until the comparison is done, so its memory can't have been freed
    // and used again.
    EXPECT_NE (data (*load ({ "", 700, false, 0, 0, 0, 4096 })), data (*first));

    // a write goes to a copy of its own: reversing (which loads the whole sample)...
    const LoopSetup whole { "whole", 700, false, 0, 0, 0, -1 };
    // Holds the whole sample unreversed from the same start, so an in-place reverse of shared data
    // would show in it.
    auto forwards = load (whole);
    first->setReversed (true);

    EXPECT_NE (data (*first), data (*forwards));
    EXPECT_EQ (firstMismatch (preloadAsFloat (*forwards, 0), src, whole, 0, tolerance), -1);
    EXPECT_NEAR (preloadAsFloat (*first, 0)[0], src.at (0, sampleFrames - 1), tolerance);

    // (the whole sample stays after reversing back)
    first = load (plain);
    EXPECT_EQ (data (*first), data (*second));

    // ... and a loop crossfade written into the preload
    const LoopSetup looped { "looped", 700, true, 2000, 3500, 1200, 2048 };
    // These calls act on a sound that is already loaded. The fade is min (1200, 1500, 1300) = 1200
    // frames and starts at 3500 - 1200 = 2300, frame 1600 of the preload, so the last 448 of its
    // 2048 frames are changed.
    first->setLoopEnabled (true);
    first->setLoopStart (looped.loopStart);
    first->setLoopEnd (looped.loopEnd);
    first->setLoopXFade (looped.xfade);

    EXPECT_NE (data (*first), data (*second));
    EXPECT_EQ (firstMismatch (preloadAsFloat (*first, 1), src, looped, 1, tolerance), -1);
    // second must still hold the unfaded data, and without its loop first goes back to sharing it.
    EXPECT_EQ (firstMismatch (preloadAsFloat (*second, 1), src, plain, 1, tolerance), -1);

    first->setLoopEnabled (false);
    EXPECT_EQ (data (*first), data (*second));

    // a channel file written anew is read anew, even at the same size
    const auto size = channelFile.getSize();
    const auto modified = channelFile.getLastModificationTime();
    const auto other = writeMaterial (true);
    // The size stays the same and file times can be coarse, so the time is moved 10 seconds on to
    // make the rewrite visible.
    channelFile.setLastModificationTime (modified + juce::RelativeTime::seconds (10.0));
    ASSERT_EQ (channelFile.getSize(), size);
    auto fresh = load (plain);

    EXPECT_NE (data (*fresh), data (*second));
    EXPECT_EQ (firstMismatch (preloadAsFloat (*fresh, 1), other, plain, 1, tolerance), -1);
    EXPECT_EQ (firstMismatch (preloadAsFloat (*second, 1), src, plain, 1, tolerance), -1);
}

TEST_F (StreamingSoundTest, CrossfadeIsLimitedToWhatPrecedesTheLoop)
{
    struct Case { int sampleStart, loopStart, loopEnd, xfade, expectedFrames; };

    const Case cases[] = {
        { 0, 100, 4000, 500, 100 },     // fade-in would start before the file
        { 1000, 1200, 5000, 2000, 200 }, // ... before the sample start
        { 0, 5000, 5100, 500, 100 },    // longer than the loop
        { 2000, 6000, 9000, 1000, 1000 },
    };

    for (const auto& c : cases)
    {
        auto sound = fileSound();
        apply (*sound, { "", c.sampleStart, true, c.loopStart, c.loopEnd, c.xfade, 10000 });

        // The requested length is kept; the limit shows in the buffer alone.
        EXPECT_EQ (sound->getLoopCrossfade(), c.xfade);
        EXPECT_EQ (sound->getCrossfadeBuffer().getNumSamples(), c.expectedFrames) << c.loopStart;
        EXPECT_EQ (sound->getCrossfadeBuffer().getNumChannels(), 2);
    }
}

TEST_F (StreamingSoundTest, MovingTheSampleStartShortensTheCrossfade)
{
    // With 2048 the preload ends at 3048 and the loop lies beyond it, but after the move it ends
    // at 21548 and covers the loop. With 30000 the loop is inside it both times.
    for (int preload : { 2048, 30000 })
    {
        auto sound = fileSound();
        LoopSetup s { "", 1000, true, 20000, 21000, 800, preload };
        apply (*sound, s);
        EXPECT_EQ (sound->getCrossfadeBuffer().getNumSamples(), 800);

        s.sampleStart = 19500;
        // Leaves 20000 - 19500 = 500 frames before the loop, less than the 800 asked for.
        sound->setSampleStart (s.sampleStart);
        EXPECT_EQ (sound->getCrossfadeBuffer().getNumSamples(), 500);

        sound->addStreamingLoader();
        EXPECT_EQ (firstMismatch (stream (*sound, 0, 6000, 700), floatSource, s, 0, 1.0e-5f), -1) << preload;
        sound->removeStreamingLoader();
    }
}

TEST_F (StreamingSoundTest, PreloadSizes)
{
    struct Case { const char* name; int sampleEnd, preload, startMod; int frames; bool whole; };

    // The start modulation is added to the requested size: 3000 + 500 = 3500. When the sum passes
    // the sample end, as 10000 + 5000 does with 12000 frames, the whole sample is loaded and
    // marked so; a sum of exactly 12000 loads as many frames but isn't marked.
    const Case cases[] = {
        { "minimum", fileFrames, 100, 0, 2048, false },
        { "with start modulation", fileFrames, 3000, 500, 3500, false },
        { "modulation reaches past the end", 12000, 10000, 5000, 12000, true },
        { "exactly the sample", 12000, 7000, 5000, 12000, false },
        { "whole sample", fileFrames, -1, 0, fileFrames, true },
        { "nothing", fileFrames, 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        auto sound = fileSound();
        sound->setDeferPreload (true);
        sound->setSampleEnd (c.sampleEnd);
        sound->setSampleStartMod (c.startMod);
        sound->setPreloadSize (c.preload);
        sound->setDeferPreload (false);

        EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), c.frames) << c.name;
        EXPECT_EQ (sound->getPreloadFrames(), c.frames) << c.name;
        EXPECT_EQ (sound->isWholeSampleInMemory(), c.whole) << c.name;
        EXPECT_EQ (sound->getMemoryUsage(), (size_t) c.frames * 2 * 4) << c.name;
        EXPECT_EQ (sound->getSampleRate(), c.preload != 0 ? 44100.0 : -1.0) << c.name;
    }

    // a second whole-sample request keeps the buffer
    auto sound = fileSound();
    sound->loadWholeSample();
    const auto* data = sound->getPreloadBuffer().getReadPointer (0);
    sound->loadWholeSample();
    EXPECT_EQ (sound->getPreloadBuffer().getReadPointer (0), data);

    // purged and missing sounds hold nothing
    sound->setPurged (true);
    sound->setPreloadSize (4096, true);
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 0);
    EXPECT_EQ (sound->getMemoryUsage(), 0u);
    EXPECT_FALSE (sound->isPlayable());

    StreamingSamplerSound::Ptr absent = new StreamingSamplerSound (folder.getChildFile ("none.wav").getFullPathName(), &pool);
    absent->refreshMissingState();
    absent->setPreloadSize (4096);
    EXPECT_TRUE (absent->isMissing());
    EXPECT_EQ (absent->getPreloadBuffer().getNumSamples(), 0);
    EXPECT_EQ (absent->getMemoryUsage(), 0u);
}

TEST_F (StreamingSoundTest, LoopStorageAndIgnoredRangeChanges)
{
    auto sound = fileSound();
    apply (*sound, { "", 0, true, 20000, 21000, 0, 2048 });
    EXPECT_TRUE (sound->isLoopInMemory());
    EXPECT_EQ (sound->getLoopBuffer().getNumSamples(), 1000);

    // A loop of 1000 frames is kept in memory; one of 28192 - 20000 = 8192 frames is already too
    // long for that.
    sound->setLoopEnd (28192);
    EXPECT_FALSE (sound->isLoopInMemory());
    EXPECT_EQ (sound->getLoopLength(), 8192);

    // the sample end may not cut into the loop, the sample start not pass its start
    sound->setSampleEnd (28192);
    // Both ends are refused: 28192 equals the loop end and 25000 lies inside the loop.
    sound->setSampleEnd (25000);
    EXPECT_EQ (sound->getSampleEnd(), fileFrames);
    // A start equal to the loop start is refused too; one frame earlier is accepted.
    sound->setSampleStart (20000);
    EXPECT_EQ (sound->getSampleStart(), 0);
    sound->setSampleStart (19999);
    EXPECT_EQ (sound->getSampleStart(), 19999);

    // switching the loop off leaves no loop data in the preload
    auto inPreload = fileSound();
    // The preload runs past the loop end at 1500, so with the loop on it holds the fade and many
    // repeats, which have to be replaced by plain file data.
    LoopSetup s { "", 0, true, 1000, 1500, 200, 8000 };
    apply (*inPreload, s);
    inPreload->setLoopEnabled (false);
    s.loop = false;
    EXPECT_EQ (firstMismatch (preloadAsFloat (*inPreload, 0), floatSource, s, 0, 0.0f), -1);
}

TEST_F (StreamingSoundTest, StreamingLoadersKeepTheReadersOpen)
{
    auto sound = fileSound();
    apply (*sound, { "", 0, false, 0, 0, 0, 2048 });

    zorc::SampleBuffer buffer (true, 2, 1000);
    buffer.getFloatBuffer().applyGain (0.0f);

    // without a loader nothing is read
    buffer.getFloatBuffer().setSample (0, 0, 9.0f);
    // 9 is far outside the signal's range, so finding it again shows that the buffer was not
    // touched. Position 5000 lies beyond the preload and needs the file.
    sound->readStreamingData (buffer, 1000, 5000);
    EXPECT_EQ (buffer.getFloatBuffer().getSample (0, 0), 9.0f);

    sound->removeStreamingLoader();
    EXPECT_EQ (sound->getNumStreamingLoaders(), 0);

    sound->addStreamingLoader();
    sound->addStreamingLoader();
    sound->readStreamingData (buffer, 1000, 5000);
    EXPECT_EQ (buffer.getFloatBuffer().getSample (0, 0), floatSource.ch[0][5000]);
    EXPECT_TRUE (sound->getFileAccess().areReadersOpen());

    // Closing has no effect while a loader is registered: two at this call, one at the next.
    sound->closeReaders (true);
    EXPECT_TRUE (sound->getFileAccess().areReadersOpen());

    sound->removeStreamingLoader();
    sound->closeReaders (true);
    EXPECT_TRUE (sound->getFileAccess().areReadersOpen());

    sound->removeStreamingLoader();
    sound->removeStreamingLoader();
    EXPECT_EQ (sound->getNumStreamingLoaders(), 0);

    // With the last loader gone the readers do close, and the pool's handle count returns to 0.
    sound->closeReaders (true);
    EXPECT_FALSE (sound->getFileAccess().areReadersOpen());
    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);

    // reading again reopens them
    sound->addStreamingLoader();
    sound->readStreamingData (buffer, 1000, 7000);
    EXPECT_EQ (buffer.getFloatBuffer().getSample (1, 10), floatSource.ch[1][7010]);
}

TEST_F (StreamingSoundTest, ClosingWhileAnotherThreadStreams)
{
    auto sound = fileSound();
    const LoopSetup s { "", 100, true, 20000, 30000, 1000, 2048 };
    apply (*sound, s);

    std::atomic<bool> done { false };
    // Closes over and over against the reads below. The lambda uses the sound and done by
    // reference, so the thread must be joined before they go out of scope.
    std::thread closer ([&] {
        while (! done.load())
        {
            sound->closeReaders (true);
            sound->touchMappedSampleStart();
        }
    });

    sound->addStreamingLoader();
    int mismatch = -1;

    for (int round = 0; round < 20 && mismatch == -1; ++round)
        mismatch = firstMismatch (stream (*sound, 0, 35000, 4096), floatSource, s, 0, 1.0e-5f);

    // With no loader left the closer can close the readers for real. done must be set before
    // join(), or the thread would never end.
    sound->removeStreamingLoader();
    done = true;
    closer.join();

    EXPECT_EQ (mismatch, -1);
}

TEST_F (StreamingSoundTest, ReversedShortSample)
{
    std::vector<float> chans[2];

    // Channel 0 is constant and shows the fade alone; channel 1 rises and shows the order of the
    // frames.
    for (int i = 0; i < 300; ++i)
        chans[0].push_back (0.5f), chans[1].push_back ((float) i / 300.0f);

    auto f = writeWav ("short.wav", chans, 2);
    StreamingSamplerSound::Ptr sound = new StreamingSamplerSound (f.getFullPathName(), &pool);
    sound->refreshMissingState();
    sound->setPreloadSize (2048);
    sound->setReversed (true);

    EXPECT_TRUE (sound->isReversed());
    EXPECT_TRUE (sound->isWholeSampleInMemory());

    auto r = preloadAsFloat (*sound, 1);
    EXPECT_NEAR (r[0], 299.0f / 300.0f, 1.0e-6f);   // reversed, first frame unfaded
    // Frame 150 is source frame 299 - 150 = 149, faded by 1 - 150 / 300 = 0.5. The last frame
    // keeps 1 / 300 of its value.
    EXPECT_NEAR (r[150], 149.0f / 300.0f * 0.5f, 1.0e-3f);
    EXPECT_NEAR (preloadAsFloat (*sound, 0)[299], 0.5f / 300.0f, 1.0e-3f);

    // ignored while reversed
    sound->setPreloadSize (4096);
    EXPECT_TRUE (sound->isReversed());
    EXPECT_NEAR (preloadAsFloat (*sound, 1)[0], 299.0f / 300.0f, 1.0e-6f);

    sound->setReversed (false);
    EXPECT_NEAR (preloadAsFloat (*sound, 1)[1], 1.0f / 300.0f, 1.0e-6f);
}

TEST_F (StreamingSoundTest, NamesStatesAndFiles)
{
    // The placeholder at the front doesn't lead to an existing file here, so the sound counts as
    // missing but still gives its names.
    StreamingSamplerSound::Ptr relative = new StreamingSamplerSound ("{PROJECT_FOLDER}piano/C3.wav", &pool);
    relative->refreshMissingState();
    EXPECT_TRUE (relative->isMissing());
    EXPECT_EQ (relative->getFileName (false), "C3.wav");
    EXPECT_EQ (relative->getFileName (true), "{PROJECT_FOLDER}piano/C3.wav");
    EXPECT_EQ (relative->getStateText(), "Missing");
    relative->setPurged (true);
    EXPECT_EQ (relative->getStateText(), "Purged+Missing");

    auto sound = fileSound();
    EXPECT_FALSE (sound->isMissing());
    EXPECT_EQ (sound->getStateText(), "Normal");
    EXPECT_EQ (sound->getFileName (false), "tone.wav");
    EXPECT_EQ (sound->getHashCode(), wavFile.getFullPathName().hashCode64());
    EXPECT_FALSE (sound->appliesToNote (60));
    EXPECT_TRUE (sound->appliesToChannel (1));

    apply (*sound, { "", 1000, false, 0, 0, 0, 2048, 50000 });
    float peak = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 1000; i < 50000; ++i)
            peak = std::max (peak, std::abs (floatSource.ch[c][(size_t) i]));

    EXPECT_NEAR (sound->getPeakLevel(), peak, 1.0e-6f);

    const auto before = wavFile.getSize();
    juce::AudioBuffer<float> mono (1, 100);
    mono.clear();
    // A buffer whose channel count differs from the stereo file is refused, and the file keeps its
    // size.
    EXPECT_FALSE (sound->rewriteSampleFile (mono));
    EXPECT_EQ (wavFile.getSize(), before);

    juce::AudioBuffer<float> stereo (2, 100);
    stereo.clear();
    stereo.setSample (1, 3, 0.25f);
    EXPECT_TRUE (sound->rewriteSampleFile (stereo));

    std::unique_ptr<juce::AudioFormatReader> r (sound->createPreviewReader());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->lengthInSamples, 100);
    juce::AudioBuffer<float> back (2, 100);
    r->read (&back, 0, 100, 0, true, true);
    EXPECT_EQ (back.getSample (1, 3), 0.25f);
}

TEST (SampleKeyMapping, ReadsTheFiveValues)
{
    juce::ValueTree s ("sample");
    s.setProperty ("LoKey", 36, nullptr);
    s.setProperty ("HiKey", 40, nullptr);
    s.setProperty ("LoVel", 0, nullptr);
    s.setProperty ("HiVel", 127, nullptr);
    s.setProperty ("Root", 38, nullptr);

    const auto m = readSampleKeyMapping (s);
    EXPECT_EQ (m.lowKey, 36);
    EXPECT_EQ (m.highKey, 40);
    EXPECT_EQ (m.lowVelocity, 0);
    EXPECT_EQ (m.highVelocity, 127);
    EXPECT_EQ (m.rootNote, 38);

    // A tree without properties and an invalid one both give zeros; the OR is 0 only when each
    // value is.
    for (const auto& tree : { juce::ValueTree ("sample"), juce::ValueTree() })
    {
        const auto e = readSampleKeyMapping (tree);
        EXPECT_EQ (e.lowKey | e.highKey | e.lowVelocity | e.highVelocity | e.rootNote, 0);
    }

    s.setProperty ("HiKey", 300, nullptr);
    // Values are narrowed to 8 bits without clamping: 300 becomes 300 - 256 = 44.
    EXPECT_EQ (readSampleKeyMapping (s).highKey, (int8_t) 300);
}
