/*
 * Feeds host blocks of many sizes through a test controller's processBlock and checks both ends:
 * the blocks and events recorded by its chain, and the samples, MIDI and carry count left after
 * the call. The first group covers how a host block is split at 512 samples or rounded up to a
 * multiple of 8, with the surplus carried into the next call; it often compares against a second
 * controller fed with plain sizes. The second group covers what goes into a render: event ids,
 * on-screen keys, suspension, restore, tempo, metering, oversampling and the absence of heap use.
 * Controllers are prepared before they process, and requests such as an all-notes-off or a ticket
 * show their effect in a later processBlock call, so the order of calls is part of what each test
 * checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <thread>

#include "tests/engine/core/TestEngine.h"

#include "tests/AllocationCounter.h"
#include "tests/TestHelpers.h"
#include "tests/MessageLoop.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"

using namespace orva;
using orva::test::TestController;

namespace {

struct TimedMessage
{
    // Counted in samples from the start of the whole run, not from a block; renderHost turns it
    // into a position inside the block that contains it.
    int time;
    juce::MidiMessage message;
};

/** Drives a controller with host blocks of the given sizes (the last size repeats)
    and returns channel 0 of the output.
*/
std::vector<float> renderHost (TestController& tc, std::vector<int> blockSizes, const std::vector<TimedMessage>& messages,
                               int totalLength, std::vector<juce::MidiBuffer>* blockMidiAfter = nullptr)
{
    std::vector<float> out;
    // One allocation serves the whole run. A block size above 4096 would make the view below reach
    // past its end.
    juce::AudioSampleBuffer buffer (2, 4096);
    juce::MidiBuffer midi;
    int hostTime = 0;
    size_t blockIndex = 0;

    while (hostTime < totalLength)
    {
        // The index is clamped to the last entry, which makes the last size repeat. The list must
        // hold at least one size, because size() - 1 would wrap around on an empty one.
        const int n = blockSizes[juce::jmin (blockIndex++, blockSizes.size() - 1)];
        midi.clear();

        // The window is half open, so a message on a block boundary goes to the later block and
        // none is sent twice. With blocks of 96, 100 and 96, a message at 206 falls into the third
        // block, which starts at 196, and is added at position 10.
        for (const auto& m : messages)
            if (m.time >= hostTime && m.time < hostTime + n)
                midi.addEvent (m.message, m.time - hostTime);

        // The view refers to the memory of buffer and has exactly n samples, so the controller
        // sees a host block of that length while the storage stays the same.
        juce::AudioSampleBuffer view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        tc.processBlock (view, midi);

        // Copied after the call, so the caller sees what processBlock left in the buffer rather
        // than what was sent.
        if (blockMidiAfter != nullptr)
            blockMidiAfter->push_back (midi);

        for (int i = 0; i < n; ++i)
            out.push_back (view.getSample (0, i));

        // Whole blocks are rendered, so the result can be longer than totalLength: sizes 96, 100,
        // 96, ... with a total of 768 end at 772. Callers compare only the range they asked for.
        hostTime += n;
    }

    return out;
}

std::unique_ptr<TestController> makePrepared (int blockSize = 512, double sampleRate = 44100.0)
{
    // Held by pointer so that a test can prepare a controller in one line. A test that has to
    // configure something before prepareToPlay builds its controller itself.
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (sampleRate, blockSize);
    return tc;
}

} // namespace

//==============================================================================
TEST (BlockSplitter, LongHostBlockIsRenderedInChunksWithItsMidi)
{
    auto tc = makePrepared (1100);
    juce::AudioSampleBuffer buffer (2, 1100);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 600);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 1050);

    tc->processBlock (buffer, midi);

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 3u);

    // 1100 samples are cut into 512 + 512 + 76, and each event time becomes relative to its chunk:
    // 600 - 512 = 88 and 1050 - 1024 = 26.
    const int expectedSizes[] = { 512, 512, 76 };
    const int expectedNotes[] = { 60, 62, 64 };
    const int expectedTimes[] = { 10, 88, 26 };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (blocks[(size_t) i].numSamples, expectedSizes[i]);
        ASSERT_EQ (blocks[(size_t) i].numEvents, 1);
        EXPECT_EQ (blocks[(size_t) i].events[0].getNoteNumber(), expectedNotes[i]);
        EXPECT_EQ (blocks[(size_t) i].events[0].getTimeStamp(), expectedTimes[i]);
    }

    EXPECT_EQ (midi.getNumEvents(), 3) << "the caller's MIDI buffer keeps its content";
    // The last chunk of 76 is not a multiple of 8, yet it is rendered at its exact length. A host
    // block above 512 samples is split here, not rounded up, so nothing is left to carry.
    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 0);
}

TEST (BlockSplitter, OddBlocksGoThroughTheCarryOverAndDelayTheOutputByIt)
{
    // A note starts in the third block, when 4 samples are carried over.
    const std::vector<TimedMessage> messages { { 196 + 10, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } };
    // Eight blocks of 96 for the reference. The other run reaches 772 samples, which covers the
    // same range.
    const int length = 96 * 8;

    auto reference = makePrepared (96);
    const auto expected = renderHost (*reference, { 96 }, messages, length);

    auto tc = makePrepared (100);
    const auto actual = renderHost (*tc, { 96, 100, 96 }, messages, length);

    // The first block of 96 needs no rounding. The 100 renders 104 and leaves 4; each later 96
    // plays those 4, needs 92 more, renders 96 and leaves 4 again, so the carry stays at 4 to the
    // end.
    const auto& blocks = tc->getChain().blocks;
    ASSERT_GE (blocks.size(), 3u);
    EXPECT_EQ (blocks[0].numSamples, 96);
    EXPECT_EQ (blocks[1].numSamples, 104);
    EXPECT_EQ (blocks[2].numSamples, 96);
    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 4);

    // The note is sent at host time 196 + 10 = 206. The third render starts behind the 4 carried
    // samples, at output position 200, so its event at 10 sounds at 210, which is 4 later than in
    // the reference.
    const int delay = 4;
    float maxDiff = 0.0f;
    float energy = 0.0f;

    // Starts at delay because the reference is read at i - delay, which would be negative before
    // that.
    for (int i = delay; i < length; ++i)
    {
        maxDiff = juce::jmax (maxDiff, std::abs (actual[(size_t) i] - expected[(size_t) (i - delay)]));
        energy += std::abs (actual[(size_t) i]);
    }

    for (int i = 0; i < 196 + 10 + delay; ++i)
        EXPECT_EQ (actual[(size_t) i], 0.0f) << i;

    // Two silent outputs would also agree with each other, so the comparison means something only
    // when a note was really heard.
    EXPECT_GT (energy, 1.0f);
    EXPECT_LT (maxDiff, 1.0e-6f);
}

