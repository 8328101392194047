// A time-variant modulator's processBlock and note callbacks on the audio
// thread allocate nothing once the first block has run. Counts allocations
// through replaced global operators: a program of its own.

#include "tests/AllocationCounter.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

#include "engine/script_processors/modules/JavascriptModulators.h"

namespace orva
{
namespace
{

struct ScriptModuleAllocation : public test::ScriptModuleRig
{
};

TEST_F (ScriptModuleAllocation, TimeVariantBlocksAllocateNothingAfterTheFirst)
{
    auto* tv = add<JavascriptTimeVariantModulator> (*sine->getGainChain(), "ScriptTimeVariantModulator", "TV");
    ASSERT_NE (tv, nullptr);

    // Bodies go by callback index: onInit, prepareToPlay, processBlock, onNoteOn, onNoteOff. The
    // registers, the loop index among them, are declared in onInit because the other bodies share
    // them.
    const std::vector<juce::String> bodies {
        "reg i = 0; reg phase = 0.0; reg delta = 0.0; reg notes = 0; reg blocks = 0;",
        "delta = 2.0 * Math.PI * 3.0 / (sampleRate / 8.0);",
        "blocks++; for (i = 0; i < buffer.length; i++) { buffer[i] = 0.5 + 0.5 * Math.sin(phase); phase += delta; }",
        "notes++;",
        "notes++;"
    };

    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());

    constexpr int numBlocks = 2000;
    // Starts at -1 so that the check for 0 fails if the audio callback did not run to its end.
    int allocations = -1, events = 0;

    audio.call ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Reserves the event storage up front; clear() keeps it, so addEvent adds no allocation of
        // the test's own to the count.
        midi.ensureSize (1024);

        for (int b = 0; b <= numBlocks; ++b)
        {
            midi.clear();

            // A note-on every fourth block, its note-off two blocks later: b = 4 starts note 64,
            // and b = 6 ends 60 + (6 - 2) % 12 = 64. With the note-on of b = 2000 that makes 501 +
            // 500 = 1001 events.
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), 64);
            else if (b % 4 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b - 2) % 12), 128);

            events += midi.getNumEvents();

            // Block 0 may do one-time work, so the count covers blocks 1 to 2000.
            if (b == 1)
            {
                allocationCount = 0;
                countAllocations = true;
            }

            buffer.clear();
            controller.processBlock (buffer, midi);
        }

        countAllocations = false;
        allocations = allocationCount.load();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (tv->getLastErrorMessage().isEmpty()) << tv->getLastErrorMessage();
    // A script that did not run would allocate nothing either; the two counters show that the
    // blocks and both note callbacks were really executed.
    EXPECT_GE ((int) evaluate (*tv, "blocks"), numBlocks);
    EXPECT_EQ ((int) evaluate (*tv, "notes"), events);
}

// The note callback hands its bypass and the host latency to the message
// thread: the posts allocate nothing, the first of the thread among them,
// and the message thread applies both afterwards.
TEST_F (ScriptModuleAllocation, ChangesPostedFromANoteCallbackAllocateNothing)
{
    auto* tv = add<JavascriptTimeVariantModulator> (*sine->getGainChain(), "ScriptTimeVariantModulator", "TV");
    ASSERT_NE (tv, nullptr);

    constexpr int numNotes = 10;
    // Each note-on posts a new latency, 16 up to 160, and the tenth posts the bypass too. The
    // note-off body is empty, so notes counts note-ons alone.
    const std::vector<juce::String> bodies {
        "reg notes = 0;",
        "",
        "",
        "notes++; Engine.setLatencySamples(notes * 16); if (notes == " + juce::String (numNotes) + ") Modulator.setBypassed(true);",
        ""
    };

    ASSERT_TRUE (compile (*tv, bodies).r.wasOk());

    int allocations = -1;

    audio.call ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // The first block renders without notes, outside the count.
        for (int b = 0; b <= 4 * numNotes; ++b)
        {
            midi.clear();

            // Note-ons fall in blocks 1, 5 and so on to 37, ten in all. The first lies in the
            // first counted block, which puts the thread's first post inside the count.
            if (b % 4 == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 64);
            else if (b % 4 == 3)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 64);

            if (b == 1)
            {
                allocationCount = 0;
                countAllocations = true;
            }

            buffer.clear();
            controller.processBlock (buffer, midi);
        }

        countAllocations = false;
        allocations = allocationCount.load();
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (tv->getLastErrorMessage().isEmpty()) << tv->getLastErrorMessage();
    EXPECT_EQ ((int) evaluate (*tv, "notes"), numNotes);
    // The changes arrive on another thread, so they are waited for. The expected 160 is the tenth
    // note's value: the last post has to win.
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return tv->isBypassed() && controller.getLatencySamples() == 16 * numNotes; }))
        << "latency " << controller.getLatencySamples();
}

} // namespace
} // namespace orva
