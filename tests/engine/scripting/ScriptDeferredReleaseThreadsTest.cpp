// Notes that end at their limit on the audio thread while the message thread
// frees what the earlier ones left: the release and the runs share the
// interpreter's lock (checked under the thread sanitizer), nothing waits for
// room and everything kept is freed.

#include "tests/MessageLoop.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <atomic>
#include <thread>

namespace orva
{
namespace
{

struct ScriptDeferredReleaseThreads : public test::ScriptMidiRig
{
};

TEST_F (ScriptDeferredReleaseThreads, NotesOnTheAudioThreadAndTheReleaseOnTheMessageThreadTakeTurns)
{
    // each note drops a deep array and a long list when its limit ends it
    const auto r = compile (test::Script ("reg notes = 0;",
                                          "notes++; local mine = []; for (j = 0; j < 40; j++) { mine = [mine]; }\n"
                                          "local list = []; while (true) { list.push([1, 2, 3]); }"));
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    processor->getScriptEngine()->getRootObject()->memoryLimit = (juce::uint64) 256 << 10;
    auto* engine = processor->getScriptEngine();

    // the audio the compilation suspended runs again before the notes (at most 5,000 blocks, a millisecond apart)
    for (int i = 0; i < 5000 && ! controller.getKillStateHandler().isAudioRunning(); ++i)
    {
        render (1);
        juce::Thread::sleep (1);
    }

    constexpr int numNotes = 16;
    std::atomic<bool> played { false };

    // the notes come from another thread, so that the message thread runs meanwhile
    std::thread player ([&]
    {
        for (int n = 0; n < numNotes; ++n)
            playNote (60 + n % 12, 0, blockSize, 2);

        played = true;
    });

    const bool playedInTime = test::pumpUntil ([&] { return played.load(); });
    player.join();
    ASSERT_TRUE (playedInTime);

    const auto ranNotes = (int) evaluate ("notes");
    EXPECT_GT (ranNotes, 0);
    // a slow machine may reach the time limit first (after which the callbacks stop)
    const auto error = processor->getLastErrorMessage();
    EXPECT_TRUE (error.contains ("Out of memory") || error.contains ("Execution timed out")) << error;

    EXPECT_TRUE (test::pumpUntil ([&]
    {
        const auto c = engine->getDeferredReleaseCounts();
        return c.released == c.deferred;
    }));

    // a note that finds the last one's values still waiting counts them
    // against its limit and ends before its own are large
    const auto counts = engine->getDeferredReleaseCounts();
    EXPECT_GE (counts.deferred, 1u);
    EXPECT_EQ (counts.freedInline, 0u);
    EXPECT_EQ (counts.requestsRefused, 0u);
}

} // namespace
} // namespace orva
