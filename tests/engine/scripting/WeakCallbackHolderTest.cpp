// Script functions held weakly by native code and run through the scripting thread pool.

#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"
#include "engine/core/main_controller/MainController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orva
{
namespace
{

/** A module that owns a script engine, as script processors do. */
struct ScriptModule : public test::TestScriptProcessor
{
    explicit ScriptModule (MainController* mc) : TestScriptProcessor (mc, "Script") {}
};

/** An engine whose native record(a, b) counts its calls and keeps a + b. */
struct WeakCallbackTest : public ::testing::Test
{
    WeakCallbackTest()
    {
        tc.prepareToPlay (44100.0, 256);

        // a block rendered on the message thread starts the engine without making it an audio thread
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m);

        // The module takes the controller by address, so it is created after it, and its engine
        // must be set up before anything can be registered in it.
        module = std::make_unique<ScriptModule> (&tc);
        module->setupEngine();
        auto& engine = *module->getScriptEngine();

        // The engine keeps this function, which captures the fixture, so the engine must not
        // outlive the fixture's members. The destructor sees to that.
        engine.getRootObject()->setMethod ("record", [this] (const juce::var::NativeFunctionArgs& args)
        {
            // The script functions below always pass both a and b, so there are two arguments to
            // read even when the caller gave none. Missing ones convert to 0.
            lastSum = (int) args.arguments[0] + (int) args.arguments[1];
            ranOnScriptingThread = tc.getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::ScriptingThread;
            taskType = (int) JavascriptThreadPool::of (tc).getCurrentTask();
            // Incremented last on purpose: waitForRuns() watches this counter, so once it has the
            // expected value the sum, thread and task type of that run are already stored.
            ++runs;
            return juce::var();
        });

        // Calling "failing" raises a script error, because its sort has to compare an array with a
        // number.
        EXPECT_TRUE (engine.execute ("var named = function(a, b) { record(a, b); };\n"
                                     "var failing = function(a, b) { var x = [[1], 2]; x.sort(); };").wasOk());
    }

    ~WeakCallbackTest() override
    {
        // Jobs still queued could call into the module and through record() into this fixture, so
        // they are cancelled before the module is deleted.
        JavascriptThreadPool::of (tc).cancelAllJobs();
        module = nullptr;
    }

    // Looks the property up at each call, so it returns what the script last assigned. It needs a
    // module whose engine exists.
    juce::var rootValue (const char* name) { return module->getScriptEngine()->getRootObject()->getProperty (name); }

    /** Waits for the scripting thread to have run the expected number of calls. */
    bool waitForRuns (int expected)
    {
        // Compares with >= so that a run more than expected can't make the wait miss its end. The
        // result is false if the calls didn't come, and the tests stop on that.
        return test::AudioDriver::waitFor ([&] { return runs.load() >= expected; });
    }

    // Declared before the module so that it is destroyed after it. The atomics below would go
    // before the module by this order, which is one more reason for the destructor to reset the
    // module itself.
    test::TestController tc;
    std::unique_ptr<ScriptModule> module;
    std::atomic<int> runs { 0 }, lastSum { 0 };
    std::atomic<bool> ranOnScriptingThread { false };
    std::atomic<int> taskType { -1 };
};

TEST_F (WeakCallbackTest, AMessageThreadCallIsQueuedAndRunsWithItsArguments)
{
    WeakCallbackHolder holder (module.get(), rootValue ("named"), 2);
    const juce::var args[] = { 3, 4 };

    {
        // the scripting thread runs tasks under the script lock
        const juce::ScopedLock sl (JavascriptThreadPool::of (tc).getLock());
        EXPECT_EQ (holder.call (args, 2), WeakCallbackHolder::CallResult::queued);
        EXPECT_EQ (runs.load(), 0) << "queued, not run at once";
        EXPECT_TRUE (holder.getStoredArguments().isEmpty()) << "the task has its own copy";
    }

    // The lock must be released before this wait; while it is held the task can't run, and the
    // wait would fail.
    ASSERT_TRUE (waitForRuns (1));
    EXPECT_EQ (lastSum.load(), 7);
    EXPECT_TRUE (ranOnScriptingThread.load());
    EXPECT_EQ (taskType.load(), (int) JavascriptThreadPool::Task::LowPriorityCallbackExecution);

    // two calls in a row keep their own arguments
    const juce::var second[] = { 10, 1 };
    const juce::var third[] = { 20, 2 };
    holder.call (second, 2);
    holder.call (third, 2);
    ASSERT_TRUE (waitForRuns (3));
    // Calls run in the order they were made: the first gives 10 + 1 = 11, the last 20 + 2 = 22,
    // and the last sum is what remains.
    EXPECT_EQ (lastSum.load(), 22);

    // The flag is read when a call is made and decides the type of task, so it has to be set
    // before call().
    holder.highPriority = true;
    holder.call (args, 2);
    ASSERT_TRUE (waitForRuns (4));
    EXPECT_EQ (taskType.load(), (int) JavascriptThreadPool::Task::HiPriorityCallbackExecution);
}

TEST_F (WeakCallbackTest, OnlyADebuggableObjectBecomesThis)
{
    auto& engine = *module->getScriptEngine();
    // "kind" starts as a number, so either text found in it later was written by the function.
    ASSERT_TRUE (engine.execute ("var kind = 0; var seen = function() { kind = typeof this; };").wasOk());

    // Differs from the plain object in deriving from DebugableObjectBase as well, which is what
    // the holder looks for.
    struct Named : public juce::ReferenceCountedObject, public DebugableObjectBase
    {
        juce::Identifier objectTypeId() const override { return "Named"; }
    };

    // These pointers keep both objects alive for the whole test, whatever the holder does with
    // them.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> debuggable (new Named()), plain (new juce::DynamicObject());

    WeakCallbackHolder holder (module.get(), rootValue ("seen"), 0);
    holder.bindThisObject (plain.get());
    // Calling the holder as a function runs the script function directly, without the queue. The
    // variable can therefore be read on the next line without waiting.
    EXPECT_TRUE (holder().wasOk());
    // An unsuitable object is no error: the function runs without a "this".
    EXPECT_EQ (rootValue ("kind").toString(), "void");

    holder.bindThisObject (debuggable.get());
    EXPECT_TRUE (holder().wasOk());
    EXPECT_EQ (rootValue ("kind").toString(), "object");
}

TEST_F (WeakCallbackTest, ATaskWhoseEngineIsGoneFailsAndLeavesTheHolder)
{
    // a function expression held by nothing else lives on in the holder
    WeakCallbackHolder holder (module.get(), module->getScriptEngine()->evaluate ("function(a, b) { record(a, b); }"), 2);
    ASSERT_TRUE (OrvaJavascriptEngine::isScriptFunction (holder.getFunction()));

    // A copy made while the engine still exists stands for the one a queued task carries, so its
    // behaviour can be examined here directly.
    WeakCallbackHolder task (holder);
    const juce::var args[] = { 1, 2 };

    {
        // Holds the queued task back until the engine is gone; otherwise it could run first and
        // count a call.
        const juce::ScopedLock sl (JavascriptThreadPool::of (tc).getLock());
        holder.call (args, 2);
        module->cleanupEngine();
    }

    const auto result = task();
    EXPECT_EQ (result.getErrorMessage(), "Engine is dangling");
    EXPECT_FALSE (task.hasEngine());
    EXPECT_TRUE (task.getFunction().isVoid()) << "the task's copy clears itself";

    EXPECT_TRUE (OrvaJavascriptEngine::isScriptFunction (holder.getFunction())) << "the owner's holder is unchanged";
    EXPECT_TRUE (holder.getLastResult().wasOk());

    // That something doesn't happen can't be waited for, so the queued task is simply given some
    // time before the count is checked.
    juce::Thread::sleep (50);
    EXPECT_EQ (runs.load(), 0) << "the queued task found the engine gone";
}

TEST_F (WeakCallbackTest, ACallFromTheAudioThreadRunsNothingAndIsReportedAsRefused)
{
    WeakCallbackHolder holder (module.get(), rootValue ("named"), 2);
    const juce::var args[] = { 1, 1 };
    // Starts with a value the test doesn't expect, so "refused" must really have been returned by
    // the call.
    auto result = WeakCallbackHolder::CallResult::ran;
    const int refusalsBefore = tc.getKillStateHandler().getNumRefusals();

    // The engine takes the thread that renders a block for its audio thread, so the block has to
    // come before the call and on the same thread. The join makes the result ready to read below.
    std::thread ([&]
    {
        juce::AudioSampleBuffer b (2, 256);
        juce::MidiBuffer m;
        tc.processBlock (b, m);
        result = holder.call (args, 2);
    }).join();

    EXPECT_EQ (result, WeakCallbackHolder::CallResult::refused);
    // Exactly one more: the refusal is recorded once, not silently dropped and not repeated.
    EXPECT_EQ (tc.getKillStateHandler().getNumRefusals(), refusalsBefore + 1);

    juce::Thread::sleep (50);
    EXPECT_EQ (runs.load(), 0);
}

TEST_F (WeakCallbackTest, TheTaskBodyReportsScriptErrorsAndSkipsGoneFunctions)
{
    WeakCallbackHolder failing (module.get(), rootValue ("failing"), 2);
    // Run directly, the body hands the script error back as its result instead of only reporting
    // it.
    const auto result = failing();
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("Can't compare arrays or objects")) << result.getErrorMessage();

    // fewer arguments than expected still run
    WeakCallbackHolder named (module.get(), rootValue ("named"), 3);
    // The holder announces three arguments and none are stored. The function still runs, with a
    // and b undefined, and record() counts the call.
    WeakCallbackHolder copy (named);
    EXPECT_TRUE (copy().wasOk());
    EXPECT_EQ (runs.load(), 1);

    // a named function that only the script holds dies with the engine's root property
    WeakCallbackHolder weak (module.get(), rootValue ("named"), 2);
    module->getScriptEngine()->getRootObject()->removeProperty ("named");
    // The holder doesn't own a function that has a place in the script, so removing that last
    // place empties the holder.
    EXPECT_TRUE (weak.getFunction().isVoid());
    const juce::var args[] = { 1, 2 };
    weak.call (args, 2);
    // A function that is gone counts as nothing to do, not as an error. The count below stays at
    // the 1 from the copy's run.
    EXPECT_TRUE (weak().wasOk());
    juce::Thread::sleep (30);
    EXPECT_EQ (runs.load(), 1);

    // held strongly it survives
    ASSERT_TRUE (module->getScriptEngine()->execute ("var again = function(a, b) { record(a, b); };").wasOk());
    WeakCallbackHolder strong (module.get(), rootValue ("again"), 2);
    // Has to come before the property is removed; afterwards there would be nothing left to hold.
    strong.holdFunctionStrongly();
    module->getScriptEngine()->getRootObject()->removeProperty ("again");
    EXPECT_TRUE (OrvaJavascriptEngine::isScriptFunction (strong.getFunction()));

    // an owner replaces its callback by move assignment
    WeakCallbackHolder owned (module.get(), {}, 0);
    EXPECT_TRUE (owned.getFunction().isVoid());
    // The function passed in is no longer a property of the engine; it is alive because "strong"
    // holds it.
    owned = WeakCallbackHolder (module.get(), strong.getFunction(), 2);
    EXPECT_TRUE (OrvaJavascriptEngine::isScriptFunction (owned.getFunction()));
}

TEST_F (WeakCallbackTest, NothingIsScheduledOnceTheOwnerIsGone)
{
    WeakCallbackHolder holder (module.get(), module->getScriptEngine()->evaluate ("function(a, b) { record(a, b); }"), 2);
    // Deletes the processor and its engine while the holder lives on. The call below must find
    // that out from the holder alone and schedule nothing.
    module = nullptr;

    const juce::var args[] = { 1, 2 };
    holder.call (args, 2);
    juce::Thread::sleep (30);
    EXPECT_EQ (runs.load(), 0);
}

} // namespace
} // namespace orva
