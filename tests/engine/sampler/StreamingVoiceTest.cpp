/*
 * Plays sampler voices against generated samples and compares the rendered frames with a reference
 * computed from the same source data, mostly for exact equality. A rig owns a voice and its
 * scratch buffer, renders in 512-frame blocks and records both output channels, while a loading
 * thread fills the voice's streaming buffers. Tests either wait for a fill between blocks, render
 * offline, pace the blocks in real time, or hold the loading thread with a job of their own to
 * make a fill late. Jobs and readers built here are shared with that thread, so they are detached,
 * or the loader is waited for, before they go out of scope. Allocation hooks count the memory
 * requests made while counting is switched on.
 */
#include "engine/sampler/StreamingSamplerVoice.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/ZorcMonolithInfo.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "tests/AllocationCounter.h"
#include "tests/PageCache.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

// Lock-free queues and the C library take memory through malloc rather than
// operator new: the counting thread's calls are counted here as well. Under a
// sanitizer, which owns malloc, its allocation hook counts them (operator new
// is then counted twice; the tests only ask for none).
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define OV_STREAMING_TEST_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define OV_STREAMING_TEST_SANITIZED 1
 #endif
#endif

#if defined (OV_STREAMING_TEST_SANITIZED)
extern "C" void __sanitizer_malloc_hook (const volatile void*, std::size_t)
{
    if (countAllocations)
        ++allocationCount;
}
#else
// These are glibc's own entry points. The replacements below forward to them, because calling
// malloc from inside the replacement would only enter it again.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

// A malloc defined in the executable takes the place of the library's for the process. free needs
// no counterpart here: the memory still comes from glibc's allocator, so glibc's free accepts it.
extern "C" void* malloc (std::size_t size)
{
    if (countAllocations)
        ++allocationCount;

    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (countAllocations)
        ++allocationCount;

    return __libc_calloc (n, size);
}

// A realloc counts as one allocation even where the block could grow or shrink in place, so a
// container that resizes on the counted path is noticed either way.
extern "C" void* realloc (void* p, std::size_t size)
{
    if (countAllocations)
        ++allocationCount;

    return __libc_realloc (p, size);
}
#endif

using namespace orva;

