// The audio thread of a script master effect allocates nothing once it runs:
// a processBlock that scales every channel, with two routed channels (the
// stereo pair) and with four (the whole buffer), and one that fails, then
// passes the dry signal. Counts allocations through replaced global
// operators: a program of its own.

#include "tests/AllocationCounter.h"
#include "tests/engine/scripting/ScriptEffectsRig.h"

namespace orva
{
namespace
{

using Rig = test::ScriptEffectsRig;

/** The allocations of blocks first to numBlocks (a note-on in block 0); the
    frees of those blocks go to `frees`. */
int allocationsOfBlocks (Rig& rig, int numBlocks, int* frees = nullptr, int first = 1)
{
    int allocations = -1;

    rig.audio.call ([&]
    {
        juce::AudioSampleBuffer buffer (2, Rig::blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int b = 0; b <= numBlocks; ++b)
        {
            midi.clear();

            if (b == 0 && first > 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

            if (b == first)
            {
                allocationCount = 0;
                freeCount = 0;
                countAllocations = true;
            }

            buffer.clear();
            rig.controller.processBlock (buffer, midi);
        }

        countAllocations = false;
        allocations = allocationCount.load();

        if (frees != nullptr)
            *frees = freeCount.load();
    });

    return allocations;
}

TEST (ScriptMasterEffectAllocation, ProcessBlockAllocatesNothingAfterTheFirstBlock)
{
    struct Case
    {
        int numChannels;
        const char* processBlock;
    };

    const Case cases[] = {
        { 2, "channels[0] *= 0.5; channels[1] *= 0.5; n = n + 1;" },
        { 4, "channels[0] *= 0.5; channels[1] *= 0.5; channels[2] *= 0.5; channels[3] *= 0.5; n = n + 1;" },
        { 4, "n = n + 1; channels[0] *= 0.5; var a = [[1], 2]; a.sort();" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processBlock);
        Rig rig (Rig::Kind::master, c.numChannels);
        ASSERT_TRUE (Rig::compile (*rig.fx, test::masterEffectScript ("reg n = 0;", c.processBlock)).r.wasOk());

        constexpr int numBlocks = 2000;
        EXPECT_EQ (allocationsOfBlocks (rig, numBlocks), 0);

        const bool fails = juce::String (c.processBlock).contains ("sort");
        EXPECT_EQ ((int) rig.evaluate (*rig.fx, "n"), fails ? 1 : numBlocks + 1);
        EXPECT_EQ (rig.fx->getLastErrorMessage().isEmpty(), ! fails) << rig.fx->getLastErrorMessage();
    }
}

TEST (ScriptMasterEffectAllocation, AfterARoutingChangeTheAudioThreadNeitherAllocatesNorFrees)
{
    Rig rig (Rig::Kind::master, 4);
    rig.fx->getMatrix().removeConnection (2, 2);
    rig.fx->getMatrix().removeConnection (3, 3);
    ASSERT_TRUE (Rig::compile (*rig.fx, test::masterEffectScript ("reg n = 0;", "n = channels.length;")).r.wasOk());

    int frees = -1;
    EXPECT_EQ (allocationsOfBlocks (rig, 4, &frees), 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ ((int) rig.evaluate (*rig.fx, "n"), 2);

    // The new array is built, and the old one released, here: not by the next block.
    rig.fx->getMatrix().addConnection (2, 2);
    rig.fx->getMatrix().addConnection (3, 3);

    EXPECT_EQ (allocationsOfBlocks (rig, 4, &frees, 0), 0) << "counted from the first block after the change";
    EXPECT_EQ (frees, 0);
    EXPECT_EQ ((int) rig.evaluate (*rig.fx, "n"), 4);
}

} // namespace
} // namespace orva
