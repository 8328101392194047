// Large values that a run lets go of on the audio thread, or while it
// unwinds its error, are kept and freed later off the audio thread: the run
// frees almost nothing of them before it returns (its frees are counted
// through the replaced global operators), the later release frees them all.
// The room for them is bounded: a value that finds none is freed where it
// was dropped and counted, and a release the owner can't schedule is
// counted and asked for again.

#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

/** The frees the calling thread makes while f runs. */
template <typename F>
int freesDuring (F&& f)
{
    freeCount = 0;
    countAllocations = true;
    f();
    countAllocations = false;
    return freeCount.load();
}

/** A chain of objects linked through one-element arrays: two containers a link. */
constexpr int numLinks = 100000;

const juce::String buildChain = "var chain = 0; for (i = 0; i < " + juce::String (numLinks) + "; i++) { chain = { next: [chain] }; }\n";

// A run that ends in an error holding the chain in a local: freeing it inline
// made the run return long after its time limit.
TEST (ScriptDeferredRelease, AFailedRunFreesTheLargeValuesItDropsLater)
{
    OrvaJavascriptEngine engine;
    ASSERT_TRUE (engine.execute (buildChain, true).wasOk());

    engine.executionTimeLimit = 0.05;
    juce::Result r = juce::Result::ok();

    const auto freesInTheRun = freesDuring ([&]
    {
        r = engine.execute ("function work() { var mine = chain; chain = 0; while (true) { mine = { next: [mine] }; } }\nwork();");
    });

    EXPECT_TRUE (r.getErrorMessage().contains ("Execution timed out")) << r.getErrorMessage();
    EXPECT_LT (freesInTheRun, numLinks / 100) << "the run freed the chain before it returned";
    EXPECT_EQ (engine.getDeferredReleaseCounts().deferred, 1u);

    size_t released = 0;
    const auto freesLater = freesDuring ([&] { released = engine.releaseDeferredValues(); });
    EXPECT_EQ (released, 1u);
    EXPECT_GE (freesLater, 2 * numLinks);
    EXPECT_EQ (engine.getDeferredReleaseCounts().released, 1u);

    // the engine runs on
    EXPECT_EQ ((int) engine.evaluate ("[1, 2, 3].indexOf(3)"), 2);
}

int numRequests = 0;

bool refuseRequest (void*) noexcept
{
    ++numRequests;
    return false;
}

bool acceptRequest (void*) noexcept
{
    ++numRequests;
    return true;
}

// Each of 200 nested calls holds a deep array when the depth limit ends them.
TEST (ScriptDeferredRelease, TheRoomIsBoundedAndRefusedRequestsAreAskedAgain)
{
    OrvaJavascriptEngine engine;
    engine.setDeferredReleaseRequest (&refuseRequest, nullptr);
    numRequests = 0;

    const auto r = engine.execute ("var frames = 0;\n"
                                   "function deep() { var a = []; for (j = 0; j < 40; j++) { a = [a]; } return a; }\n"
                                   "function f() { var mine = deep(); frames++; f(); }\n"
                                   "f();\n");
    EXPECT_TRUE (r.getErrorMessage().contains ("Too many nested function calls")) << r.getErrorMessage();

    const auto frames = (juce::uint64) (int) engine.evaluate ("frames");
    const auto counts = engine.getDeferredReleaseCounts();
    constexpr auto capacity = OrvaJavascriptEngine::RootObject::DeferredValues::capacity;
    ASSERT_GT (frames, (juce::uint64) capacity);
    EXPECT_EQ (counts.deferred, capacity);
    EXPECT_EQ (counts.freedInline, frames - capacity) << "a value without room is freed where it was dropped";

    // one request per run that ends with values waiting, until one is accepted
    EXPECT_EQ (numRequests, 2); // the run and the evaluation
    EXPECT_EQ (counts.requestsRefused, 2u);

    engine.setDeferredReleaseRequest (&acceptRequest, nullptr);
    EXPECT_TRUE (engine.execute ("var x = 1;").wasOk());
    EXPECT_TRUE (engine.execute ("var y = 2;").wasOk());
    EXPECT_EQ (numRequests, 3) << "an accepted request is not asked again before it ran";

    EXPECT_EQ (engine.releaseDeferredValues(), capacity);
    EXPECT_EQ (engine.releaseDeferredValues(), 0u);
    EXPECT_EQ (engine.getDeferredReleaseCounts().released, capacity);
}