namespace {

constexpr double sampleRate = 48000.0;
// At 48 kHz a block lasts 512 / 48000 s, about 10.7 ms. Many preload sizes below are chosen
// relative to 512 so that the seam falls on or inside a block.
constexpr int blockSize = 512;

/** Waits (at most 20 s) until the loader's fill has run, so that a test does not depend on disk or thread timing. */
void waitForFill (SampleLoader& loader)
{
    // The steady clock keeps the limit independent of changes to the system time. Running out of
    // time is not reported here: the caller goes on, and a missing fill then shows up as wrong
    // frames.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while ((loader.isQueued() || loader.isRunning()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

/** One voice with its scratch buffer, driven like the sampler drives it. */
struct VoiceRig
{
    /** scratchFrames: the sampler's size unless a test asks for a scratch too short for a block. */
    VoiceRig (SampleThreadPool& pool, bool floatingPoint, int scratchFrames = 8 * blockSize)
        : voice (&pool), scratch (floatingPoint, 2, 0)
    {
        // The loader and the scratch buffer get the same sample format from the one constructor
        // argument; the noise and the float or 16-bit cases below rely on the two agreeing.
        voice.getLoader().setStreamingDataType (floatingPoint);
        voice.prepare (sampleRate, blockSize);
        StreamingSamplerVoice::ensureScratchSize (scratch, scratchFrames);
        // The voice is handed the address of a member, so a rig has to stay where it was built.
        // The test with many voices therefore keeps its rigs behind unique_ptr.
        voice.setScratchBuffer (&scratch);
    }

    // Starts a note at velocity 1 with the pitch wheel centred (8192). Offset and ratio are set
    // before startNote, since starting the note already requests the first fill. A rig can be
    // started again after its voice has stopped; the recorded output is kept unless the test
    // clears it.
    void start (StreamingSamplerSound* sound, double ratio, int startOffset = 0)
    {
        voice.setStartOffset (startOffset);
        voice.setPlaybackRatio (ratio);
        voice.startNote (60, 1.0f, sound, 8192);
    }

    /** Renders one block and appends it to the recorded output. */
    void renderBlock()
    {
        if (dirtyScratch)
            fillScratchWithNoise();

        // The value 0.25 makes a difference between writing and adding visible: a frame that is
        // skipped, or added onto the old content, comes out offset from the run that began in
        // silence.
        if (dirtyBlock)
            for (int c = 0; c < block.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, blockSize);
        else
            block.clear();

        // The advance is counted in source frames: at ratio 2.0 a block of 512 output frames moves
        // 1024 frames through the sample.
        voice.setBlockAdvance (blockSize * voice.getRatio());
        voice.renderNextBlock (block, 0, blockSize);
        // The whole block is recorded even if the voice stops inside it, so the recording grows in
        // steps of 512 and its tail shows what the voice left after the end.
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
    }

    /** Renders until the voice stops (or maxBlocks), waiting for every fill. */
    void playToEnd (int maxBlocks)
    {
        // The block limit ends the loop for a voice that never stops, such as a looping one;
        // callers that expect an end check isPlaying() afterwards.
        for (int b = 0; b < maxBlocks && voice.isPlaying(); ++b)
        {
            renderBlock();
            waitForFill (voice.getLoader());
        }
    }

    /** What other voices leave in the shared scratch: a block must define every frame it reads there. */
    void fillScratchWithNoise()
    {
        for (int c = 0; c < scratch.getNumChannels(); ++c)
        {
            auto* p = scratch.getWritePointer (c, 0);

            for (int i = 0; i < scratch.getNumSamples(); ++i)
            {
                // Neighbouring frames get different values, so reading the wrong stale frame shows
                // as well as reading any stale frame. The float values start at 1000, far outside
                // the range of audio; the 16-bit values run from 12345 down to 11569 and repeat
                // after 777 frames.
                if (scratch.isFloatingPoint())
                    static_cast<float*> (p)[i] = 1000.0f + (float) i;
                else
                    static_cast<int16_t*> (p)[i] = (int16_t) (12345 - i % 777);
            }
        }
    }

    bool dirtyScratch = false;
    bool dirtyBlock = false; ///< render into what the last block left, not into silence
    StreamingSamplerVoice voice;
    zorc::SampleBuffer scratch;
    juce::AudioBuffer<float> block { 2, blockSize };
    // Everything rendered since the rig was built or the vectors were cleared, one entry per
    // output frame. A mono sample is recorded in both.
    std::vector<float> left, right;
};

/** Linear interpolation of the source at a constant ratio, in the voice's precision. */
std::vector<float> interpolateReference (const std::vector<float>& x, double ratio, int startOffset, int numFrames)
{
    std::vector<float> out;

    for (int j = 0; j < numFrames; ++j)
    {
        // The position is computed afresh from j, so no rounding error builds up. With ratio 0.75,
        // offset 1000 and j = 5 it is 1003.75, which gives k = 1003 and a = 0.75, hence 0.25 *
        // x[1003] + 0.75 * x[1004].
        const double p = startOffset + j * ratio; // exact for the ratios tested
        const int k = (int) p;

        // Each output frame needs the source frame after it too, so the reference ends before the
        // last source frame: 60000 frames at ratio 1 give 59999 output frames.
        if (k + 1 >= (int) x.size())
            break;

        // The fraction is narrowed to float before the blend. The tests compare with ==, so the
        // order and precision of this arithmetic must match the voice's; a form that is merely
        // equal on paper can differ in the last bit.
        const float a = (float) (p - k);
        out.push_back ((1.0f - a) * x[(size_t) k] + a * x[(size_t) k + 1]);
    }

    return out;
}

// Compares over the length of the expected data. Frames missing from actual count as mismatches,
// while extra frames at its end are ignored, so a test that cares about the tail checks it
// separately. firstMismatch is -1 when everything agrees.
int countMismatches (const std::vector<float>& actual, const std::vector<float>& expected, int& firstMismatch)
{
    int n = 0;
    firstMismatch = -1;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (i >= actual.size() || actual[i] != expected[i])
        {
            if (firstMismatch < 0)
                firstMismatch = (int) i;

            ++n;
        }
    }

    return n;
}

// Gives each test its own temporary folder and loading pool. The pool is declared last and so is
// destroyed first, while the monolith info and the sample set still exist.
struct StreamingVoiceTest : public ::testing::Test
{
    void SetUp() override
    {
        folder = juce::File::createTempFile ("streaming");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Replaces the current set and info. A test that needs two sets copies both members before
    // writing the second; the info is reference counted, so the copy keeps the first one alive.
    void writeSet (const samplesets::SampleSetSpec& spec)
    {
        set = samplesets::writeSampleSet (spec, folder);
        info = new ZorcMonolithInfo (set.monolithFiles);
        info->fillMetadataInfo (set.sampleMap);
    }

    // Builds the sound from whatever info currently points to, so tests that switch between mono
    // and stereo assign info first. A negative preload size holds the whole sample in memory,
    // which leaves nothing to stream.
    StreamingSamplerSound::Ptr makeSound (int index, int preloadSize)
    {
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (info, 0, index);
        s->setPreloadSize (preloadSize, true);
        return s;
    }

    static samplesets::SampleSetSpec simpleSet (int numSamples, int length, int channels)
    {
        samplesets::SampleSetSpec spec;
        spec.id = "Stream/Test";
        spec.channelsPerMic = channels;

        for (int i = 0; i < numSamples; ++i)
        {
            samplesets::SampleSpec s;
            // Roots run from 30 to 99 and repeat after 70 samples, which keeps them valid MIDI
            // notes for large sets.
            s.root = s.loKey = s.hiKey = 30 + (i % 70);
            // Lengths differ so that many voices do not end in the same block: sample 0 has the
            // full length, sample 6 is 678 frames shorter, and sample 7 has the full length again.
            s.length = length - (i % 7) * 113;
            // Each sample gets its own seed, so a voice playing another sample's frames does not
            // match its reference.
            s.seed = (unsigned) i + 1;
            spec.samples.push_back (s);
        }

        return spec;
    }

    juce::File folder;
    samplesets::WrittenSampleSet set;
    ZorcMonolithInfo::Ptr info;
    SampleThreadPool pool;
};

} // namespace

//==============================================================================
TEST_F (StreamingVoiceTest, SetWriterStoresTheReferenceFramesInTheMonolith)
{
    // Roots 21, 24, ... 108 in steps of 3 are 30 keys; with two velocity layers that makes the 60
    // samples expected below.
    auto spec = samplesets::makePianoSet ("Piano/Set", 21, 108, 3, 2, 2000, sampleRate, { "Close", "Room" });
    writeSet (spec);

    EXPECT_EQ (set.monolithFiles.size(), 2);
    EXPECT_EQ (set.monolithFiles[0].getFileName(), "Piano_Set.ch1");
    EXPECT_EQ (set.sampleMap["MicPositions"].toString(), "Close;Room;");
    EXPECT_EQ ((int) set.sampleMap["SaveMode"], 2);
    ASSERT_EQ (set.sampleMap.getNumChildren(), 30 * 2);

    // neighbouring samples cover the keyboard without gaps or overlaps, per layer
    for (int i = 0; i + 2 < set.sampleMap.getNumChildren(); i += 2)
        EXPECT_EQ ((int) set.sampleMap.getChild (i)["HiKey"] + 1, (int) set.sampleMap.getChild (i + 2)["LoKey"]);

    // The outer samples stretch to the ends of the MIDI range although the roots stop at 21 and
    // 108. Samples are stored layer by layer within a key, so index 0 is the lowest key's soft
    // layer and index 59 the highest key's loud one.
    EXPECT_EQ ((int) set.sampleMap.getChild (0)["LoKey"], 0);
    EXPECT_EQ ((int) set.sampleMap.getChild (59)["HiKey"], 127);
    EXPECT_EQ ((int) set.sampleMap.getChild (0)["HiVel"], 63);
    EXPECT_EQ ((int) set.sampleMap.getChild (1)["LoVel"], 64);
    // A sample has one child per mic position.
    EXPECT_EQ (set.sampleMap.getChild (5).getNumChildren(), 2);

    for (int mic = 0; mic < 2; ++mic)
    {
        for (int s : { 0, 17, 59 })
        {
            std::unique_ptr<zorc::ZorcSubSectionReader> reader (info->createZorcSubsectionReader (s, mic));
            ASSERT_NE (reader, nullptr);
            zorc::SampleBuffer b (false, 2, 2000);
            ASSERT_TRUE (reader->readIntoSampleBuffer (b, 0, 0, 2000));
            // The comparison below reads raw 16-bit values straight from the buffer, so the shifts
            // have to be flattened before the pointer is used.
            b.flattenShifts();
            const auto* d = static_cast<const int16_t*> (b.getReadPointer (0));
            EXPECT_TRUE (std::equal (d, d + 2000, set.get (s, mic).channels[0].begin())) << s << " " << mic;
        }
    }

    // The two mic positions must hold different audio; otherwise the loop above would also pass if
    // both readers opened the same monolith.
    EXPECT_NE (set.get (3, 0).channels[0], set.get (3, 1).channels[0]);
}

//==============================================================================
struct PlaybackCase
{
    // Source frames per output frame: 2.0 plays an octave up and uses up the sample twice as fast.
    double ratio;
    // Frames held in memory before streaming takes over; -1 keeps the whole sample.
    int preloadSize;
    // First source frame played, inside the preload in the cases here.
    int startOffset;
    int channels;
};

TEST_F (StreamingVoiceTest, PlaybackEqualsTheSourceAcrossPreloadSeamAndRefills)
{
    constexpr int length = 60000; // about fourteen refills of 4096 frames at ratio 1

    // A preload of 4096 is eight blocks at ratio 1, so the seam meets a block boundary; 3000 is
    // five blocks and 440 frames. At ratio 2 a preload of 2500 lasts 1250 output frames, and at
    // 0.5 one of 4096 lasts 8192.
    const PlaybackCase cases[] = {
        { 1.0, 4096, 0, 1 },    // seam on a block boundary
        { 1.0, 3000, 0, 1 },    // seam inside a block
        { 1.0, 3000, 1000, 1 }, // start offset
        { 1.0, 2500, 0, 2 },    // stereo
        { 0.5, 4096, 0, 1 },
        { 0.5, 2999, 0, 2 },
        { 2.0, 2500, 0, 1 },
        { 2.0, 4096, 0, 2 },
        { 1.0, -1, 0, 1 },      // whole sample in memory
        { 2.0, -1, 0, 2 },
        { 0.5, -1, 0, 1 },
        { 0.75, -1, 1000, 2 },
    };

    writeSet (simpleSet (1, length, 1));
    auto monoInfo = info;
    auto monoSet = set;
    // The second set needs an id of its own, since the monolith's file name is built from the id
    // and both sets stay in use in the same folder.
    writeSet ([&] { auto s = simpleSet (1, length, 2); s.id = "Stereo"; return s; }());
    auto stereoInfo = info;
    auto stereoSet = set;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ratio) + " preload " + juce::String (c.preloadSize) + " offset "
                      + juce::String (c.startOffset) + " channels " + juce::String (c.channels));

        info = c.channels == 1 ? monoInfo : stereoInfo;
        const auto& ref = (c.channels == 1 ? monoSet : stereoSet).get (0);
        auto sound = makeSound (0, c.preloadSize);
        ASSERT_EQ (sound->getSampleLength(), length);
        EXPECT_EQ (sound->isWholeSampleInMemory(), c.preloadSize < 0);

        VoiceRig rig (pool, false);
        rig.dirtyScratch = true;
        rig.start (sound.get(), c.ratio, c.startOffset);
        ASSERT_TRUE (rig.voice.isPlaying());
        rig.playToEnd (1000);
        EXPECT_FALSE (rig.voice.isPlaying());

        // For the case with ratio 0.75 and offset 1000 this is 59000 / 0.75, cut to 78666 frames.
        // The recording ends on a block boundary, so its size is only compared to within one
        // block.
        const int expectedFrames = (int) ((length - c.startOffset) / c.ratio);
        EXPECT_NEAR ((double) rig.left.size(), (double) expectedFrames, blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            // For a mono sample jmin picks channel 0 for both outputs, so left and right are each
            // compared with the one source channel.
            const auto expected = interpolateReference (ref.toFloat (juce::jmin (ch, c.channels - 1)), c.ratio, c.startOffset, expectedFrames);
            // Guards the comparison itself: an empty or short reference would match anything. Only
            // the last few frames may be missing, for want of a following source frame; at ratio
            // 0.5 it has 119998 of 120000.
            ASSERT_GT (expected.size(), (size_t) expectedFrames - 4);
            int first = 0;
            const auto& played = ch == 0 ? rig.left : rig.right;
            EXPECT_EQ (countMismatches (played, expected, first), 0) << "channel " << ch << " first mismatch " << first;

            // from the first position past the last frame on the block plays silence, not what the scratch held
            const auto silentFrom = (size_t) std::ceil ((length - c.startOffset) / c.ratio);
            // At ratio 1 the reference covers frames up to 59998 and the silence begins at 60000.
            // Frame 59999 lies on the last source frame, which has no successor to blend with, and
            // is left to neither check.
            int numLoud = 0;

            for (size_t i = silentFrom; i < played.size(); ++i)
                numLoud += played[i] != 0.0f ? 1 : 0;

            EXPECT_EQ (numLoud, 0) << "channel " << ch;
        }

        // A voice that reaches its end by itself must give back its streaming count without a call
        // to resetVoice.
        EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
    }
}