TEST (BlockSplitter, HostBlocksOf100PlayTheRendersOf104And96WithoutGaps)
{
    // Every other host block renders 96 samples behind the 4 carried ones.
    const std::vector<TimedMessage> messages { { 10, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } };
    const int length = 100 * 8;

    auto reference = makePrepared (104);
    // The reference gets as host blocks the sizes that the other controller should choose for its
    // renders. Eight of them already add up to 4 * (104 + 96) = 800 samples, so the ninth entry is
    // not reached.
    const auto expected = renderHost (*reference, { 104, 96, 104, 96, 104, 96, 104, 96, 104 }, messages, length);

    auto tc = makePrepared (100);
    const auto actual = renderHost (*tc, { 100 }, messages, length);

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 8u);

    // The first 100 renders 104 and leaves 4. The second plays those 4 and renders exactly the 96
    // it still needs, so the pattern starts again with an empty carry.
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ (blocks[i].numSamples, i % 2 == 0 ? 104 : 96) << i;

    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 0);

    float energy = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        // Exact equality is possible here, unlike in the delayed case, because both controllers
        // render the same block sizes with the event at the same position.
        ASSERT_EQ (actual[(size_t) i], expected[(size_t) i]) << i;
        energy += std::abs (actual[(size_t) i]);
    }

    EXPECT_GT (energy, 1.0f);
}

TEST (BlockSplitter, HostBlocksShorterThanTheCarryPlayTheRendersOf8WithoutDelay)
{
    // Each render is 8 samples at the same places as for host blocks of 8;
    // the blocks between renders play out what is carried, a few samples at a time.
    const std::vector<TimedMessage> messages { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } };
    const int length = 8 * 40;

    auto reference = makePrepared (8);
    const auto expected = renderHost (*reference, { 8 }, messages, length);

    // { 1, 1, 6, 8, 3 }: a block ends exactly where the part still carried
    // ends, then one of 8 has nothing carried; { 2, 3, 4 }: blocks that span a
    // render start partway into what is carried; { 1, 1, 14, 3 }: a whole
    // render behind carried samples that start partway in.
    const std::vector<std::vector<int>> patterns { { 1 }, { 3 }, { 7, 1 }, { 5, 1, 2, 6, 1, 1 }, { 1, 1, 6, 8, 3 }, { 2, 3, 4 }, { 1, 1, 14, 3 } };

    for (const auto& pattern : patterns)
    {
        // The prepared size is the largest block of the pattern rounded up to a multiple of 8, for
        // example 7 to 8 and 14 to 16, so that the rounded render fits into it.
        const int largest = *std::max_element (pattern.begin(), pattern.end());
        auto tc = makePrepared ((largest + 7) / 8 * 8);
        const auto actual = renderHost (*tc, pattern, messages, length);
        // A pattern that doesn't divide 320 overshoots it: blocks of 3 need 107 calls and give 321
        // samples. Only the first 320 are compared.
        ASSERT_GE (actual.size(), expected.size());

        float energy = 0.0f;

        // Take { 1, 1, 14, 3 }: the first block renders 8 and leaves 7, the second leaves 6, and
        // the 14 plays these 6 and one full render of 8. The render boundaries therefore stay at
        // multiples of 8, as in the reference.
        for (size_t i = 0; i < expected.size(); ++i)
        {
            ASSERT_EQ (actual[i], expected[i]) << "pattern of " << pattern.size() << " from " << pattern[0] << ", sample " << i;
            energy += std::abs (actual[i]);
        }

        EXPECT_GT (energy, 1.0f);
    }

    // Channels past the stereo pair get silence from a block that only plays out.
    auto tc = makePrepared (8);
    juce::AudioSampleBuffer wide (4, 1);
    juce::MidiBuffer midi;
    // One sample is played of the 8 rendered, which leaves 7. The next one-sample block can then
    // be served from the carry without a render.
    tc->processBlock (wide, midi);
    ASSERT_EQ (tc->getDelayedRenderer().getCarryCount(), 7);

    // The ones in channels 2 and 3 stand for old content of the host buffer. The carried samples
    // cover only the stereo pair, so these two channels have to be cleared explicitly by the
    // play-out path.
    wide.clear();
    wide.setSample (2, 0, 1.0f);
    wide.setSample (3, 0, 1.0f);
    tc->processBlock (wide, midi);

    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 6);
    EXPECT_EQ (wide.getSample (2, 0), 0.0f);
    EXPECT_EQ (wide.getSample (3, 0), 0.0f);
}

TEST (BlockSplitter, RestoreInProgressPassesTheInputBehindTheCarriedSamples)
{
    auto tc = makePrepared (100);
    juce::AudioSampleBuffer buffer (2, 100);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
    // 100 samples render 104, so 4 samples are still waiting when the restore begins.
    tc->processBlock (buffer, midi);
    ASSERT_EQ (tc->getDelayedRenderer().getCarryCount(), 4);

    // The carried samples, from the end of the 104 rendered.
    juce::AudioSampleBuffer carried (2, 4);
    {
        // A second controller with a block size of 104 returns the complete render, so its samples
        // 100 to 103 are the ones that the first controller has carried over.
        auto reference = makePrepared (104);
        juce::AudioSampleBuffer whole (2, 104);
        juce::MidiBuffer referenceMidi;
        referenceMidi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
        reference->processBlock (whole, referenceMidi);

        for (int c = 0; c < 2; ++c)
            carried.copyFrom (c, 0, whole, c, 100, 4);

        // If the carried samples were silent, the comparison below couldn't tell them from a
        // cleared buffer.
        ASSERT_GT (carried.getMagnitude (0, 4), 0.0f);
    }

    // A ramp gives each sample of both channels its own value: the left channel runs from 0.25 to
    // 0.349 and the right one starts at 0.35. A shift by one sample or a channel mix-up is then
    // visible.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            buffer.setSample (c, i, 0.25f + 0.001f * (float) (i + c * 100));

    // A copy is needed because processBlock writes its output over the input.
    const juce::AudioSampleBuffer input (buffer);
    tc->getKillStateHandler().setRestoreInProgress (true);
    tc->processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
    {
        // The samples that were already rendered come first, so the audio from before the restore
        // ends without a gap. The input follows 4 samples late, and its last 4 samples don't
        // appear in this block.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (buffer.getSample (c, i), carried.getSample (c, i)) << c << " " << i;

        for (int i = 4; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i - 4)) << c << " " << i;
    }

    EXPECT_EQ (tc->getChain().blocks.size(), 1u) << "nothing rendered during the restore";
}

