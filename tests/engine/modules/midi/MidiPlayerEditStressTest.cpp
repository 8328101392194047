#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/AllocationCounter.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"

namespace {

using namespace orva;
using namespace orva::test::midi;

constexpr double sampleRate = 44100.0;
constexpr int hostBlock = 64;

/** One quarter: two short notes and a mod-wheel stream (a controller every
    eight ticks, so that the audio thread walks events in most blocks).
    The variant moves the notes, so that each edit really changes the track. */
juce::MidiMessageSequence makeStressTrack (int variant)
{
    auto track = makeTrack ({ { 57 + variant % 5, 10.0 + variant % 7, 40.0 + variant % 7 },
                              { 64 - variant % 3, 490.0, 520.0 } });

    for (int tick = 0; tick < 960; tick += 8)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, (tick + variant) % 128), (double) tick);

    track.updateMatchedPairs();
    return track;
}

OrvaMidiSequence::Ptr makeStressSequence (int variant)
{
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();
    seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeStressTrack (variant)));
    seq->setForcedLength (1.0);
    seq->setSequenceId (juce::Identifier ("Stress" + juce::String (variant % 4)));
    return seq;
}

/** The largest step between neighbouring samples, and the step that 99.9 % of them stay below. */
struct Steps
{
    float largest = 0.0f, typical = 0.0f;
};

Steps stepsOf (const std::vector<float>& signal)
{
    std::vector<float> steps;
    steps.reserve (signal.size());

    // a NaN marks where blocks were left out
    for (size_t i = 1; i < signal.size(); ++i)
        if (! std::isnan (signal[i]) && ! std::isnan (signal[i - 1]))
            steps.push_back (std::abs (signal[i] - signal[i - 1]));

    Steps s;

    if (steps.empty())
        return s;

    s.largest = *std::max_element (steps.begin(), steps.end());
    auto at = steps.begin() + (std::ptrdiff_t) ((double) steps.size() * 0.999);
    std::nth_element (steps.begin(), at, steps.end());
    s.typical = *at;
    return s;
}

/** A sine generator with a soft envelope, its MIDI chain holding the player,
    rendered at host block 64 on its own thread as fast as it goes. Counts what
    the audio thread allocates and frees once it has settled. The output keeps
    a share of blocks per edit (a NaN where blocks were left out), so that it
    spans every edit whichever thread the scheduler lets run ahead. */
struct StressRig
{
    StressRig()
    {
        sine = new SineSynth (&tc, "sine", 16);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        sine->setAttribute (ModulatorSynth::Gain, 0.25f, juce::dontSendNotification);

        auto* envelope = new SimpleEnvelope (&tc, "Soft", 16, Modulation::GainMode);
        sine->getGainChain()->getHandler()->add (envelope, nullptr);
        envelope->setAttribute (SimpleEnvelope::Attack, 5.0f, juce::dontSendNotification);
        envelope->setAttribute (SimpleEnvelope::Release, 20.0f, juce::dontSendNotification);

        player = new MidiPlayer (&tc, "Player");
        sine->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        tc.prepareToPlay (sampleRate, hostBlock);

        // Ten times as fast: about 28 ticks, so a dozen controllers, a block.
        player->setAttribute (MidiPlayer::PlaybackSpeed, 10.0f, juce::dontSendNotification);
        player->appendSequence (makeStressSequence (0));
        output.reserve (1 << 23);
    }

    ~StressRig()
    {
        stop();
        tc.getMainSynthChain()->getHandler()->clearAsync();
        test::AudioDriver::waitFor ([] { return false; }, 30);
    }