TEST_F (StreamingVoiceTest, ABlockWritesEveryFrameOfItsRangeAsIntoSilence)
{
    // The sampler voice renders into a buffer that still holds its last block:
    // the frames it cannot read (past the sample's end, or past a scratch too
    // short for the block) must come out silent there as well.
    constexpr int length = 9000;

    const PlaybackCase cases[] = {
        { 1.0, 4096, 0, 1 },
        { 1.0, 3000, 0, 2 },
        { 0.5, 2999, 0, 1 },
        { 2.0, 2500, 0, 2 },
        { 0.75, -1, 1000, 1 },
        { 1.0, -1, 0, 2 },
    };

    writeSet (simpleSet (1, length, 1));
    auto monoInfo = info;
    writeSet ([&] { auto s = simpleSet (1, length, 2); s.id = "Stereo"; return s; }());
    auto stereoInfo = info;

    // A third of a block is 170 frames. Even at ratio 0.5 a block needs more than 256 source
    // frames, so with the short scratch part of each block cannot be read.
    for (const int scratchFrames : { 8 * blockSize, blockSize / 3 })
    for (const bool floatingPoint : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.ratio) + " preload " + juce::String (c.preloadSize) + " channels "
                          + juce::String (c.channels) + (floatingPoint ? " float" : " 16-bit")
                          + " scratch " + juce::String (scratchFrames));

            info = c.channels == 1 ? monoInfo : stereoInfo;
            std::vector<float> played[2][2];

            // The same note is rendered twice, first into silence and then into blocks filled with
            // 0.25. The flag doubles as the index into played, with false as 0.
            for (const bool dirty : { false, true })
            {
                auto sound = makeSound (0, c.preloadSize);
                VoiceRig rig (pool, floatingPoint, scratchFrames);
                rig.dirtyBlock = dirty;
                rig.start (sound.get(), c.ratio, c.startOffset);
                rig.playToEnd (1000);
                ASSERT_FALSE (rig.voice.isPlaying());

                played[dirty][0] = rig.left;
                played[dirty][1] = rig.right;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (played[1][ch].size(), played[0][ch].size());
                int first = 0;
                // The two runs are compared with each other rather than with the source. This
                // holds for the short scratch too, where the output is not a complete rendering of
                // the sample.
                EXPECT_EQ (countMismatches (played[1][ch], played[0][ch], first), 0) << "channel " << ch << " first mismatch " << first;
            }
        }
    }
}

TEST_F (StreamingVoiceTest, OneVoiceAlternatingMonoAndStereoSamplesPlaysEachWithItsOwnChannels)
{
    constexpr int length = 20000, preloadSize = 2500; // several refills, seams inside blocks

    writeSet (simpleSet (1, length, 1));
    auto monoInfo = info;
    auto monoSet = set;
    writeSet ([&] { auto s = simpleSet (1, length, 2); s.id = "Stereo"; return s; }());
    auto stereoInfo = info;
    auto stereoSet = set;

    info = monoInfo;
    auto mono = makeSound (0, preloadSize);
    info = stereoInfo;
    auto stereo = makeSound (0, preloadSize);

    for (double ratio : { 1.0, 2.0 })
    {
        // one voice keeps its streaming buffers from one note to the next
        VoiceRig rig (pool, false);
        // Offline, a fill runs inside its request, so the notes can follow each other without any
        // dependence on the loading thread.
        rig.voice.getLoader().setRenderOffline (true);

        // Mono, stereo, mono, stereo: the voice changes channel count in both directions, and a
        // second channel left in its buffers by a stereo note must not reach the mono note after
        // it.
        for (int note = 0; note < 4; ++note)
        {
            const bool isStereo = (note % 2) == 1;
            SCOPED_TRACE (juce::String (ratio) + (isStereo ? " stereo" : " mono") + " note " + juce::String (note));

            rig.left.clear();
            rig.right.clear();
            rig.start ((isStereo ? stereo : mono).get(), ratio);
            rig.playToEnd (1000);
            ASSERT_FALSE (rig.voice.isPlaying());

            const auto& ref = (isStereo ? stereoSet : monoSet).get (0);
            const int expectedFrames = (int) (length / ratio);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto expected = interpolateReference (ref.toFloat (isStereo ? ch : 0), ratio, 0, expectedFrames);
                int first = 0;
                EXPECT_EQ (countMismatches (ch == 0 ? rig.left : rig.right, expected, first), 0) << "channel " << ch << " first mismatch " << first;
            }
        }
    }
}