TEST (BlockSplitter, EventInTheLastSamplesOfAnOddBlockMovesToTheRaster)
{
    auto tc = makePrepared (100);
    juce::AudioSampleBuffer buffer (2, 100);
    juce::MidiBuffer midi;
    // Position 99 is the last sample of the host block. It lies in the raster step from 96 to 103,
    // and 99 / 8 * 8 = 96 is the time that the chain sees.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 99);

    tc->processBlock (buffer, midi);

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (blocks[0].numSamples, 104);
    ASSERT_EQ (blocks[0].numEvents, 1);
    EXPECT_EQ (blocks[0].events[0].getTimeStamp(), 96);
}

TEST (BlockSplitter, BlockShorterThanTheCarryOverKeepsItsMidi)
{
    auto tc = makePrepared (100);
    juce::AudioSampleBuffer buffer (2, 100);
    juce::MidiBuffer midi;
    tc->processBlock (buffer, midi);
    ASSERT_EQ (tc->getDelayedRenderer().getCarryCount(), 4);

    // Three samples fit into the 4 that are carried, so the call only plays out and leaves one.
    // There is no render that could take the note-off, yet it must not get lost, or its note would
    // keep sounding.
    juce::AudioSampleBuffer tiny (2, 3);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1);
    tc->processBlock (tiny, midi);

    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 1);
    EXPECT_EQ (tc->getChain().blocks.size(), 1u) << "nothing rendered for the short block";
    EXPECT_TRUE (midi.isEmpty());

    // One carried sample and 94 new ones are needed for 95, so 96 are rendered and 2 are left. The
    // note-off that was held back arrives at the start of this render, at time 0 instead of its
    // old position 1.
    juce::AudioSampleBuffer next (2, 95);
    juce::MidiBuffer none;
    tc->processBlock (next, none);

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks[1].numSamples, 96);
    ASSERT_EQ (blocks[1].numEvents, 1);
    EXPECT_TRUE (blocks[1].events[0].isNoteOff());
    EXPECT_EQ (blocks[1].events[0].getTimeStamp(), 0);
    EXPECT_EQ (tc->getDelayedRenderer().getCarryCount(), 2);
}

TEST (BlockSplitter, FixedChunkHostLagsByOneChunk)
{
    // The note should start at 333 + 256 = 589 in the output of the controller with fixed chunks.
    const std::vector<TimedMessage> messages { { 333, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } };
    const int length = 300 * 6;

    auto reference = makePrepared (256);
    const auto expected = renderHost (*reference, { 256 }, messages, length);

    // Built by hand because makePrepared would call prepareToPlay before the host kind is set, and
    // the latency checked here is the one in effect after preparing.
    TestController tc;
    tc.getDelayedRenderer().setHostKind (platform::HostKind::FruityLoops);
    tc.prepareToPlay (44100.0, 300);
    EXPECT_EQ (tc.getDelayedRenderer().getLatency(), 256);

    const auto actual = renderHost (tc, { 300 }, messages, length);

    for (const auto& b : tc.getChain().blocks)
        EXPECT_EQ (b.numSamples, 256);

    float maxDiff = 0.0f;

    // The first chunk of output is silence: that is the latency the controller reports. From 256
    // on the output has to match the reference shifted by the same amount, whatever the host block
    // size.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (actual[(size_t) i], 0.0f);

    for (int i = 256; i < length; ++i)
        maxDiff = juce::jmax (maxDiff, std::abs (actual[(size_t) i] - expected[(size_t) (i - 256)]));

    EXPECT_LT (maxDiff, 1.0e-6f);
}

//==============================================================================
TEST (RenderEntry, MidiBecomesSortedEventsWithIds)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 8);
    midi.addEvent (juce::MidiMessage (0xF8), 9);                                      // clock: skipped
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 100);          // a note-off
    tc->processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty()) << "the render entry empties the MIDI buffer";

    const auto& b = tc->getChain().blocks.at (0);
    // Four messages went in. The clock message is dropped, and the note-on with velocity 0 counts
    // as a note-off, which leaves three events.
    ASSERT_EQ (b.numEvents, 3);
    EXPECT_TRUE (b.events[0].isNoteOn());
    EXPECT_TRUE (b.events[1].isNoteOn());
    EXPECT_TRUE (b.events[2].isNoteOff());
    EXPECT_EQ (b.events[0].getEventId(), 1);
    EXPECT_EQ (b.events[1].getEventId(), 2);
    EXPECT_EQ (b.events[2].getEventId(), 1) << "the note-off gets its note-on's id";
    // Reading the flag also resets it, so the second call returns false as long as no further MIDI
    // has come in.
    EXPECT_TRUE (tc->checkAndResetMidiInputFlag());
    EXPECT_FALSE (tc->checkAndResetMidiInputFlag());
}

TEST (RenderEntry, AFullBlockDropsEventsBeyond256)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // One controller event per sample, with values kept in the range 0 to 127. The first 256 fill
    // the event buffer and the remaining 44 are dropped.
    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);

    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getChain().blocks.at (0).numEvents, 256);
}