    void start()
    {
        running = true;
        audio = std::thread ([this]
        {
            bool skipped = false;
            juce::AudioSampleBuffer buffer (2, hostBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            // The first blocks set up what the thread keeps (its queue
            // bookkeeping, the engine's knowledge of the thread).
            for (int i = 0; i < 50; ++i)
            {
                buffer.clear();
                tc.processBlock (buffer, midi);
            }

            freeCount = 0;
            ScopedAllocationCounter counter;

            while (running.load())
            {
                buffer.clear();
                tc.processBlock (buffer, midi);

                const auto quota = (size_t) (edits.load() + 1) * blocksPerEdit * hostBlock;

                if (output.size() + hostBlock + 1 <= std::min (quota, output.capacity()))
                {
                    if (skipped)
                        output.push_back (std::numeric_limits<float>::quiet_NaN());

                    output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
                    skipped = false;
                }
                else
                {
                    skipped = true;
                }

                ++blocks;
            }

            allocations = counter.get();
            frees = freeCount.load();
        });
    }

    void stop()
    {
        running = false;

        if (audio.joinable())
            audio.join();
    }

    /** Waits (on the message thread) until the audio thread has rendered n more blocks. */
    void waitForBlocks (int n)
    {
        const int target = blocks.load() + n;

        while (blocks.load() < target)
            std::this_thread::yield();
    }

    test::SynthController tc;
    SineSynth* sine = nullptr;
    MidiPlayer* player = nullptr;

    std::thread audio;
    std::atomic<bool> running { false };
    std::atomic<int> blocks { 0 }, edits { 0 };
    size_t blocksPerEdit = 1;
    int allocations = -1, frees = -1;
    std::vector<float> output;
};

} // namespace

// Edits of the player's sequences from the message thread while the audio
// thread plays them: tracks replaced (through edits and directly), sequences
// added, selected, cleared and restored. The audio thread never reads a freed
// track or sequence, never frees one, and the sound has no click.
TEST (MidiPlayerEditStress, TenThousandEditsWhileTheSequencePlays)
{
    constexpr int numEdits = 10000;

    // Edits that replace the current track, as event lists (samples).
    std::vector<juce::Array<OrvaEvent>> editEvents;

    for (int v = 0; v < 4; ++v)
        editEvents.push_back (makeStressSequence (v + 10)->toEventList (sampleRate, 120.0));

    // A stored list of two sequences, restored in place of the current ones.
    juce::ValueTree state;

    {
        StressRig source;
        source.player->appendSequence (makeStressSequence (20));
        state = source.player->exportAsValueTree();
    }

    StressRig rig;
    rig.blocksPerEdit = rig.output.capacity() / ((size_t) (hostBlock + 1) * numEdits);
    auto& player = *rig.player;
    ASSERT_TRUE (player.play (0));
    rig.start();
    rig.waitForBlocks (20);

    for (int i = 0; i < numEdits; ++i)
    {
        switch (i % 8)
        {
            case 0:
            case 1:
                player.applyEdit (editEvents[(size_t) (i / 8) % editEvents.size()]);
                break;
            case 2:
                if (auto seq = player.getCurrentSequence())
                    seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeStressTrack (i)));
                break;
            case 3:
                player.appendSequence (makeStressSequence (i));
                break;
            case 4:
                player.setAttribute (MidiPlayer::CurrentSequence, (float) (1 + i % juce::jmax (1, player.getNumSequences())),
                                     juce::dontSendNotification);
                break;
            case 5:
                player.clearSequences();
                player.appendSequence (makeStressSequence (i));
                break;
            case 6:
                if (i % 64 == 6)
                    player.restoreFromValueTree (state);
                else
                    player.emptyCurrentSequence();
                break;
            default:
                player.play (0);
                break;
        }

        ++rig.edits;
        rig.waitForBlocks (1);
    }

    rig.waitForBlocks (200);
    rig.stop();

    EXPECT_GE (rig.blocks.load(), numEdits);
    EXPECT_EQ (rig.frees, 0) << "the audio thread freed memory";
    EXPECT_EQ (rig.allocations, 0) << "the audio thread allocated memory";

    // The notes sounded, and no step goes beyond what the signal itself does.
    const auto steps = stepsOf (rig.output);
    EXPECT_GT (steps.typical, 0.0f);
    EXPECT_LE (steps.largest, 4.0f * steps.typical) << "largest step " << steps.largest << ", 99.9 % below " << steps.typical;
}