TEST_F (StreamingVoiceTest, BuffersHoldAtLeastEightBlocksAndOfflineRenderingNeverWaits)
{
    struct Case { int chunk, block, expected; };

    // The buffer is the larger of the chunk size and eight blocks: 8 * 1024 = 8192 exceeds a chunk
    // of 4096, 8 * 512 = 4096 stays below 16384, and in the last case the two are equal.
    for (auto c : { Case { 4096, 1024, 8192 }, Case { 16384, 512, 16384 }, Case { 4096, 512, 4096 } })
    {
        StreamingSamplerVoice voice (&pool);
        voice.setChunkSize (c.chunk);
        voice.prepare (sampleRate, c.block);
        EXPECT_EQ (voice.getLoader().getBufferFrames(), c.expected) << c.chunk << " " << c.block;
        EXPECT_EQ (voice.getLoader().getBufferMemory(), c.expected * 4);
    }

    // offline: every fill runs inside the request, so rendering without any waiting is exact
    constexpr int length = 30000;
    writeSet (simpleSet (1, length, 1));
    auto sound = makeSound (0, 1500);

    VoiceRig rig (pool, false);
    rig.voice.getLoader().setRenderOffline (true);
    rig.start (sound.get(), 1.0);

    // Unlike playToEnd, this loop has no wait between blocks, so a fill left to the loading thread
    // could arrive late and break the exact match.
    for (int b = 0; b < 100 && rig.voice.isPlaying(); ++b)
        rig.renderBlock();

    EXPECT_FALSE (rig.voice.isPlaying());
    int first = 0;
    EXPECT_EQ (countMismatches (rig.left, interpolateReference (set.get (0).toFloat(), 1.0, 0, length), first), 0) << first;
    EXPECT_EQ (sound->getNumStreamingLoaders(), 0);

    // The same voice starts again after reaching its end. Three blocks are 1536 frames, just past
    // the preload of 1500, so the note has moved on to streamed data by the time the disk load is
    // read.
    rig.start (sound.get(), 1.0);
    rig.renderBlock();
    rig.renderBlock();
    rig.renderBlock();
    EXPECT_GT (rig.voice.getLoader().getDiskLoad(), 0.0f);
    EXPECT_EQ (rig.voice.getLoader().getDiskLoad(), 0.0f); // read and reset
}

TEST_F (StreamingVoiceTest, LoopWithCrossfadeIsContinuousAndEqualsTheReference)
{
    constexpr int length = 40000, loopStart = 9000, loopEnd = 21000, xfade = 2000;

    auto spec = simpleSet (1, length, 1);
    writeSet (spec);
    const auto src = set.get (0).toFloat();

    for (int preload : { 2000, -1 })
    {
        SCOPED_TRACE (preload);
        StreamingSamplerSound::Ptr sound = new StreamingSamplerSound (info, 0, 0);
        sound->setLoopEnabled (true);
        sound->setLoopStart (loopStart);
        sound->setLoopEnd (loopEnd);
        sound->setLoopXFade (xfade);
        sound->setPreloadSize (preload, true);
        ASSERT_EQ (sound->getLoopLength(), loopEnd - loopStart);

        // the crossfade: fade-in of the frames before the loop start plus fade-out of the loop end
        const auto& cfBuffer = sound->getCrossfadeBuffer();
        ASSERT_EQ (cfBuffer.getNumSamples(), xfade);
        // convertToFloat is given two destinations; the mono crossfade is read from the first, and
        // the second merely provides room.
        std::vector<float> cf ((size_t) xfade), cfRight ((size_t) xfade);
        float* dest[2] = { cf.data(), cfRight.data() };

        if (cfBuffer.isFloatingPoint())
            std::copy_n (static_cast<const float*> (cfBuffer.getReadPointer (0)), xfade, cf.begin());
        else
            cfBuffer.convertToFloat (dest, 2, 0, xfade);

        for (int i = 0; i < xfade; i += 97)
        {
            // At i = 970 the gain is 0.485, so the expected value is 0.485 * src[7970] + 0.515 *
            // src[19970]: the same distance into the 2000 frames before the loop start and before
            // the loop end.
            const float g = (float) i / xfade;
            EXPECT_NEAR (cf[(size_t) i], g * src[(size_t) (loopStart - xfade + i)] + (1.0f - g) * src[(size_t) (loopEnd - xfade + i)], 3.0e-3f) << i;
        }

        // three and a half loop passes
        const int numFrames = loopEnd + 3 * (loopEnd - loopStart) + 5000;
        // The reference takes the crossfade from the sound's own buffer, already checked within a
        // tolerance above, so that the playback can be compared exactly.
        std::vector<float> expected;

        for (int j = 0; j < numFrames; ++j)
        {
            // Output frame 21000 wraps to source frame 9000, and frame 45500 is 24500 past the
            // loop end, which leaves 500 after two full passes and gives 9500.
            const int q = j < loopEnd ? j : loopStart + (j - loopEnd) % (loopEnd - loopStart);
            // From source frame 19000 on the crossfade replaces the sample, in the first pass too.
            // Its last frame, cf[1999], is almost entirely src[8999], so the jump back to
            // src[9000] carries on smoothly.
            expected.push_back (q >= loopEnd - xfade ? cf[(size_t) (q - (loopEnd - xfade))] : src[(size_t) q]);
        }

        VoiceRig rig (pool, false);
        rig.start (sound.get(), 1.0);
        // 62000 frames are 121 whole blocks and a rest; the extra block makes the recording at
        // least as long as the reference.
        rig.playToEnd (numFrames / blockSize + 1);
        // A looping voice does not end by itself, so it still plays here and is stopped by
        // resetVoice further down, which must also give back its streaming count.
        EXPECT_TRUE (rig.voice.isPlaying());

        int first = 0;
        EXPECT_EQ (countMismatches (rig.left, expected, first), 0) << "first mismatch " << first;

        float largestStep = 0.0f;

        for (size_t i = 1; i < expected.size(); ++i)
            largestStep = juce::jmax (largestStep, std::abs (rig.left[i] - rig.left[i - 1]));

        EXPECT_LT (largestStep, 0.1f); // no click at the loop seams

        rig.voice.resetVoice();
        EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
    }
}

