// The Engine object called on the audio thread, as MIDI callbacks call it:
// no query takes a lock, waits or touches a file, and what would reach the
// host is handed to the message thread.

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ScriptingApiConsole.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiModulator.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/RealtimeChecks.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using ScriptingApi::Console;
using ScriptingApi::Engine;

/** An engine prepared at 44.1 kHz with a script processor in the root's MIDI
    chain, whose Engine and Console objects the test calls on a thread that
    has rendered a block (the engine's audio thread). */
struct AudioThreadCalls : public ::testing::Test
{
    // The processor is made with new and handed to the root's MIDI chain; the fixture keeps only a
    // plain pointer and never deletes it. Engine and Console are built straight on it, with no
    // script compiled, so the tests reach their methods without an interpreter in between.
    AudioThreadCalls()
    {
        controller.prepareToPlay (44100.0, 512);
        processor = new test::TestScriptProcessor (&controller, "Interface");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
        engine = new Engine (processor);
        console = new Console (processor);
    }

    /** Runs f on a thread after it rendered one block. */
    void onAudioThread (const std::function<void()>& f)
    {
        std::thread t ([&]
        {
            juce::AudioSampleBuffer b (2, 512);
            juce::MidiBuffer m;
            // The block has to come before f: it is what makes the kill state handler take this
            // new thread for the audio thread, which the next statement records.
            controller.processBlock (b, m);

            isAudioThread = controller.getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::AudioThread;
            f();
        });

        // The lambda holds f and this by reference, so the thread must end before this method
        // returns. The join also lets the tests read what f wrote without further synchronisation.
        t.join();
    }

    /** Calls a method through the table with the arguments; the blocking calls it made. */
    static int blockingCallsOf (ApiClass& object, const char* method, std::initializer_list<juce::var> arguments, juce::String& lastCall)
    {
        // A slot still below 0 means an unknown method name. That and a wrong number of arguments
        // both give -1, which no test takes for the expected 0, so a misspelt row fails instead of
        // passing unnoticed.
        int slot = -1, count = -1;
        object.getIndexAndNumArgsForFunction (method, slot, count);

        if (slot < 0 || count != (int) arguments.size())
            return -1;

        // The arguments are copied before the watch starts, so that preparing them is not counted
        // against the method.
        const juce::Array<juce::var> args (arguments);

        // The watch lives to the end of the function, so both counters are read while it is still
        // active.
        const realtime_checks::ScopedWatch watch;
        object.callWrapper (slot, args.begin(), args.size());
        lastCall = realtime_checks::lastCall.load();
        // Blocking calls and file accesses are added up: 0 means that the method made neither.
        return realtime_checks::blockingCalls.load() + realtime_checks::fileAccesses.load();
    }

    test::SynthController controller;
    test::TestScriptProcessor* processor = nullptr;
    juce::ReferenceCountedObjectPtr<Engine> engine;
    juce::ReferenceCountedObjectPtr<Console> console;
    // Written on the spawned thread and read after its join, which is why a plain bool is enough.
    bool isAudioThread = false;
};

TEST_F (AudioThreadCalls, NoEngineQueryOrConsoleMethodBlocks)
{
    struct Case
    {
        // The backing array of each list lives as long as the Case it initialises, so the rows can
        // be read through references on the other thread. A copy of a Case would not extend that
        // life.
        const char* method;
        std::initializer_list<juce::var> arguments;
    };

    // What the methods return is ignored here; only their blocking calls count. The number of
    // arguments in a row must be the method's own, or blockingCallsOf gives -1.
    const Case engineCases[] = {
        { "allNotesOff", {} }, { "getUptime", {} }, { "getHostBpm", {} }, { "setHostBpm", { 90.0 } },
        { "getCpuUsage", {} }, { "getNumVoices", {} }, { "getMemoryUsage", {} },
        { "getMilliSecondsForTempo", { 3 } }, { "getSamplesForMilliSeconds", { 10.0 } },
        { "getMilliSecondsForSamples", { 441 } }, { "getQuarterBeatsForMilliSeconds", { 250 } },
        { "getQuarterBeatsForSamples", { 44100 } }, { "getSamplesForQuarterBeats", { 1 } },
        { "getMilliSecondsForQuarterBeats", { 2 } }, { "getQuarterBeatsForMilliSecondsWithTempo", { 250, 90 } },
        { "getQuarterBeatsForSamplesWithTempo", { 44100, 90 } }, { "getSamplesForQuarterBeatsWithTempo", { 1, 90 } },
        { "getMilliSecondsForQuarterBeatsWithTempo", { 1, 90 } }, { "getGainFactorForDecibels", { -6 } },
        { "getDecibelsForGainFactor", { 0.5 } }, { "getFrequencyForMidiNoteNumber", { 69 } },
        { "getPitchRatioFromSemitones", { 7 } }, { "getSemitonesFromPitchRatio", { 1.5 } },
        { "getSampleRate", {} }, { "getMidiNoteName", { 61 } }, { "getMidiNoteFromName", { "G8" } },
        { "isMpeEnabled", {} }, { "getPlayHead", {} }, { "doubleToString", { 1.5, 3 } },
        { "getMasterPeakLevel", { 0 } }, { "getOS", {} }, { "getDeviceType", {} }, { "getDeviceResolution", {} },
        { "isPlugin", {} }, { "getPreloadProgress", {} }, { "getPreloadMessage", {} }, { "getVersion", {} },
        { "getName", {} }, { "isControllerUsedByAutomation", { 7 } }, { "getControlRateDownsamplingFactor", {} },
        { "setLatencySamples", { 256 } }, { "getLatencySamples", {} },
    };

    // The arguments of assertTrue, assertEqual and assertLegalNumber make these assertions fail,
    // so that the path that reports a failure is watched as well as the one that passes.
    const Case consoleCases[] = {
        { "print", { "x" } }, { "start", {} }, { "stop", {} }, { "clear", {} }, { "assertTrue", { 0 } },
        { "assertEqual", { 1, 2 } }, { "assertIsDefined", { juce::var() } }, { "assertIsObjectOrArray", { 1 } },
        { "assertLegalNumber", { 1.0e39 } }, { "breakInDebugger", {} },
    };

    onAudioThread ([&]
    {
        juce::String last;

        for (const auto& c : engineCases)
            EXPECT_EQ (blockingCallsOf (*engine, c.method, c.arguments, last), 0) << "Engine." << c.method << ": " << last;

        for (const auto& c : consoleCases)
            EXPECT_EQ (blockingCallsOf (*console, c.method, c.arguments, last), 0) << "Console." << c.method << ": " << last;
    });

    // Gives the zeros above their meaning: on a thread not taken for the audio thread, the methods
    // could have answered in another way.
    EXPECT_TRUE (isAudioThread);
}

