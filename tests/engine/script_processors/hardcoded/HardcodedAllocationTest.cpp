// The built-in MIDI processors' event callbacks, and their controls set on
// the audio thread, allocate nothing there. Counts allocations through
// replaced global operators: a program of its own.

#include "tests/AllocationCounter.h"
#include "tests/engine/script_processors/hardcoded/HardcodedRig.h"

#include "engine/sampler/ModulatorSampler.h"
#include "engine/script_processors/hardcoded/Arpeggiator.h"

#include <set>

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
        // Stays at -1 if the lambda never runs, so the comparison with 0 in the tests then fails
        // instead of passing by chance.
        int allocations = -1;

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            // Reserved before counting begins. The loop refills this buffer while the counter is
            // on, so growth of the test's own buffer would be counted against the processors.
            midi.ensureSize (1024);

            // Block 0 is a warm-up outside the count, so the bound is inclusive: 2000 asks for
            // 2001 blocks and counts 2000.
            for (int b = 0; b <= numBlocks; ++b)
            {
                // Notes run from 40 to 79 and channels from 1 to 3. Block 41 plays note 41 on
                // channel 3, and the note-off below repeats both expressions so that it always
                // matches its note-on.
                const int note = 40 + b % 40;
                midi.clear();
                midi.addEvent (on (1 + b % 3, note, 100), 16);
                // The value runs from 1 to 120 and is never 0, and it arrives between the note-on
                // at 16 and the note-off at 300. A generator listening to this controller
                // therefore has a held key and a value to play.
                midi.addEvent (cc (1, 64, 1 + b % 120), 100);
                midi.addEvent (cc (1, 1, 1 + b % 120), 120);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 130);
                midi.addEvent (juce::MidiMessage::channelPressureChange (1, 40), 140);
                midi.addEvent (off (1 + b % 3, note), 300);
                buffer.clear();
                // Emptied for each block, because a record growing over thousands of blocks could
                // allocate by itself and spoil the count.
                synth->handled.clear();

                // The counter is armed after the events of block 1 are in the buffer and stays on
                // between blocks. From block 2 on, the test's own clearing and filling is counted
                // too, hence the reserved buffer.
                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);
            }

            // Switched off on the audio thread, before the result is read, so later work of the
            // test is not counted.
            countAllocations = false;
            allocations = allocationCount.load();
        });

        return allocations;
    }
};