//==============================================================================
TEST_F (StreamingVoiceTest, HundredTwentyEightVoicesInOneBlockStreamWithoutDropoutsOrAllocations)
{
    constexpr int numVoices = 128, length = 30000, preloadSize = 1000; // seams inside blocks

    writeSet (simpleSet (numVoices, length, 1));

    std::vector<StreamingSamplerSound::Ptr> sounds;
    std::vector<std::unique_ptr<VoiceRig>> rigs;

    for (int i = 0; i < numVoices; ++i)
    {
        sounds.push_back (makeSound (i, preloadSize));
        rigs.push_back (std::make_unique<VoiceRig> (pool, false));
        // Room for the recording is reserved up front, because renderBlock appends to these
        // vectors while allocations are counted. At most 60 blocks are rendered, 30720 frames,
        // which fits in the 31024 reserved.
        rigs.back()->left.reserve (length + 2 * blockSize);
        rigs.back()->right.reserve (length + 2 * blockSize);
    }

    // 58 whole blocks, one for the rest of the sample and one spare, so the longest voices can
    // finish within the loop.
    const int numBlocks = length / blockSize + 2;
   #if defined (OV_SANITIZE_ADDRESS)
    // The address sanitizer slows the loading thread as much as the voices: blocks come at a third of the speed.
    constexpr double pace = 3.0;
   #else
    constexpr double pace = 1.0;
   #endif
    const auto blockDuration = std::chrono::microseconds ((int) (pace * 1.0e6 * blockSize / sampleRate));
    int allocations = 0;
    float largestDiskLoad = 0.0f;

    // a new audio thread that has never queued a fill: its very first notes must not allocate
    std::thread audio ([&]
                       {
                           auto next = std::chrono::steady_clock::now();
                           // Counting starts before the first note and is read at the end of the
                           // loop, so starting the notes, requesting fills, rendering and reading
                           // the disk load are all covered.
                           ScopedAllocationCounter counter;

                           // All voices start together, which queues their first fills at once.
                           // The preload of 1000 frames ends inside the second block, so at normal
                           // pace those fills are needed about 10.7 ms after the first block
                           // begins.
                           for (int i = 0; i < numVoices; ++i)
                               rigs[(size_t) i]->start (sounds[(size_t) i].get(), 1.0);

                           for (int b = 0; b < numBlocks; ++b)
                           {
                               for (auto& r : rigs)
                               {
                                   if (r->voice.isPlaying())
                                   {
                                       r->renderBlock();
                                       largestDiskLoad = juce::jmax (largestDiskLoad, r->voice.getLoader().getDiskLoad());
                                   }
                               }

                               // real-time pacing: one 512-frame block every 10.7 ms (times the sanitizer's pace)
                               next += blockDuration;
                               // Sleeping until an absolute time keeps the average pace: time
                               // spent rendering shortens the sleep instead of delaying later
                               // blocks.
                               std::this_thread::sleep_until (next);
                           }

                           // Written by the audio thread and read after join(), which orders the
                           // two accesses, so a plain int is enough. The same goes for
                           // largestDiskLoad.
                           allocations = counter.get();
                       });

    audio.join();

    EXPECT_EQ (allocations, 0);

   #if defined (OV_SANITIZE_THREAD)
    // The sanitizer slows the loading thread far below real time, so late buffers
    // are expected there; the run still checks the hand-over for races.
    for (auto& s : sounds)
        EXPECT_EQ (s->getNumStreamingLoaders(), 0);

    GTEST_SKIP() << "no real-time timing under the thread sanitizer";
   #endif

    int voicesWithDropouts = 0;

    for (int i = 0; i < numVoices; ++i)
    {
        const auto& ref = set.get (i);
        // Samples differ in length, so each voice is compared over its own frame count.
        const auto expected = interpolateReference (ref.toFloat(), 1.0, 0, ref.getNumFrames());
        int first = 0;

        if (countMismatches (rigs[(size_t) i]->left, expected, first) != 0)
        {
            ++voicesWithDropouts;
            ADD_FAILURE() << "voice " << i << " differs from frame " << first;
        }

        EXPECT_FALSE (rigs[(size_t) i]->voice.isPlaying());
    }

    EXPECT_EQ (voicesWithDropouts, 0);
    std::cout << "[ INFO     ] largest disk load " << largestDiskLoad << std::endl;

    for (auto& s : sounds)
        EXPECT_EQ (s->getNumStreamingLoaders(), 0);
}

//==============================================================================
TEST_F (StreamingVoiceTest, StreamingLoaderCountIsGivenBackOnlyOnce)
{
    writeSet (simpleSet (1, 50000, 1));
    auto sound = makeSound (0, 2048);

    VoiceRig a (pool, false), b (pool, false), whole (pool, false);

    // b streams the sound and is counted by its first fill
    b.start (sound.get(), 1.0);
    waitForFill (b.voice.getLoader());
    EXPECT_TRUE (b.voice.getLoader().isCountedAsStreaming());
    EXPECT_EQ (sound->getNumStreamingLoaders(), 1);

    // a is released before its first fill ran (the loading thread is held up meanwhile):
    // it was never counted, so it gives nothing back
    struct BlockingJob : public SampleThreadPool::Job
    {
        BlockingJob() : Job ("Blocking") {}
        // The wait is limited to 20 s, so a test that fails before the release does not leave the
        // loading thread blocked for good.
        JobStatus runJob() override { started.signal(); release.wait (20000); return Finished; }
        juce::WaitableEvent started, release;
    } blocker;

    pool.addJob (&blocker);
    // Waiting for the start matters: only once this job occupies the loading thread is it certain
    // that a fill queued next cannot run before the reset.
    ASSERT_TRUE (blocker.started.wait (20000));
    a.start (sound.get(), 1.0);
    a.voice.resetVoice();
    blocker.release.signal();
    // Gives the released loading thread time to come past the fill queued for a, so that a count
    // wrongly added for the stopped voice would show in the checks below.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (a.voice.getLoader().isCountedAsStreaming());
    EXPECT_EQ (sound->getNumStreamingLoaders(), 1);

    // a loader on a sound held wholly in memory never streams and never counts
    auto inMemory = makeSound (0, -1);
    inMemory->addStreamingLoader(); // stands for another voice streaming it
    whole.start (inMemory.get(), 1.0);
    whole.playToEnd (3);
    whole.voice.resetVoice();
    EXPECT_EQ (inMemory->getNumStreamingLoaders(), 1);
    inMemory->removeStreamingLoader();

    // resetting twice gives the count back once
    b.playToEnd (4);
    b.voice.resetVoice();
    b.voice.resetVoice();
    EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
}

//==============================================================================
namespace {

/** Holds the loading thread until released, so that the fills queued behind it are late. */
struct HeldLoadingThread : public SampleThreadPool::Job
{
    // Tests wait for started before queueing anything that should be late, and signal release to
    // let the thread go on. The job belongs to the test, which detaches it from the pool before it
    // goes out of scope.
    HeldLoadingThread() : Job ("Held") {}
    JobStatus runJob() override { started.signal(); release.wait (20000); return Finished; }
    juce::WaitableEvent started, release;
};

struct LateBufferCase
{
    double ratio;
    int preloadSize;
    int channels;
    bool afterRefill; // late on the second streaming chunk rather than the first
};

} // namespace