TEST (RenderEntry, AllNotesOffReplacesTheBlocksEvents)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    // Both a key from the on-screen keyboard and a note-on from the host are pending, so the test
    // shows that neither gets past the all-notes-off.
    tc->getKeyboardState().noteOn (1, 60, 1.0f);
    tc->allNotesOff();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    tc->processBlock (buffer, midi);

    const auto& b = tc->getChain().blocks.at (0);
    ASSERT_EQ (b.numEvents, 1);
    EXPECT_TRUE (b.events[0].isAllNotesOff());
    EXPECT_EQ (b.events[0].getChannel(), 1);
    // The shown state is separate from what the audio has processed and is brought up to date by
    // this call, so it has to come before the query. The mask 0xffff has a bit set for each of the
    // 16 MIDI channels.
    tc->getKeyboardState().updateShownKeys();
    EXPECT_FALSE (tc->getKeyboardState().isNoteOnForChannels (0xffff, 60));

    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0);
    tc->processBlock (buffer, midi);
    EXPECT_TRUE (tc->getChain().blocks.at (1).events[0].isNoteOn()) << "only the next block is replaced";
}

TEST (RenderEntry, AKeyHeldThroughAnAllNotesOffIsReleasedByItsNextNoteOff)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // The order over four blocks is note-on, all-notes-off, the same key again, note-off. If the
    // first note were still remembered for key 60 after the all-notes-off, the final note-off
    // could be matched with its id and the second note would hang.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    tc->processBlock (buffer, midi);
    midi.clear();

    tc->allNotesOff();
    tc->processBlock (buffer, midi);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    tc->processBlock (buffer, midi);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    tc->processBlock (buffer, midi);

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 4u);
    ASSERT_EQ (blocks[2].numEvents, 1);
    ASSERT_EQ (blocks[3].numEvents, 1);
    EXPECT_NE (blocks[0].events[0].getEventId(), blocks[2].events[0].getEventId());
    EXPECT_EQ (blocks[3].events[0].getEventId(), blocks[2].events[0].getEventId()) << "the note-off closes the new note";
}

TEST (RenderEntry, OnScreenKeyboardNotesAreMergedIntoTheBlock)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    // The host sends no MIDI at all, so the only event of the block must come from the keyboard
    // state.
    tc->getKeyboardState().noteOn (1, 72, 1.0f);
    tc->processBlock (buffer, midi);

    const auto& b = tc->getChain().blocks.at (0);
    ASSERT_EQ (b.numEvents, 1);
    EXPECT_EQ (b.events[0].getNoteNumber(), 72);
}

TEST (RenderEntry, OnScreenKeysBetweenBlocksWithoutMidiReachTheNextBlock)
{
    // Blocks without MIDI skip the keyboard pass unless a key changed since the last one.
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
        tc->processBlock (buffer, midi);

    tc->getKeyboardState().noteOn (1, 72, 1.0f);
    tc->processBlock (buffer, midi);
    tc->processBlock (buffer, midi);
    tc->getKeyboardState().noteOff (1, 72, 0.0f);
    tc->processBlock (buffer, midi);

    // Blocks 0 to 2 run before the key is pressed, 3 carries the note-on, 4 nothing and 5 the
    // note-off. The empty block 4 shows that a held key is sent once and not again with each
    // block.
    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 6u);

    for (size_t i : { 0u, 1u, 2u, 4u })
        EXPECT_EQ (blocks[i].numEvents, 0) << i;

    ASSERT_EQ (blocks[3].numEvents, 1);
    EXPECT_TRUE (blocks[3].events[0].isNoteOn());
    EXPECT_EQ (blocks[3].events[0].getNoteNumber(), 72);
    ASSERT_EQ (blocks[5].numEvents, 1);
    EXPECT_TRUE (blocks[5].events[0].isNoteOff());
    EXPECT_FALSE (tc->getKeyboardState().isNoteOnForChannels (0xffff, 72));
}

TEST (RenderEntry, TheKeyboardShowsTheKeysTheAudioPlayedWithoutTakingItsLock)
{
    auto tc = makePrepared();
    auto& keys = tc->getKeyboardState();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    midi.addEvent (juce::MidiMessage::noteOn (16, 64, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 8);

    // A key played on screen: its listeners are told under the framework's
    // keyboard lock, and the block rendered meanwhile doesn't wait for it.
    struct RenderWhileLocked : juce::MidiKeyboardState::Listener
    {
        // The render has to run on another thread, because the framework's lock can be taken again
        // by the thread that already holds it. If processBlock waited for that lock, join would
        // not return and the test would hang here.
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override { std::thread (render).join(); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
        std::function<void()> render;
    } locked;

    locked.render = [&] { tc->processBlock (buffer, midi); };
    keys.addListener (&locked);
    keys.noteOn (2, 10, 1.0f);
    keys.removeListener (&locked);

    // The block with this note has been rendered by now, but the shown keys change only in
    // updateShownKeys.
    EXPECT_FALSE (keys.isNoteOn (16, 64)) << "shown by the message thread, not the audio thread";

    // The on-screen key plays in this block at the latest.
    tc->processBlock (buffer, midi);
    keys.updateShownKeys();
    EXPECT_TRUE (keys.isNoteOn (16, 64));
    EXPECT_TRUE (keys.isNoteOn (1, 67));
    EXPECT_TRUE (keys.isNoteOn (2, 10));

    // Showing them played nothing: the next block carries only what comes in.
    midi.addEvent (juce::MidiMessage::noteOff (16, 64), 0);
    tc->processBlock (buffer, midi);
    keys.updateShownKeys();
    EXPECT_FALSE (keys.isNoteOn (16, 64));
    EXPECT_TRUE (keys.isNoteOn (1, 67));

    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 3u);
    // Two host notes and one on-screen key make three events. Only the sum is checked for the
    // first two blocks, because the key may be taken by the render inside the listener or by the
    // one after it.
    EXPECT_EQ (blocks[0].numEvents + blocks[1].numEvents, 3);
    EXPECT_EQ (blocks[2].numEvents, 1);

    tc->allNotesOff();
    tc->processBlock (buffer, midi);
    keys.updateShownKeys();
    EXPECT_FALSE (keys.isNoteOnForChannels (0xffff, 67));
}

TEST (RenderEntry, OnScreenKeysThatFindTheQueueFullAreRefusedWithAMessage)
{
    auto tc = makePrepared();
    auto& keys = tc->getKeyboardState();
    test::CapturingLogger log;

    // No audio takes them.
    for (int i = 0; i < CustomKeyboardState::onScreenQueueSize / 2 + 1; ++i)
    {
        keys.noteOn (1, 60, 1.0f);
        keys.noteOff (1, 60, 0.0f);
    }

    // The loop sends onScreenQueueSize / 2 + 1 pairs, which is two events more than the queue
    // holds. The refused ones are the on and the off of the last pair, so no accepted note-on is
    // left without its note-off.
    EXPECT_EQ (keys.getNumRefusedKeys(), 2);
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].startsWith ("The on-screen keyboard refused a key")) << log.lines[0];

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    tc->processBlock (buffer, midi);
    // The whole queue is emptied in one block, which requires that a full queue fits into one
    // event buffer.
    EXPECT_EQ (tc->getChain().blocks.at (0).numEvents, CustomKeyboardState::onScreenQueueSize);
}