// The arpeggiator is left out here: it needs held chords and many steps, which its own test below
// provides.
TEST_F (HardcodedAllocation, EveryProcessorsEventCallbacksAllocateNothing)
{
    for (const char* type : { "ChannelFilter", "ChannelSetter", "MidiMuter", "CCSwapper",
                              "LegatoWithRetrigger", "ReleaseTrigger", "CC2Note" })
    {
        SCOPED_TRACE (type);
        auto* p = add (type);
        ASSERT_NE (p, nullptr);

        // Matches the controller 64 sent in each block, so the note generating path runs and not
        // just the pass-through.
        if (juce::String (type) == "CC2Note")
            setControl (p, "ccSelector", 64);

        // Attenuation has to be on for the held time to be turned into a table index; without it
        // that path would go uncounted.
        if (juce::String (type) == "ReleaseTrigger")
        {
            setControl (p, "TimeAttenuate", 1);
            setControl (p, "Time", 0.5);
        }

        // Both switches together exercise the muting and the handling of note-offs that are let
        // through.
        if (juce::String (type) == "MidiMuter")
        {
            setControl (p, "ignoreButton", 1);
            setControl (p, "fixStuckNotes", 1);
        }

        EXPECT_EQ (allocationsOfBlocks (2000), 0);
        // Gives the notes still sounding some blocks to end before their processor leaves the
        // chain.
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

TEST_F (HardcodedAllocation, ArpeggiatorWithTenKeysOverFourOctavesAllocatesNothing)
{
    // Chords, up and random with ten keys; every key over four octaves
    // gives 176 notes, more than the 128 keys of the input.
    for (const auto& run : { std::pair (6, 10), std::pair (1, 10), std::pair (5, 10), std::pair (6, 128), std::pair (1, 128) })
    {
        const int direction = run.first, numKeys = run.second; // lambdas capture variables, not bindings
        SCOPED_TRACE (juce::String (direction) + " with " + juce::String (numKeys) + " keys");
        // Ten keys lie three semitones apart, from 40 to 67; with 128 keys each one is its own
        // note number, from 0 to 127.
        auto key = [numKeys] (int k) { return numKeys == 128 ? k : 40 + 3 * k; };
        auto* p = add ("Arpeggiator", "Arp" + juce::String (direction));
        ASSERT_NE (p, nullptr);
        setControl (p, "OctaveRange", 4);
        setControl (p, "SequenceComboBox", direction);
        setControl (p, "NumStepSlider", 16);
        setControl (p, "SpeedKnob", 18); // the fastest steps
        render (4);

        int allocations = -1, noteOns = 0;
        // Ten seconds of audio, enough for the held chord to go through many steps.
        const int numBlocks = (int) (10.0 * sampleRate / blockSize);

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            // The keys go down in block 1 and up in block `numBlocks`. The eight blocks after that
            // are still counted, so the end of the pattern is covered as well.
            for (int b = 0; b <= numBlocks + 8; ++b)
            {
                midi.clear();

                // Each key gets its own sample position, up to 16 + 127 = 143. The note-ons enter
                // the buffer before the counter is armed, so any growth for 128 of them is not
                // counted, and the note-offs later need no more room.
                for (int k = 0; k < numKeys; ++k)
                {
                    if (b == 1)
                        midi.addEvent (on (1, key (k), 100), 16 + k);

                    if (b == numBlocks)
                        midi.addEvent (off (1, key (k)), 16 + k);
                }

                buffer.clear();
                synth->handled.clear();

                if (b == 1)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                controller.processBlock (buffer, midi);

                // Only generated notes count here, not the keys played in. Without this proof that
                // the arpeggiator ran, zero allocations would say nothing.
                for (const auto& e : synth->handled)
                    noteOns += e.type == OrvaEvent::Type::NoteOn && e.artificial ? 1 : 0;
            }

            countAllocations = false;
            allocations = allocationCount.load();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_GT (noteOns, 100) << "it played";
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

// Every control of every kind set through its attribute on the audio thread:
// nothing allocates; the controls whose change allocates wait for the message
// thread, all others hold the value at once.
TEST_F (HardcodedAllocation, EveryControlSetOnTheAudioThreadAllocatesNothing)
{
    // Each kind is paired with the names of those of its controls whose change waits for the
    // message thread. An empty set means that every control takes effect at once.
    const std::pair<const char*, std::set<juce::String>> kinds[] = {
        { "ChannelFilter", {} }, { "ChannelSetter", {} }, { "MidiMuter", {} }, { "CCSwapper", {} },
        { "LegatoWithRetrigger", {} },
        { "ReleaseTrigger", { "TimeAttenuate", "TimeTable" } },
        { "CC2Note", { "Bypass" } }, // its owner is no sampler: the refusal's report allocates
        { "Arpeggiator", { "NumStepSlider", "SemiToneSliderPack", "VelocitySliderPack", "LengthSliderPack", "NoteLabel",
                           "VeloLabel", "LengthLabel", "MIDILabel1", "MIDILabel2", "MIDILabel3", "MIDILabel4", "packBg" } },
    };

    for (const auto& [type, waiting] : kinds)
    {
        SCOPED_TRACE (type);
        auto* p = add (type);
        ASSERT_NE (p, nullptr);
        render (2);

        const int numControls = p->getContent().getNumComponents();
        int allocations = -1;

        audio.call ([&, p = p]
        {
            allocationCount = 0;
            countAllocations = true;

            // Goes through the controls by index, with no block rendered in between, so the count
            // covers the setting alone and not the processing of events.
            for (int i = 0; i < numControls; ++i)
                p->setAttribute (i, 1.0f, juce::sendNotificationAsync);

            countAllocations = false;
            allocations = allocationCount.load();
        });

        EXPECT_EQ (allocations, 0);

        for (int i = 0; i < numControls; ++i)
        {
            const auto name = p->getContent().getComponent (i)->getName().toString();
            SCOPED_TRACE (name);
            // Compared in both directions: for "ReleaseTrigger", "TimeAttenuate" must be pending
            // and "Time" must not. A control missing from the set fails just as one listed
            // needlessly does.
            EXPECT_EQ (p->isAttributeChangePending (i), waiting.count (name) > 0);
            // The attribute reads back the new value even while the change is still waiting.
            EXPECT_EQ (p->getAttribute (i), 1.0f);
        }

        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

// A control set on the audio thread by the callback of a script before the
// processor, at the block's first event, acts on that event and the rest of
// the block.
TEST_F (HardcodedAllocation, AControlSetOnTheAudioThreadActsOnTheEventsOfItsBlock)
{
    // `before` is played ahead of the measured block, `set` is written by the script at the first
    // event, and `events` make up the measured block. `check` may be empty.
    struct Case
    {
        const char* type;
        std::vector<test::Step> before;
        std::vector<std::pair<const char*, double>> set;
        std::vector<juce::MidiMessage> events;
        const char* handled; ///< the events the synth handled in the block, or null
        std::function<void (HardcodedScriptProcessor&)> check;
    };

    // In the "CC2Note" case key 60 is already held and the script selects controller 64 while
    // controller 64 itself arrives with 90. Expected are the controller and then note 60 at
    // velocity 90, which shows that the change reached the very event that triggered it.
    const Case cases[] = {
        { "ChannelSetter", {}, { { "channelNumber", 16 } }, { on (1, 60) }, "+60/100@16", {} },
        { "ChannelFilter", {}, { { "channelNumber", 2 } }, { on (1, 60), on (2, 61) }, "+61/100@2", {} },
        { "MidiMuter", {}, { { "ignoreButton", 1 } }, { on (1, 60), cc (1, 1, 5) }, "cc1=5@1", {} },
        { "CCSwapper", {}, { { "FirstCC", 1 }, { "SecondCC", 2 } }, { cc (1, 1, 5), cc (1, 2, 6) }, "cc2=5@1 cc1=6@1", {} },
        { "CC2Note", { on (1, 60) }, { { "ccSelector", 64 } }, { cc (1, 64, 90) }, "cc64=90@1 +60/90@1", {} },
        { "Arpeggiator", {}, { { "BypassButton", 1 } }, { on (1, 60) }, "+60/100@1", {} },
        { "Arpeggiator", {}, { { "OutputChannelSelector", 3 } }, { on (1, 60) }, "+60/100@1 +60/127@2", {} },
        { "ReleaseTrigger", { on (1, 60) }, { { "Time", 0.01 }, { "TimeAttenuate", 1 } }, { off (1, 60) }, nullptr,
          [] (HardcodedScriptProcessor& p)
          {
              // Held 1024 samples against 0.01 s: the last index, read only with attenuation on.
              EXPECT_EQ (dynamic_cast<ReleaseTriggerScriptProcessor&> (p).getLastTimeIndex(), 127);
          } },
    };

    for (const auto& c : cases)
    {
        // The control name is part of the trace because one type can appear in several cases.
        SCOPED_TRACE (juce::String (c.type) + " " + c.set.front().first);
        auto* p = add (c.type);
        ASSERT_NE (p, nullptr);
        render (2);
        run (p, c.before);

        // The rig's script runs before the processor: its first callback sets the controls.
        juce::String writes;

        // Builds one script line for each control, addressed by index. A misspelt name must stop
        // the test here, as a negative index would address no control.
        for (const auto& [name, value] : c.set)
        {
            const int index = p->getContent().getComponentIndex (name);
            ASSERT_GE (index, 0) << name;
            writes << "Target.setAttribute(" << index << ", " << value << ");\n";
        }

        // The same guarded body goes into three callbacks, since the first event may be a note-on,
        // a note-off or a controller. They share `done`, so the controls are written once.
        const auto once = "if (!done) {\ndone = true;\n" + writes + "}";
        // The script looks the processor up by name when it initialises, so it is compiled after
        // the processor has been added.
        ASSERT_TRUE (compile (test::Script ("const var Target = Synth.getMidiProcessor(\"Built-in\");\nreg done = false;",
                                            once, once, once)).r.wasOk());
        render (2);

        int allocations = -1;
        synth->handled.clear();

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            // Rising positions (10, 11, ...) keep the events in the order of the table.
            for (size_t i = 0; i < c.events.size(); ++i)
                midi.addEvent (c.events[i], 10 + (int) i);

            buffer.clear();
            // This block does not go through the rig's `render`, so the block start and the
            // running sample position are kept in step by hand.
            synth->blockStart = renderedSamples;
            allocationCount = 0;
            countAllocations = true;
            controller.processBlock (buffer, midi);
            countAllocations = false;
            allocations = allocationCount.load();
            renderedSamples += blockSize;
        });

        EXPECT_EQ (allocations, 0);

        if (c.handled != nullptr)
        {
            EXPECT_EQ (describe (synth->handled), juce::String (c.handled));
        }

        if (c.check)
            c.check (*p);

        // An empty script replaces the one holding a reference to the processor before that
        // processor is removed. Most cases also leave a key down, which the call below releases.
        ASSERT_TRUE (compile (test::Script()).r.wasOk());
        controller.allNotesOff();
        render (8);
        synth->getMidiProcessorChain()->getHandler()->remove (p);
    }
}

// Covers the generator with a sampler as its owner, where each matching controller can also step
// the round-robin group. One and two groups leave a single pair to draw, eight leave four.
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
        controller.prepareToPlay (sampleRate, blockSize);

        auto* p = addTo (sampler, "CC2Note", "ToNote");
        ASSERT_NE (p, nullptr);
        // The block loop sends controller 1 in each block, so the generator is triggered every
        // time.
        setControl (p, "ccSelector", 1);
        ASSERT_TRUE (holdKey (p));

        EXPECT_EQ (allocationsOfBlocks (1000), 0);
        removeSampler (sampler);
    }
}

} // namespace
} // namespace orva