TEST_F (StreamingVoiceTest, ALateBufferFadesItsVoiceToSilenceWithinOneBlockAndIsCounted)
{
    constexpr int length = 60000;

    const LateBufferCase cases[] = {
        { 1.0, 3000, 1, false }, // seam inside a block
        { 1.0, 3072, 2, false }, // seam on a block boundary
        { 2.0, 2500, 2, false },
        { 0.5, 2999, 1, false },
        { 1.0, 3000, 1, true },
        { 2.0, 2500, 2, true },
    };

    writeSet (simpleSet (1, length, 1));
    auto monoInfo = info;
    auto monoSet = set;
    writeSet ([&] { auto s = simpleSet (1, length, 2); s.id = "Stereo"; return s; }());
    auto stereoInfo = info;
    auto stereoSet = set;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ratio) + " preload " + juce::String (c.preloadSize) + " channels "
                      + juce::String (c.channels) + (c.afterRefill ? " after a refill" : ""));

        info = c.channels == 1 ? monoInfo : stereoInfo;
        const auto& ref = (c.channels == 1 ? monoSet : stereoSet).get (0);
        auto sound = makeSound (0, c.preloadSize);
        // Counts belong to the pool, which is shared by the cases, so they are cleared for each
        // one to make the expected value exactly 1.
        pool.resetStreamingCounts();

        VoiceRig rig (pool, false);
        rig.dirtyScratch = true;
        rig.dirtyBlock = true;
        const int chunk = rig.voice.getLoader().getBufferFrames();
        HeldLoadingThread held;

        // Here the first chunk is filled before the thread is held, so the voice plays through the
        // preload and that chunk and finds the second one missing.
        if (c.afterRefill)
        {
            rig.start (sound.get(), c.ratio);
            waitForFill (rig.voice.getLoader());
        }

        pool.addJob (&held);
        ASSERT_TRUE (held.started.wait (20000));

        if (! c.afterRefill)
            rig.start (sound.get(), c.ratio);

        // the last source frame the voice holds while the loader is held
        const int end = sound->getPreloadBuffer().getNumSamples() + (c.afterRefill ? chunk : 0);
        // Index of the first block that needs a source frame which has not been loaded; -1 until
        // the loop below finds it.
        int lateBlock = -1;

        for (int b = 0; b < 200 && rig.voice.isPlaying(); ++b)
        {
            const double p0 = b * blockSize * c.ratio;

            // The + 1 stands for the following frame used in interpolation. With ratio 1 and a
            // preload of 3000, block 4 gives 2561 and block 5 gives 3073, so block 5 is late. With
            // 3072 it is block 5 as well: its last output frame, 3071, needs source frame 3072.
            if (lateBlock < 0 && (int) (p0 + blockSize * c.ratio) + 1 >= end)
                lateBlock = b;

            rig.renderBlock();
        }

        ASSERT_GE (lateBlock, 0);
        EXPECT_FALSE (rig.voice.isPlaying());
        EXPECT_EQ ((int) rig.left.size(), (lateBlock + 1) * blockSize) << "the voice stops with the late block";
        EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 1);

        // after the voice stops, its blocks are silent
        rig.renderBlock();

        // the readable frames of the late block, and the fade over them to a last frame of silence
        const int first = lateBlock * blockSize;
        // Counts the output frames of the late block whose two source frames are both loaded: 439
        // for a preload of 3000 at ratio 1, and 511 for 3072.
        int readable = 0;

        while (readable < blockSize && (int) ((first + readable) * c.ratio) + 1 < end)
            ++readable;

        ASSERT_GT (readable, 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = interpolateReference (ref.toFloat (juce::jmin (ch, c.channels - 1)), c.ratio, 0, first + readable);
            const auto& played = ch == 0 ? rig.left : rig.right;
            int mismatches = 0, loud = 0, firstMismatch = -1;

            for (int i = 0; i < (int) played.size(); ++i)
            {
                // Silence is expected unless a case below applies. Over the readable frames the
                // gain falls in a straight line: with 439 of them it starts at 438/439 and is
                // exactly 0 on the last, so the unreadable frames follow without a step.
                float want = 0.0f;

                if (i < first)
                    want = expected[(size_t) i];
                else if (i < first + readable)
                    want = expected[(size_t) i] * ((float) (first + readable - 1 - i) / (float) readable);

                if (played[(size_t) i] != want && mismatches++ == 0)
                    firstMismatch = i;

                // Counted from the last readable frame, where the fade has arrived at 0, through
                // the extra block rendered after the voice stopped.
                loud += i >= first + readable - 1 && played[(size_t) i] != 0.0f ? 1 : 0;
            }

            EXPECT_EQ (mismatches, 0) << "channel " << ch << " first mismatch " << firstMismatch;
            EXPECT_EQ (loud, 0) << "channel " << ch;
        }

        // the fill that came too late finds its voice gone and counts nothing
        held.release.signal();
        // The held job and the rig are locals of this pass. The job is detached and the loader
        // left idle before they are destroyed, so the loading thread no longer works with either.
        pool.detachJob (held);
        EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
        rig.voice.getLoader().waitUntilIdle();
    }

    // with the loading thread keeping up nothing is late
    pool.resetStreamingCounts();
    info = monoInfo;
    auto sound = makeSound (0, 3000);
    VoiceRig rig (pool, false);
    rig.start (sound.get(), 1.0);
    rig.playToEnd (1000);
    EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 0);
    EXPECT_EQ (pool.getStreamingCounts().refusedFills, 0);
    // Shows that fills really went through the queue; without it the two zero counts above would
    // also hold for a voice that never streamed.
    EXPECT_GE (pool.getStreamingCounts().deepestQueue, 1);
}

//==============================================================================
namespace {

/** Wraps a reader and notes which threads read through it. */
struct ThreadCheckingReader : public juce::AudioFormatReader
{
    // Takes ownership of the wrapped reader, which must not be null. The base class gets no stream
    // of its own because reads are forwarded; the format fields are copied so that callers see the
    // wrapped file's rate, length and layout.
    ThreadCheckingReader (juce::AudioFormatReader* r, juce::Thread::ThreadID loadingThread)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), source (r), allowed (loadingThread)
    {
        sampleRate = r->sampleRate;
        bitsPerSample = r->bitsPerSample;
        lengthInSamples = r->lengthInSamples;
        numChannels = r->numChannels;
        usesFloatingPointData = r->usesFloatingPointData;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 start, int num) override
    {
        (juce::Thread::getCurrentThreadId() == allowed ? readsOnLoadingThread : readsElsewhere)++;
        return source->readSamples (dest, numDest, startOffset, start, num);
    }

    std::unique_ptr<juce::AudioFormatReader> source;
    juce::Thread::ThreadID allowed;
    // The counters are static because the sound destroys its reader when it closes the file, and
    // the test has to be able to read them regardless. They are atomic since reads may come from
    // different threads.
    static inline std::atomic<int> readsOnLoadingThread { 0 }, readsElsewhere { 0 };
};

} // namespace