TEST (RenderEntry, NoteOffsWhileSuspendedAreQueuedOnceAndPlayedOnResume)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    tc->processBlock (buffer, midi);                                         // starts the audio
    const auto ticket = tc->getKillStateHandler().requestNewTicket();        // suspends the next block

    // A single sample of 1 in an otherwise silent buffer shows whether the suspended call really
    // overwrites the output.
    buffer.applyGain (0.0f);
    buffer.setSample (0, 0, 1.0f);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    // The note-on must not come back on resume, since only note-offs are kept while the engine is
    // suspended.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 21);
    tc->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f) << "silence while suspended";
    EXPECT_TRUE (midi.isEmpty());

    // The same note-off again, to show that a repeated one is stored once.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getChain().blocks.size(), 1u);

    EXPECT_EQ (tc->getKillStateHandler().getState(), MainController::KillStateHandler::Suspended);
    // The MIDI buffer is empty at this point, so the event found in the next render can only be
    // the queued note-off. It keeps its position 20.
    tc->getKillStateHandler().invalidateTicket (ticket);
    tc->processBlock (buffer, midi);

    const auto& b = tc->getChain().blocks.at (1);
    ASSERT_EQ (b.numEvents, 1);
    EXPECT_TRUE (b.events[0].isNoteOff());
    EXPECT_EQ (b.events[0].getTimeStamp(), 20);
}

TEST (RenderEntry, RestoreInProgressLeavesEverythingUntouched)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    buffer.clear();
    // A sample that is neither in the first channel nor at the start, so partial clearing of the
    // buffer would be noticed as well.
    buffer.setSample (1, 3, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    tc->getKillStateHandler().setRestoreInProgress (true);
    tc->processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (1, 3), 0.5f);
    // In contrast to a normal or suspended block, the MIDI is left with the caller and isn't
    // consumed.
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE (tc->getChain().blocks.empty());
}

TEST (RenderEntry, RestoreInProgressPassesOddHostBlocksThroughTheCarryOver)
{
    // Neither size is a multiple of 8, so these blocks take the carry-over path. Nothing has been
    // rendered before, so there are no carried samples in front of the input and it must come out
    // without any shift.
    for (const int blockSize : { 100, 36 })
    {
        auto tc = makePrepared();
        juce::AudioSampleBuffer buffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f + 0.001f * (float) (i + c * blockSize));

        juce::AudioSampleBuffer input (buffer);
        juce::MidiBuffer midi;

        tc->getKillStateHandler().setRestoreInProgress (true);
        tc->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << blockSize << " " << c << " " << i;

        EXPECT_TRUE (tc->getChain().blocks.empty());
    }
}

TEST (RenderEntry, BusyAudioLockGivesSilenceAndZeroCpu)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    std::atomic<bool> locked { false }, release { false };
    // The lock is held by a second thread because a thread can enter its own juce::CriticalSection
    // again, so locking it here would not make it busy for processBlock.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (tc->getLock());
        locked = true;

        while (! release)
            juce::Thread::sleep (1);
    });

    // Waits until the other thread really owns the lock. Otherwise processBlock could get there
    // first and render normally.
    while (! locked)
        juce::Thread::sleep (1);

    buffer.setSample (0, 0, 1.0f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    tc->processBlock (buffer, midi);
    // The holder is released and joined before the checks. Without the flag, join would wait
    // forever, and leaving the test with a joinable thread would end the process.
    release = true;
    holder.join();

    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (tc->getCpuUsage(), 0.0f);
    EXPECT_TRUE (tc->getChain().blocks.empty());
    // 512 / 44100 is about 0.0116 seconds, the length of the one block that was skipped.
    EXPECT_NEAR (tc->getUptime(), 512.0 / 44100.0, 1e-9) << "uptime advances on the silent exit too";
}

TEST (RenderEntry, BufferSizeWarning)
{
    EXPECT_EQ (MainController::getBufferSizeWarning (500), "The buffer size 500 is not supported. Use a multiple of 8");

    auto odd = makePrepared (500);
    EXPECT_EQ (odd->getCurrentOverlayMessage(), "The buffer size 500 is not supported. Use a multiple of 8");
    EXPECT_EQ (odd->getMaximumBlockSize(), 500);

    // 1100 isn't a multiple of 8 either, but it gets no message: such host blocks are split, and
    // the chain is prepared for 512, which is a multiple of 8.
    auto large = makePrepared (1100);
    EXPECT_EQ (large->getCurrentOverlayMessage(), "");
    EXPECT_EQ (large->getMaximumBlockSize(), 512) << "prepare passes at most 512";
}

//==============================================================================
namespace {
// Keeps every tempo it is told, in order, so tests can check both the value and the number of
// calls. push_back may allocate, so a test that counts allocations has to reserve room first.
struct RecordingTempoListener : TempoListener
{
    void tempoChanged (double t) override { tempi.push_back (t); }
    std::vector<double> tempi;
};
} // namespace

