// The built-in MIDI processors' event callbacks allocate nothing on the
// audio thread. Counts allocations through replaced global operators: a
// program of its own.

#include "tests/AllocationCounter.h"
#include "tests/scripting/hardcoded/HardcodedRig.h"

#include "sampler/ModulatorSampler.h"

namespace orva
{
namespace
{

using test::cc;
using test::off;
using test::on;

struct HardcodedAllocation : public test::HardcodedRig
{
    /** Renders `numBlocks` blocks, each with a note pair, a controller, a
        pitch bend and an aftertouch; the allocations of every block after the first. */
    int allocationsOfBlocks (int numBlocks)
    {
        // Stays -1 unless the lambda has run to its end, so a call that never took place cannot
        // pass for zero allocations.
        int allocations = -1;

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            // Reserved ahead of the counted blocks, so that adding the events does not itself
            // allocate.
            midi.ensureSize (1024);

            // One block more than asked for: block 0 warms up, and blocks 1 to numBlocks are
            // counted.
            for (int b = 0; b <= numBlocks; ++b)
            {
                // Notes run from 40 to 79, channels from 1 to 3 and controller values from 1 to
                // 120, so the input changes from block to block. The note-off repeats the channel
                // and note of its note-on, so no key stays down after its block.
                const int note = 40 + b % 40;
                midi.clear();
                midi.addEvent (on (1 + b % 3, note, 100), 16);
                midi.addEvent (cc (1, 64, 1 + b % 120), 100);
                midi.addEvent (cc (1, 1, 1 + b % 120), 120);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 130);
                midi.addEvent (juce::MidiMessage::channelPressureChange (1, 40), 140);
                midi.addEvent (off (1 + b % 3, note), 300);
                buffer.clear();
                synth->handled.clear();

                // Counting starts only after block 0 has been processed, which leaves out what the
                // processor sets up on its first events.
                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);
            }

            // Switched off before the total is read, so nothing that runs after the loop is added
            // to it.
            countAllocations = false;
            allocations = allocationCount.load();
        });

        return allocations;
    }
};

// Each type is added, set up, measured and removed before the next, so a failure belongs to the
// type named in the trace.
TEST_F (HardcodedAllocation, EveryProcessorsEventCallbacksAllocateNothing)
{
    for (const char* type : { "ChannelFilter", "ChannelSetter", "MidiMuter", "CCSwapper",
                              "LegatoWithRetrigger", "ReleaseTrigger", "CC2Note" })
    {
        SCOPED_TRACE (type);
        auto* p = add (type);
        ASSERT_NE (p, nullptr);

        // 64 is one of the two controllers that every block sends, so the selected controller does
        // arrive. With a number that is not in the stream, its path would go unmeasured.
        if (juce::String (type) == "CC2Note")
            setControl (p, "ccSelector", 64);

        if (juce::String (type) == "ReleaseTrigger")
        {
            setControl (p, "TimeAttenuate", 1);
            setControl (p, "Time", 0.5);
        }

        if (juce::String (type) == "MidiMuter")
        {
            setControl (p, "ignoreButton", 1);
            setControl (p, "fixStuckNotes", 1);
        }

        // Evaluated after the controls are set, so their own allocations fall outside the count.
        EXPECT_EQ (allocationsOfBlocks (2000), 0);
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

// Holds a chord for about ten seconds, releases it, and counts from the block in which the keys go
// down until eight blocks after the one in which they go up.
TEST_F (HardcodedAllocation, ArpeggiatorWithTenKeysOverFourOctavesAllocatesNothing)
{
    // Chords, up and random with ten keys; every key over four octaves
    // gives 176 notes, more than the 128 keys of the input.
    for (const auto& run : { std::pair (6, 10), std::pair (1, 10), std::pair (5, 10), std::pair (6, 128), std::pair (1, 128) })
    {
        const int direction = run.first, numKeys = run.second; // lambdas capture variables, not bindings
        SCOPED_TRACE (juce::String (direction) + " with " + juce::String (numKeys) + " keys");
        // Ten keys lie three semitones apart, from 40 to 67. With 128 keys, every note number from
        // 0 to 127 is held.
        auto key = [numKeys] (int k) { return numKeys == 128 ? k : 40 + 3 * k; };
        auto* p = add ("Arpeggiator", "Arp" + juce::String (direction));
        ASSERT_NE (p, nullptr);
        setControl (p, "OctaveRange", 4);
        setControl (p, "SequenceComboBox", direction);
        setControl (p, "NumStepSlider", 16);
        setControl (p, "SpeedKnob", 18); // the fastest steps
        render (4);

        int allocations = -1, noteOns = 0;
        // Ten seconds cut down to whole blocks.
        const int numBlocks = (int) (10.0 * sampleRate / blockSize);

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            // Block 0 is empty, the chord starts in block 1 and ends in block numBlocks, and the
            // eight blocks after that cover what follows the release.
            for (int b = 0; b <= numBlocks + 8; ++b)
            {
                midi.clear();

                for (int k = 0; k < numKeys; ++k)
                {
                    if (b == 1)
                        midi.addEvent (on (1, key (k), 100), 16 + k);

                    if (b == numBlocks)
                        midi.addEvent (off (1, key (k)), 16 + k);
                }

                buffer.clear();
                synth->handled.clear();

                // Must come after the events are added. JUCE stores a note message in 9 bytes, so
                // 128 keys need 1152, more than the 1024 reserved. The buffer grows here in block
                // 1 before counting starts, and the note-offs later fit into the memory it kept.
                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);

                // Only artificial note-ons count, which leaves out the keys sent in above. handled
                // is cleared before each block, so no event is counted twice.
                for (const auto& e : synth->handled)
                    noteOns += e.type == OrvaEvent::Type::NoteOn && e.artificial ? 1 : 0;
            }

            countAllocations = false;
            allocations = allocationCount.load();
        });

        EXPECT_EQ (allocations, 0);
        // Without this check an arpeggiator that stayed silent would also pass with zero
        // allocations.
        EXPECT_GT (noteOns, 100) << "it played";
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

// A fresh sampler for each group count, so no state carries over from one count to the next.
TEST_F (HardcodedAllocation, GroupStepsOnASamplerAllocateNothing)
{
    for (int groups : { 1, 2, 8 })
    {
        SCOPED_TRACE (groups);
        auto* sampler = new ModulatorSampler (&controller, "Sampler", 8);
        controller.getMainSynthChain()->getHandler()->add (sampler, nullptr);
        // Its voices are made on the loading thread: nothing may touch them meanwhile.
        waitForLoadingThread (sampler);
        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) groups, juce::dontSendNotification);
        // Prepared again because the sampler joined the chain after the fixture's own setup.
        controller.prepareToPlay (sampleRate, blockSize);

        auto* p = addTo (sampler, "CC2Note", "ToNote");
        ASSERT_NE (p, nullptr);
        // Controller 1 is the other one that allocationsOfBlocks sends, so it arrives in every
        // block.
        setControl (p, "ccSelector", 1);
        ASSERT_TRUE (holdKey (p));

        EXPECT_EQ (allocationsOfBlocks (1000), 0);
        removeSampler (sampler);
    }
}

} // namespace
} // namespace orva