TEST_F (StreamingVoiceTest, FileReadsWhileStreamingHappenOnlyOnTheLoadingThread)
{
    constexpr int length = 40000;
    const auto tone = samplesets::generateTone (60, length, 1.0f, 3, sampleRate);
    juce::AudioBuffer<float> data (1, length);

    for (int i = 0; i < length; ++i)
        data.setSample (0, i, tone[(size_t) i] * zorc::int16ToFloatGain);

    auto file = folder.getChildFile ("tone.wav");
    {
        // The inner scope destroys the writer, which completes the file, before the sound opens
        // it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 32, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (data, 0, length);
    }

    StreamingSamplerSoundPool soundPool;
    soundPool.afm.registerBasicFormats();
    StreamingSamplerSound::Ptr sound = new StreamingSamplerSound (file.getFullPathName(), &soundPool);
    sound->refreshMissingState();
    sound->setPreloadSize (2048, true);
    ASSERT_EQ (sound->getSampleLength(), length);

    // the sound reads the rest of the sample through the wrapped reader only
    auto& access = sound->getFileAccess();
    // The sound's own readers are closed first. The wrapped reader is then put in place under the
    // write lock, which keeps other threads from using the access object halfway through the
    // exchange.
    sound->closeReaders (false);
    {
        const juce::ScopedWriteLock sl (access.readerLock);
        // With mapping allowed, frames could be read through a memory-mapped reader and bypass the
        // counting one.
        access.memoryMappingAllowed = false;
        access.memoryMappedReader.reset();
        access.reader.reset (new ThreadCheckingReader (soundPool.afm.createReaderFor (file), pool.getThreadId()));
        // Marks the file as open, so that streaming uses the reader installed here.
        access.readersOpen = true;
    }

    VoiceRig rig (pool, true);
    rig.start (sound.get(), 1.0);
    rig.playToEnd (1000);
    EXPECT_FALSE (rig.voice.isPlaying());

    // (40000 - 2048) / 4096 gives at least 9 reads for the part behind the preload. It is a lower
    // bound, as reads may be split further.
    EXPECT_GE (ThreadCheckingReader::readsOnLoadingThread.load(), (length - 2048) / 4096);
    EXPECT_EQ (ThreadCheckingReader::readsElsewhere.load(), 0);

    int first = 0;
    EXPECT_EQ (countMismatches (rig.left, interpolateReference (std::vector<float> (data.getReadPointer (0), data.getReadPointer (0) + length), 1.0, 0, length), first), 0) << first;

    // the last streaming voice gone, the loading thread closes the file's readers
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    // Closing happens on the loading thread some time after the voice has ended, so the state is
    // polled with a limit rather than checked at once.
    while (access.areReadersOpen() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
    EXPECT_FALSE (access.areReadersOpen());
}

//==============================================================================
namespace {

/** Notes whether a loader's fill was still pending when the loading thread came to this job. */
struct PendingFillProbe : public SampleThreadPool::Job
{
    explicit PendingFillProbe (const SampleLoader& l) : Job ("Probe"), loader (l) {}

    JobStatus runJob() override
    {
        // A fill that was put off is back in the queue when the thread reaches this job, so
        // isQueued() is true; a fill that has already read its frames is no longer queued.
        fillWasPending = loader.isQueued();
        ran.signal();
        return Finished;
    }

    const SampleLoader& loader;
    // Written before ran is signalled and read by the test after waiting for it, so the value
    // belongs to the moment the probe ran.
    std::atomic<bool> fillWasPending { false };
    juce::WaitableEvent ran;
};

} // namespace

TEST_F (StreamingVoiceTest, AFillWhoseFramesAreOnTheDiskLetsTheJobsBehindItRunWhileTheDiskFetchesThem)
{
    constexpr int length = 60000;
    constexpr int preload = 3000;

    for (const bool onDisk : { false, true })
    {
        SCOPED_TRACE (onDisk ? "on the disk" : "in memory");

        // a monolith of its own: pages a voice has read through the mapping stay in memory
        writeSet ([&] { auto s = simpleSet (1, length, 2); s.id = onDisk ? "Cold" : "Warm"; return s; }());
        const auto& ref = set.get (0);
        auto sound = makeSound (0, preload);
        VoiceRig rig (pool, false);
        const int chunk = rig.voice.getLoader().getBufferFrames();

        // (asking the loader's way would start fetching the frames)
        if (onDisk)
        {
            // Dropping pages is a request the system need not honour, on a memory-backed file
            // system for instance. The result is therefore checked, and the test is skipped if any
            // page remains.
            test::dropFromCache (set.monolithFiles[0]);

            if (test::anyPageInMemory (set.monolithFiles[0]))
                GTEST_SKIP() << "this file system keeps the monolith in memory";
        }
        else
        {
            // The counterpart for the other pass: the first chunk after the preload must already
            // be in memory, or the fill could be put off here as well.
            ASSERT_TRUE (info->areFramesInMemory (0, 0, preload, chunk));
        }

        pool.resetStreamingCounts();
        HeldLoadingThread held;
        // The order sets up the queue: the thread is held first, then the note queues its fill,
        // then the probe goes in behind it. On release the fill is therefore reached before the
        // probe.
        pool.addJob (&held);
        ASSERT_TRUE (held.started.wait (20000));

        // the first fill, and a job queued behind it
        rig.start (sound.get(), 1.0);
        PendingFillProbe probe (rig.voice.getLoader());
        pool.addJob (&probe);
        held.release.signal();

        ASSERT_TRUE (probe.ran.wait (20000));
        // The probe sees a pending fill exactly in the pass where the frames have to come from the
        // disk.
        EXPECT_EQ (probe.fillWasPending.load(), onDisk) << "a fill in memory reads at once, one on the disk lets the probe run first";

        rig.playToEnd (1000);
        EXPECT_FALSE (rig.voice.isPlaying());
        // Putting off the fill must not cost the voice its data: the note still plays to its end
        // with no buffer late.
        EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 0);
        EXPECT_EQ (pool.getStreamingCounts().refusedFills, 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = interpolateReference (ref.toFloat (ch), 1.0, 0, length);
            int first = 0;
            EXPECT_EQ (countMismatches (ch == 0 ? rig.left : rig.right, expected, first), 0) << "channel " << ch << " first mismatch " << first;
        }

        pool.detachJob (held);
        pool.detachJob (probe);
        EXPECT_EQ (sound->getNumStreamingLoaders(), 0);
    }
}

//==============================================================================
namespace {

/** Where a sound's file reads started; the next read can be held until released. */
struct ReadLog
{
    // Returns a copy taken under the lock, because the loading thread may append while the test
    // looks at the list.
    std::vector<juce::int64> starts()
    {
        const std::lock_guard<std::mutex> lg (mutex);
        return readStarts;
    }

    std::mutex mutex;
    std::vector<juce::int64> readStarts;
    // Set by the test to stop one read; the reader clears it as it takes it.
    std::atomic<bool> holdNext { false };
    juce::WaitableEvent held, release;
};

struct LoggingReader : public juce::AudioFormatReader
{
    LoggingReader (juce::AudioFormatReader* r, ReadLog& l)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), source (r), log (l)
    {
        sampleRate = r->sampleRate;
        bitsPerSample = r->bitsPerSample;
        lengthInSamples = r->lengthInSamples;
        numChannels = r->numChannels;
        usesFloatingPointData = r->usesFloatingPointData;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 start, int num) override
    {
        {
            const std::lock_guard<std::mutex> lg (log.mutex);
            // The read is logged before it can be held, so a read that is waiting already appears
            // in starts(). The lock ends with this block, which lets the test call starts() while
            // the read is held.
            log.readStarts.push_back (start);
        }

        // exchange reads and clears the flag in one step, so a single read is held and the ones
        // after it pass.
        if (log.holdNext.exchange (false))
        {
            log.held.signal();
            log.release.wait (20000);
        }

        return source->readSamples (dest, numDest, startOffset, start, num);
    }

