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
        int allocations = -1;

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b <= numBlocks; ++b)
            {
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

                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);
            }

            countAllocations = false;
            allocations = allocationCount.load();
        });

        return allocations;
    }
};

TEST_F (HardcodedAllocation, EveryProcessorsEventCallbacksAllocateNothing)
{
    for (const char* type : { "ChannelFilter", "ChannelSetter", "MidiMuter", "CCSwapper",
                              "LegatoWithRetrigger", "ReleaseTrigger", "CC2Note" })
    {
        SCOPED_TRACE (type);
        auto* p = add (type);
        ASSERT_NE (p, nullptr);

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

        EXPECT_EQ (allocationsOfBlocks (2000), 0);
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

TEST_F (HardcodedAllocation, GroupStepsOnASamplerAllocateNothing)
{
    for (int groups : { 1, 2, 8 })
    {
        SCOPED_TRACE (groups);
        auto* sampler = new ModulatorSampler (&controller, "Sampler", 8);
        controller.getMainSynthChain()->getHandler()->add (sampler, nullptr);
        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) groups, juce::dontSendNotification);
        controller.prepareToPlay (sampleRate, blockSize);

        auto* p = addTo (sampler, "CC2Note", "ToNote");
        ASSERT_NE (p, nullptr);
        setControl (p, "ccSelector", 1);
        ASSERT_TRUE (holdKey (p));

        EXPECT_EQ (allocationsOfBlocks (1000), 0);
        removeSampler (sampler);
    }
}

} // namespace
} // namespace orva
