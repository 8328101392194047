// Modules processing through their handles in a script master effect's
// processBlock on the audio thread allocate nothing once the effect runs.
// Counts allocations through replaced global operators: a group of its own.

#include "tests/AllocationCounter.h"
#include "engine/scripting/DspModules.h"
#include "tests/engine/scripting/ScriptEffectsRig.h"

namespace orva
{
namespace
{

using Rig = test::ScriptEffectsRig;

TEST (DspHandleAllocation, ProcessingThroughTheHandleAllocatesNothing)
{
    const char* const modules[] = { "biquad", "moog", "allpass", "stereo", "ms_encoder", "smoothed_gainer", "smoother", "delay",
                                    "sine", "noise", "additive_synth", "peak_meter", "glitch_creator", "fft" };

    for (const auto* name : modules)
    {
        SCOPED_TRACE (name);
        Rig rig;
        const juce::String onInit = "const var m = Libraries.load(\"core\").createModule(\"" + juce::String (name) + "\");"
                                    "m.prepareToPlay(44100, 512); m.setParameter(m.getNumParameters() - 1, 0.5);"
                                    "if (m.getNumConstants() == 13) m.setParameter(5, 2);"
                                    "reg n = 0;";
        // a crossfade every 16 blocks, and parameter changes in between
        const juce::String processBlock = "n = n + 1; if (n % 16 == 0) m.setBypassed(n % 32 == 0);"
                                          "m.setParameter(0, 0.5 + (n % 2) * 0.25); m.processBlock(channels);";
        ASSERT_TRUE (Rig::compile (*rig.fx, test::masterEffectScript (onInit, processBlock)).r.wasOk());

        int allocations = -1;

        rig.audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, Rig::blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b < 200; ++b)
            {
                midi.clear();

                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

                if (b == 2)
                {
                    allocationCount = 0;
                    countAllocations = true;
                }

                buffer.clear();
                rig.controller.processBlock (buffer, midi);
            }

            countAllocations = false;
            allocations = allocationCount.load();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_TRUE (rig.fx->getLastErrorMessage().isEmpty()) << rig.fx->getLastErrorMessage();
        EXPECT_GT ((int) rig.evaluate (*rig.fx, "n"), 150);
    }
}

// The FFT's preparation allocates its new transforms aside; handing them
// over, the part the module handle runs under its lock, allocates nothing.
TEST (DspHandleAllocation, TheFFTHandsOverItsNewStateWithoutAllocating)
{
    ScriptingDsp::FFT fft;
    fft.prepareToPlay (44100.0, 256);

    std::unique_ptr<ScriptingDsp::PreparesAside::State> state;
    int built = 0, swapped = -1;

    {
        ScopedAllocationCounter counter;
        state = fft.prepareAside (44100.0, 1000);
        built = counter.get();
    }

    {
        ScopedAllocationCounter counter;
        fft.swapPrepared (state, 44100.0, 1000);
        swapped = counter.get();
    }

    EXPECT_GT (built, 0);
    EXPECT_EQ (swapped, 0);
    EXPECT_EQ (fft.getFFTSize(), 1024);
    EXPECT_NE (state, nullptr) << "the old state comes back, to be freed after the lock";
}

} // namespace
} // namespace orva