TEST (RenderEntry, TempoFromPlayHeadOrOverride)
{
    auto tc = makePrepared();
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    RecordingTempoListener listener;
    tc->addTempoListener (&listener);
    // Adding a listener tells it the current tempo at once, so it doesn't have to wait for a
    // change.
    ASSERT_EQ (listener.tempi.size(), 1u);
    EXPECT_EQ (listener.tempi[0], 120.0);

    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getBpm(), 120.0) << "no play head";
    EXPECT_EQ (tc->getHostInfo().getTimeSignature()->numerator, 4);
    EXPECT_EQ (tc->getHostInfo().getTimeSignature()->denominator, 4);

    orva::test::FixedPlayHead playHead;
    playHead.info.setBpm (100.0);
    playHead.info.setIsPlaying (true);
    tc->setPlayHead (&playHead);
    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getBpm(), 100.0);
    EXPECT_TRUE (tc->isHostPlaying());

    // A host tempo that is no tempo reads as 120, and tells no listener again and again.
    for (const double notATempo : { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        // Going back to 100 first makes every bad value cause a real change to 120. The count is
        // taken after that change, so the third block shows whether the same bad value is reported
        // again. NaN is the hard case, because it compares unequal even to itself.
        playHead.info.setBpm (100.0);
        tc->processBlock (buffer, midi);
        playHead.info.setBpm (notATempo);
        tc->processBlock (buffer, midi);
        const auto told = listener.tempi.size();
        tc->processBlock (buffer, midi);
        EXPECT_EQ (tc->getHostBpm(), 120.0) << "host tempo " << notATempo;
        EXPECT_EQ (tc->getBpm(), 120.0) << "host tempo " << notATempo;
        EXPECT_EQ (listener.tempi.size(), told) << "host tempo " << notATempo;
    }

    std::atomic<double> globalBpm { 90.0 };
    tc->setTempoOverride (&globalBpm);
    playHead.info.setBpm (140.0);
    tc->processBlock (buffer, midi);
    EXPECT_EQ (tc->getBpm(), 90.0) << "the tempo setting overrides the host";
    EXPECT_EQ (tc->getHostBpm(), 140.0);

    // The stored setting and the current tempo differ on purpose here: the setting is limited to
    // 280, while getBpm returns the 500 that was passed in.
    tc->setHostBpm (500.0);
    EXPECT_EQ (globalBpm, 280.0) << "the stored setting is clamped";
    EXPECT_EQ (tc->getBpm(), 500.0);
    // Zero switches the override off. The setting is stored as -1 and the tempo falls back to the
    // 140 of the host.
    tc->setHostBpm (0.0);
    EXPECT_EQ (globalBpm, -1.0);
    EXPECT_EQ (tc->getBpm(), 140.0);

    tc->removeTempoListener (&listener);
    const auto seen = listener.tempi.size();
    tc->setHostBpm (77.0);
    EXPECT_EQ (listener.tempi.size(), seen);
    // The play head is declared after the controller and is destroyed before it, so the controller
    // must not keep the pointer.
    tc->setPlayHead (nullptr);
}

TEST (RenderEntry, CpuMeterRisesAtOnceAndDecaysByOnePercent)
{
    struct SlowChain : orva::test::RecordingChain
    {
        using RecordingChain::RecordingChain;
        void renderNextBlockWithModulators (juce::AudioSampleBuffer& b, const OrvaEventBuffer& e) override
        {
            // Far longer than the block: a fast block after it would need the
            // same stall on a loaded machine to hide the decay.
            if (slow)
                juce::Thread::sleep (30);

            RecordingChain::renderNextBlockWithModulators (b, e);
        }
        // Switched off after the first block, so the second one takes only the time of the normal
        // recording chain.
        bool slow = true;
    };

    struct SlowController : TestController
    {
        // The controller renders whatever getMainSynthChain returns, so overriding it puts the
        // slow chain in place of the one in the base class. Checks have to use this member, not
        // getChain().
        SlowChain chain { this, "Master Chain", 256 };
        ModulatorSynthChain* getMainSynthChain() override { return &chain; }
    };

    SlowController tc;
    tc.prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    tc.processBlock (buffer, midi);
    const float peak = tc.getCpuUsage();
    EXPECT_GT (peak, 30.0f) << "30 ms of an 11.6 ms block";

    tc.chain.slow = false;
    tc.processBlock (buffer, midi);
    // The second block takes far less time than the stored peak, so the meter shows the peak times
    // 0.99 instead of the new measurement. The tolerance is relative, because the peak depends on
    // the machine.
    EXPECT_NEAR (tc.getCpuUsage(), peak * 0.99f, peak * 1.0e-5f);
}

//==============================================================================
TEST (RenderEntry, RenderingAllocatesNothing)
{
    auto tc = makePrepared (512);
    juce::AudioSampleBuffer buffer (2, 1100);
    juce::MidiBuffer midi;
    // Gives the buffer enough room in advance, so adding events in the loop doesn't depend on
    // growing it.
    midi.ensureSize (8192);

    RecordingTempoListener listener;
    tc->addTempoListener (&listener);
    // The listener is called during rendering, and without this its own push_back would be counted
    // as an allocation of the engine.
    listener.tempi.reserve (64);

    orva::test::FixedPlayHead playHead;
    playHead.info.setBpm (100.0);

    // Warm up once (the framework's oversampling-free path has nothing to build, but be fair).
    tc->processBlock (buffer, midi);
    tc->setPlayHead (&playHead);

    // From an empty carry, one round takes every path: 1100 is split, 100 renders 104 and leaves
    // 4, 96 leaves 4 again, 3 only plays out and leaves 1, 93 renders 96 and leaves 4, 512 leaves
    // 4, 76 uses them up with a render of 72, and 256 is rendered as it is.
    const int sizes[] = { 1100, 100, 96, 3, 93, 512, 76, 256 };

    // Rounds 2 and 3 render while a ticket is pending: fading out, then suspended.
    tc->getChain().droneEnabled = true;
    tc->getChain().fadeBlocks = 3;
    auto& ksh = tc->getKillStateHandler();
    std::uint16_t ticket = 0;
    bool sawSuspended = false;

    ScopedAllocationCounter counter;

    for (int round = 0; round < 5; ++round)
    {
        // Counting is paused around the ticket calls and the test's own bookkeeping, which are not
        // part of the rendering under test.
        countAllocations = false;

        if (round == 2)
            ticket = ksh.requestNewTicket();

        if (round == 4)
            ksh.invalidateTicket (ticket);

        countAllocations = true;

        for (int n : sizes)
        {
            juce::AudioSampleBuffer view (buffer.getArrayOfWritePointers(), 2, n);

            countAllocations = false;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + round, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + round), n - 1);
            // The state is sampled before each block and the result is kept once true, because the
            // engine is running again when the loop ends.
            sawSuspended = sawSuspended || ksh.getState() == MainController::KillStateHandler::Suspended;
            countAllocations = true;

            // Called with counting switched on, so requesting an all-notes-off has to work without
            // an allocation too.
            if (n == 96)
                tc->allNotesOff();

            tc->processBlock (view, midi);
        }
    }

    EXPECT_EQ (counter.get(), 0);
    // Makes sure that the ticket really led to a suspended block. Without it, the zero above could
    // come from rounds that never left the normal path.
    EXPECT_TRUE (sawSuspended);
    EXPECT_EQ (ksh.getState(), MainController::KillStateHandler::Running);
    tc->setPlayHead (nullptr);
}