    std::unique_ptr<juce::AudioFormatReader> source;
    ReadLog& log;
};

/** A mono tone in a wav file, whose streaming reads go through a LoggingReader. */
struct LoggedFileSound
{
    LoggedFileSound (const juce::File& folder, StreamingSamplerSoundPool& soundPool, int note, int length, int preload)
    {
        const auto tone = samplesets::generateTone (note, length, 1.0f, 3, sampleRate);
        juce::AudioBuffer<float> buffer (1, length);

        for (int i = 0; i < length; ++i)
            buffer.setSample (0, i, tone[(size_t) i] * zorc::int16ToFloatGain);

        // Keeps the float frames exactly as they are handed to the writer, as the reference for
        // playback.
        data.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        // The note is part of the file name, so two sounds with different notes can share a
        // folder.
        auto file = folder.getChildFile ("tone" + juce::String (note) + ".wav");

        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 32, {}, 0));
            w->writeFromAudioSampleBuffer (buffer, 0, length);
        }

        sound = new StreamingSamplerSound (file.getFullPathName(), &soundPool);
        sound->refreshMissingState();
        sound->setPreloadSize (preload, true);

        auto& access = sound->getFileAccess();
        sound->closeReaders (false);
        // The lock is held to the end of the constructor, by which time the logging reader is
        // installed and marked open.
        const juce::ScopedWriteLock sl (access.readerLock);
        access.memoryMappingAllowed = false;
        access.memoryMappedReader.reset();
        access.reader.reset (new LoggingReader (soundPool.afm.createReaderFor (file), log));
        access.readersOpen = true;
    }

    std::vector<float> data;
    // Declared before the sound and so destroyed after it: the sound's reader refers to this log
    // until it is gone.
    ReadLog log;
    StreamingSamplerSound::Ptr sound;
};

// Takes the vector by value because it sorts it; equal positions then lie next to each other. An
// empty or single-entry list has no repeats.
bool hasRepeats (std::vector<juce::int64> v)
{
    std::sort (v.begin(), v.end());
    return std::adjacent_find (v.begin(), v.end()) != v.end();
}

} // namespace

TEST_F (StreamingVoiceTest, AVoiceStartedAgainBeforeItsFillRanPlaysTheNewNoteFilledOnce)
{
    constexpr int length = 30000;
    constexpr int preload = 3000;

    for (const bool fillRunning : { false, true })
    {
        SCOPED_TRACE (fillRunning ? "the old note's fill reading" : "the old note's fill queued");

        StreamingSamplerSoundPool soundPool;
        soundPool.afm.registerBasicFormats();
        LoggedFileSound oldNote (folder, soundPool, 60, length, preload), newNote (folder, soundPool, 67, length, preload);
        // If the two tones were equal, playing the old note's frames would go unnoticed.
        ASSERT_NE (oldNote.data, newNote.data);

        pool.resetStreamingCounts();
        VoiceRig rig (pool, true);
        HeldLoadingThread held;

        if (fillRunning)
        {
            // the old note's fill is inside its read when the voice stops and starts the new note
            oldNote.log.holdNext = true;
            rig.start (oldNote.sound.get(), 1.0);
            // The old fill is now inside its read. The holding job queued next runs directly after
            // it, and the new note's fill can only come behind that job.
            ASSERT_TRUE (oldNote.log.held.wait (20000));
            pool.addJob (&held);
            rig.voice.resetVoice();
            rig.start (newNote.sound.get(), 1.0);
            oldNote.log.release.signal();
        }
        else
        {
            pool.addJob (&held);
            ASSERT_TRUE (held.started.wait (20000));
            rig.start (oldNote.sound.get(), 1.0);
            rig.voice.resetVoice();
            rig.start (newNote.sound.get(), 1.0);
            // The holding job is already running and is not counted as waiting, so the one waiting
            // job is the voice's fill.
            EXPECT_EQ (pool.getNumWaitingJobs(), 1) << "one fill for the voice, not one per start";
            held.release.signal();
        }

        if (fillRunning)
        {
            // the old fill has returned and the loading thread is held: the new note's fill has not run,
            // so the voice plays its preload and stops on it rather than play the old fill's chunk
            ASSERT_TRUE (held.started.wait (20000));

            // Twenty blocks are 10240 frames, well past the preload of 3000, so a voice still
            // playing afterwards must have used a chunk it should not have.
            for (int b = 0; b < 20 && rig.voice.isPlaying(); ++b)
                rig.renderBlock();

            EXPECT_FALSE (rig.voice.isPlaying());
            EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 1);
            ASSERT_GE ((int) rig.left.size(), preload);
            // (3000 - 1) / 512 * 512 = 2560, the start of the block in which the preload runs out.
            const int lateBlockStart = (preload - 1) / blockSize * blockSize;

            for (int i = 0; i < (int) rig.left.size(); ++i)
            {
                // Frames before 2560 must equal the new note, and from 2999 on there must be
                // silence. The frames between belong to the fade and are not checked here.
                if (i < lateBlockStart)
                    ASSERT_EQ (rig.left[(size_t) i], newNote.data[(size_t) i]) << i;
                else if (i >= preload - 1)
                    ASSERT_EQ (rig.left[(size_t) i], 0.0f) << i;
            }

            held.release.signal();
            rig.voice.getLoader().waitUntilIdle();
            waitForFill (rig.voice.getLoader());
            // One read for the old note: the one that was held, and nothing after the voice was
            // reset.
            EXPECT_EQ (oldNote.log.starts().size(), 1u);
            EXPECT_TRUE (newNote.log.starts().empty()) << "the voice stopped before the fill came round";
        }
        else
        {
            // Playback begins only after the first fill has finished, so the delay caused by the
            // held thread cannot make a buffer late.
            waitForFill (rig.voice.getLoader());
            rig.playToEnd (1000);
            EXPECT_FALSE (rig.voice.isPlaying());
            EXPECT_EQ (pool.getStreamingCounts().lateBuffers, 0);
            EXPECT_EQ (pool.getStreamingCounts().refusedFills, 0);

            int first = 0;
            EXPECT_EQ (countMismatches (rig.left, interpolateReference (newNote.data, 1.0, 0, length), first), 0) << first;
            // The fill was queued for the old note but reads for the note current when it runs, so
            // the old file is never touched.
            EXPECT_TRUE (oldNote.log.starts().empty());
            EXPECT_FALSE (newNote.log.starts().empty());
            EXPECT_FALSE (hasRepeats (newNote.log.starts())) << "a chunk was filled twice";
        }

        // The job and the rig go out of scope with this pass, so the job is detached and the
        // loader is idle first.
        pool.detachJob (held);
        rig.voice.getLoader().waitUntilIdle();
    }
}