struct ScriptDeferredReleaseOnTheAudioThread : public test::ScriptMidiRig
{
    /** Waits until the audio the compilation suspended runs again (at most 5,000 blocks, a millisecond apart). */
    void resumeAudio()
    {
        for (int i = 0; i < 5000 && ! controller.getKillStateHandler().isAudioRunning(); ++i)
        {
            render (1);
            juce::Thread::sleep (1);
        }
    }

    /** Plays note-ons until one reaches onNoteOn (one that found the run lock
        held runs in a later block); the frees the blocks made. */
    int freesOfOneNote()
    {
        int frees = 0;

        for (int attempt = 0; attempt < 100 && processor->getNumCallbacksRun() == 0; ++attempt)
        {
            audio.call ([&]
            {
                juce::AudioSampleBuffer buffer (2, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (1024);
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

                frees += freesDuring ([&]
                {
                    for (int b = 0; b < 2; ++b)
                    {
                        buffer.clear();
                        controller.processBlock (buffer, midi);
                        midi.clear();
                    }
                });
            });
        }

        EXPECT_GT (processor->getNumCallbacksRun(), 0);
        return frees;
    }
};

// At the memory limit on the audio thread the dropped cycles are not freed
// there: the note ends out of memory and the message thread frees them.
TEST_F (ScriptDeferredReleaseOnTheAudioThread, DroppedCyclesAtTheMemoryLimitAreFreedOnTheMessageThread)
{
    const auto r = compile (test::Script ("reg numCycles = 64;",
                                          "for (n = 0; n < numCycles; n++) { local c = [n]; c.push(c); c = 0; }\n"
                                          "local list = []; while (true) { list.push([1, 2, 3]); }"));
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    auto* root = processor->getScriptEngine()->getRootObject();
    // Small, so that even a slow machine reaches it long before the note's time limit.
    root->memoryLimit = (juce::uint64) 1 << 17;
    resumeAudio();

    freesOfOneNote();
    EXPECT_TRUE (processor->getLastErrorMessage().contains ("Out of memory")) << processor->getLastErrorMessage();
    EXPECT_GE (root->droppedCycles.values.size(), 64u) << "freed on the audio thread";

    EXPECT_TRUE (test::pumpUntil ([&]
    {
        const juce::SpinLock::ScopedLockType sl (root->droppedCyclesLock);
        return root->droppedCycles.values.empty();
    }));
}

// The chain built in onInit is taken by onNoteOn, which ends at its time or
// memory limit holding it: the note frees almost nothing on the audio thread,
// and the processor's job frees the chain on the message thread.
TEST_F (ScriptDeferredReleaseOnTheAudioThread, ANoteThatFailsHoldingAChainLeavesItToTheMessageThread)
{
    const auto compileTimeout = controller.getCompilerSetting ("CompileTimeout");
    controller.setCompilerSetting ("CompileTimeout", juce::var (120.0)); // building the chain, however slow the machine
    const auto r = compile (test::Script (buildChain, "local mine = chain; chain = 0; while (true) { mine = { next: [mine] }; }"));
    controller.setCompilerSetting ("CompileTimeout", compileTimeout);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    processor->getScriptEngine()->getRootObject()->memoryLimit = (juce::uint64) 48 << 20;

    resumeAudio();

    auto* engine = processor->getScriptEngine();
    const auto freesOnTheAudioThread = freesOfOneNote();
    const auto error = processor->getLastErrorMessage();
    EXPECT_TRUE (error.contains ("Execution timed out") || error.contains ("Out of memory")) << error;
    EXPECT_TRUE (error.contains ("Line ")) << error;
    EXPECT_LT (freesOnTheAudioThread, numLinks / 100) << "the note freed the chain on the audio thread";
    EXPECT_EQ (engine->getDeferredReleaseCounts().deferred, 1u);
    EXPECT_EQ (engine->getDeferredReleaseCounts().requestsRefused, 0u);

    int freesOnTheMessageThread = 0;
    bool released = false;

    freesOnTheMessageThread = freesDuring ([&]
    {
        released = test::pumpUntil ([&] { return engine->getDeferredReleaseCounts().released == 1; });
    });

    EXPECT_TRUE (released);
    EXPECT_GE (freesOnTheMessageThread, 2 * numLinks);
    EXPECT_EQ (engine->getDeferredReleaseCounts().freedInline, 0u);
}

} // namespace
} // namespace orva