TEST_F (AudioThreadCalls, ALatencyFromTheAudioThreadReachesTheHostFromTheMessageThread)
{
    std::atomic<bool> onMessageThread { false };
    // The callback holds a local by reference, so it is removed again at the end of the test,
    // before that local goes.
    controller.onHostLatency = [&onMessageThread] (int)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    onAudioThread ([&] { engine->setLatencySamples (256); });
    // Read straight after the join and before any wait: the call has returned on the audio thread,
    // yet the latency is still the old 0.
    EXPECT_EQ (controller.getLatencySamples(), 0) << "not from the audio thread";

    // The new latency arrives some time after the call, so the test waits for it, for at most 5000
    // ms.
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return controller.getLatencySamples() == 256; }, 5000));
    EXPECT_TRUE (onMessageThread.load());

    controller.onHostLatency = nullptr;
}

TEST_F (AudioThreadCalls, MemoryUsageAndPreloadMessageAnswerWithoutTheirLocks)
{
    controller.getSampleManager().setPreloadMessage ("Loading samples");
    EXPECT_EQ (engine->getPreloadMessage(), "Loading samples");
    const double memory = engine->getMemoryUsage();

    // Neither start value can be a right answer. An empty message or a matching figure afterwards
    // can therefore only come from the calls on the audio thread.
    juce::String message = "<none>";
    double audioMemory = -1.0;
    onAudioThread ([&]
    {
        message = engine->getPreloadMessage();
        audioMemory = engine->getMemoryUsage();
    });

    // The message set above is not given on the audio thread, where the answer is an empty text.
    EXPECT_EQ (message, "");
    // Compared exactly: the audio thread has to answer with the very figure that the earlier call
    // gave on the test's thread.
    EXPECT_EQ (audioMemory, memory);
}

TEST_F (AudioThreadCalls, TheModulatorObjectNeverBlocksAndItsBypassArrives)
{
    test::TestStream modulator (&controller, "Stream", Modulation::GainMode);
    modulator.prepareToPlay (44100.0, 512);
    juce::ReferenceCountedObjectPtr<ScriptingApi::ModulatorApi> api (new ScriptingApi::ModulatorApi (&modulator));

    // a listener of the bypass state, as an editor would be
    struct Listener : public Processor::BypassListener
    {
        void bypassStateChanged (Processor*, bool isNowBypassed) override
        {
            state = isNowBypassed;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        std::atomic<bool> state { false }, onMessageThread { false };
    } listener;

    modulator.addBypassListener (&listener);

    // Both start at -1, so a 0 further down proves that the calls were made.
    int intensityCalls = -1, bypassCalls = -1;
    juce::String last;

    onAudioThread ([&]
    {
        intensityCalls = blockingCallsOf (*api, "setIntensity", { 0.5 }, last);
        bypassCalls = blockingCallsOf (*api, "setBypassed", { true }, last);
    });

    EXPECT_EQ (intensityCalls, 0);
    EXPECT_EQ (bypassCalls, 0) << last;
    // The intensity is in place as soon as the call has returned, while the bypass state is waited
    // for below.
    EXPECT_EQ (modulator.getIntensity(), 0.5f);

    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return modulator.isBypassed() && listener.state.load(); }, 5000));
    EXPECT_TRUE (listener.onMessageThread.load());

    // The listener was declared after the modulator and is destroyed first, so it has to be taken
    // off the modulator's list here.
    modulator.removeBypassListener (&listener);
}

} // namespace
} // namespace orva