TEST (RenderEntry, OversamplingWithOddHostBlocksStaysInsideThePreparedSizes)
{
    // Blocks of 100 go through the carry-over, which renders 104 and 96 samples in turn.
    for (const int hostBlock : { 100, 60, 4 })
    {
        auto tc = makePrepared (hostBlock);
        // The host rate is 44100, so a minimum of 88200 leads to a factor of 2.
        tc->setMinimumSampleRate (88200.0);
        ASSERT_EQ (tc->getOversamplingFactor(), 2);

        // The chain has to be prepared for the rounded size times the factor: 100 becomes 104 and
        // then 208, 60 becomes 64 and then 128, 4 becomes 8 and then 16.
        const int rounded = (hostBlock + 7) / 8 * 8;
        EXPECT_EQ (tc->getChain().getLargestBlockSize(), rounded * 2) << hostBlock;

        // After the all-notes-off that the change of the factor sends.
        const auto out = renderHost (*tc, { hostBlock }, { { 3 * hostBlock + 10, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } },
                                     30 * hostBlock);

        int largest = 0;

        for (const auto& b : tc->getChain().blocks)
            largest = juce::jmax (largest, b.numSamples);

        // The lower limit shows that oversampled blocks really came through, at least 200 samples
        // for a host block of 100. The upper one catches a rounded render that goes past the
        // prepared 208.
        EXPECT_GT (largest, hostBlock * 2 - 1) << hostBlock;
        EXPECT_LE (largest, tc->getChain().getLargestBlockSize()) << hostBlock;

        float peak = 0.0f;

        for (auto v : out)
            peak = juce::jmax (peak, std::abs (v));

        EXPECT_GT (peak, 0.5f) << "the note sounds through the oversampler " << hostBlock;
    }
}

TEST (RenderEntry, EveryOutputChannelIsRewrittenWhateverItHeld)
{
    // Host buffers arrive with anything in them: the rendered channels get the
    // block, the others silence, for outputs narrower and wider than the engine's two.
    for (const int numOutputs : { 1, 2, 3, 6 })
    {
        auto tc = makePrepared (64);
        juce::AudioSampleBuffer buffer (numOutputs, 64);

        for (int block = 0; block < 3; ++block)
        {
            // 7 is far above the highest level accepted below, so a channel that is left alone or
            // mixed into instead of overwritten fails the check.
            for (int c = 0; c < numOutputs; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 7.0f, 64);

            juce::MidiBuffer midi;

            // The note is started once and held, so the later blocks must still be audible while
            // their buffers are filled with old values again.
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);

            tc->processBlock (buffer, midi);

            for (int c = 0; c < numOutputs; ++c)
            {
                float peak = 0.0f;

                for (int i = 0; i < 64; ++i)
                    peak = juce::jmax (peak, std::abs (buffer.getSample (c, i)));

                if (c < 2)
                    EXPECT_TRUE (peak > 0.1f && peak <= 1.0f) << numOutputs << " outputs, channel " << c << " block " << block;
                else
                    EXPECT_EQ (peak, 0.0f) << numOutputs << " outputs, channel " << c << " block " << block;
            }
        }
    }
}

//==============================================================================
TEST (RenderEntry, FullHostBlocksOfEverySizeRenderWithoutTouchingTheHeap)
{
    // Each host block carries its events spread over it; what a render has no
    // room for is refused and counted, so every event sent is either rendered
    // or counted.
    const struct
    {
        platform::HostKind host;
        int blockSize;
        int eventsPerBlock;
        // Says whether the events exceed the room of a render. With 4096 events in 4096 samples,
        // each of the eight chunks of 512 samples gets 512 events but takes 256, so some are
        // refused. With 256 events spread over the same block, a chunk gets 32.
        bool refusesSome;
    } cases[] = {
        // One sample blocks keep their MIDI over the carried samples: seven blocks' worth meet in one render.
        { platform::HostKind::None, 1, 20, false }, { platform::HostKind::None, 1, 256, true },
        { platform::HostKind::None, 64, 256, false }, { platform::HostKind::None, 64, 300, true },
        { platform::HostKind::None, 100, 256, false }, { platform::HostKind::None, 100, 300, true },
        { platform::HostKind::None, 4096, 256, false }, { platform::HostKind::None, 4096, 4096, true },
        { platform::HostKind::FruityLoops, 1, 256, false }, { platform::HostKind::FruityLoops, 64, 300, true },
        { platform::HostKind::FruityLoops, 100, 256, false }, { platform::HostKind::FruityLoops, 100, 4096, true },
        { platform::HostKind::FruityLoops, 4096, 256, false }, { platform::HostKind::FruityLoops, 4096, 8192, true },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.host == platform::HostKind::None ? "plain " : "fixed chunks ") + juce::String (c.blockSize)
                        + " samples, " + juce::String (c.eventsPerBlock) + " events";

        TestController tc;
        tc.getDelayedRenderer().setHostKind (c.host);
        tc.prepareToPlay (44100.0, c.blockSize);

        juce::AudioSampleBuffer buffer (2, c.blockSize);
        juce::MidiBuffer full, empty;

        // Spreads the events evenly and keeps them below blockSize: with 300 events in 100
        // samples, the last one lands at 299 * 100 / 300 = 99. Positions may repeat, and the order
        // stays ascending.
        for (int i = 0; i < c.eventsPerBlock; ++i)
            full.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, 1, i % 128), (int) ((juce::int64) i * c.blockSize / c.eventsPerBlock));

        // Enough blocks to fill what the fixed-chunk ring spans, then empty ones that play out what it and the carry-over hold.
        const int numFull = c.blockSize == 1 ? 24 : 8;
        const int numEmpty = 8;
        juce::MidiBuffer midi;
        midi.ensureSize ((size_t) full.data.size());
        // Only the renders of the loop below may enter the sum of events.
        tc.getChain().blocks.clear();
        int heapCalls = 0;

        for (int block = 0; block < numFull + numEmpty; ++block)
        {
            midi = block < numFull ? full : empty;
            // Created after the MIDI has been copied, so that copy isn't counted, and renewed for
            // each block, so the count covers just the processBlock call.
            const ScopedHeapAllocationCounter counter;
            tc.processBlock (buffer, midi);
            heapCalls += counter.get();
        }

        int rendered = 0, mostInARender = 0;

        for (const auto& b : tc.getChain().blocks)
        {
            rendered += b.numEvents;
            mostInARender = juce::jmax (mostInARender, b.numEvents);
        }

        const int sent = numFull * c.eventsPerBlock;
        const int refused = tc.getNumRefusedMidiEvents();

        EXPECT_EQ (heapCalls, 0) << name;
        // The empty blocks at the end have flushed what was held back, so nothing may be pending
        // here. An event that was dropped without being counted, or rendered twice, breaks the
        // sum.
        EXPECT_EQ (rendered + refused, sent) << name << ": every event rendered or counted";
        EXPECT_LE (mostInARender, OrvaEventBuffer::bufferSize) << name;
        EXPECT_EQ (refused > 0, c.refusesSome) << name << ", refused " << refused;
    }
}

// Events a full event buffer refused on the audio thread are logged by the
// engine's timer on the message thread, each once, by one engine of two.
TEST (RenderEntry, EventsThatAFullEventBufferRefusedAreLoggedOnce)
{
    auto tc = makePrepared (512);
    auto other = makePrepared (512);
    // The refusals are shared by all event buffers, so any that earlier tests left behind are
    // taken away first. Otherwise the logged number could be more than 5.
    OrvaEventBuffer::takeUnreportedRefusals();
    test::LogText log;

    // Fills a buffer to the brim and adds five more events. The refusals are raised on a separate
    // thread, as they would be during rendering, and the log has to be written from the message
    // loop that is pumped below.
    std::thread ([]
    {
        OrvaEventBuffer b;

        for (int i = 0; i < OrvaEventBuffer::bufferSize + 5; ++i)
            b.addEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, 1));
    }).join();

    const juce::String line ("5 events were refused: an event buffer was full");
    EXPECT_TRUE (test::pumpUntil ([&] { return log.get().contains (line); }, 5000)) << log.get();
    orva::test::pump (1100); // both engines' timers run again
    // Finding the first and the last occurrence at the same place means that the line was logged
    // once, although two engines had the chance to report it.
    EXPECT_EQ (log.get().indexOf (line), log.get().lastIndexOf (line)) << log.get();
    // A report takes the refusals with it, so neither engine has anything left to tell.
    EXPECT_EQ (tc->reportRefusedBufferEvents() + other->reportRefusedBufferEvents(), 0);
}

TEST (RenderEntry, WhatTheEngineAddsToAFullBlockWaitsAndNeverGrowsTheCallersBuffer)
{
    auto tc = makePrepared (512);
    juce::AudioSampleBuffer buffer (2, 512);

    juce::MidiBuffer midi;
    // Fills the buffer with exactly as many events as one render takes, so anything the engine
    // wants to add has no room. clear() keeps the allocated memory, which the storage check in
    // render relies on.
    const auto fill = [&midi]
    {
        midi.clear();

        for (int i = 0; i < OrvaEventBuffer::bufferSize; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), i);
    };

    const auto render = [&]
    {
        // If the engine added its own events to this buffer and made it grow, the data would
        // usually move, and the address after the call would differ.
        const auto* storage = midi.data.begin();
        const ScopedHeapAllocationCounter counter;
        tc->processBlock (buffer, midi);
        EXPECT_EQ (counter.get(), 0);
        EXPECT_EQ (midi.data.begin(), storage) << "the caller's buffer kept its room";
    };

    // On-screen keys, then the MPE mode's reset messages, meet a block as full as a render takes.
    fill();
    tc->getKeyboardState().noteOn (1, 72, 1.0f);
    tc->getKeyboardState().noteOff (1, 72, 0.0f);
    render();
    midi.clear();
    render();

    // Switching the mode asks for an all-notes-off and for reset messages. The former takes the
    // place of the next block's events, the latter have to wait for the block after that.
    tc->getMacroManager().getMidiControlAutomationHandler()->getMpeData().setMpeMode (true);
    fill();
    render();
    midi.clear();
    render();

    // Block 0 holds the full set of controllers, 1 the two keys, 2 only the all-notes-off in place
    // of the second full set, and 3 the two reset messages.
    const auto& blocks = tc->getChain().blocks;
    ASSERT_EQ (blocks.size(), 4u);
    EXPECT_EQ (blocks[0].numEvents, OrvaEventBuffer::bufferSize);
    ASSERT_EQ (blocks[1].numEvents, 2) << "the keys waited for a block with room";
    EXPECT_EQ (blocks[1].events[0].getNoteNumber(), 72);
    EXPECT_TRUE (blocks[1].events[0].isNoteOn());
    EXPECT_TRUE (blocks[1].events[1].isNoteOff());
    ASSERT_EQ (blocks[2].numEvents, 1);
    EXPECT_TRUE (blocks[2].events[0].isAllNotesOff()) << "the mode change's all-notes-off";
    ASSERT_EQ (blocks[3].numEvents, 2) << "the reset messages waited for a block with room";
    EXPECT_EQ (blocks[3].events[0].getControllerNumber(), 74);
    EXPECT_TRUE (blocks[3].events[1].isPitchWheel());
    // Events that wait for a later block or give way to an all-notes-off don't count as refused.
    EXPECT_EQ (tc->getNumRefusedMidiEvents(), 0);
}
