// Callbacks run by their owner and script functions called from native code.

#include "ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{

struct CallbackTest : public ScriptFixture
{
    CallbackTest()
    {
        engine.addCallback ("onInit", 0, 0.0);
        engine.addCallback ("onNoteOn", 1, 0.0);
        engine.addCallback ("onControl", 2, 0.0);
        engine.addCallback ("onTimer", 0, 0.0);
    }

    static constexpr int onNoteOn = 1, onControl = 2, onTimer = 3;
};

TEST_F (CallbackTest, RunsWithItsArgumentsAndForgetsThemAfterwards)
{
    ASSERT_EQ (run ("reg seen = 0;"), "");
    ASSERT_EQ (run ("function onNoteOn(n)\n{\n local twice = n * 2;\n seen = twice;\n return twice + 1;\n}", false), "");

    auto* callback = engine.getRootObject()->specialData->findCallback ("onNoteOn");
    ASSERT_TRUE (callback->isDefined());

    engine.setCallbackArgument (onNoteOn, 0, 20);
    juce::Result r = juce::Result::fail ("unset");
    EXPECT_EQ (engine.runCallback (onNoteOn, &r), juce::var ((juce::int64) 41));
    EXPECT_TRUE (r.wasOk());
    EXPECT_EQ (eval ("seen"), juce::var ((juce::int64) 40));

    // after the run the parameter and the local read void
    EXPECT_TRUE (callback->parameterValues[0].get().isVoid());
    EXPECT_TRUE (callback->localValues["twice"].isVoid());

    // a callback without a body gives void and leaves the result alone
    r = juce::Result::fail ("unset");
    EXPECT_TRUE (engine.runCallback (onTimer, &r).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "unset");
}

// A value its caller goes on holding is read by each run and not kept after it.
TEST_F (CallbackTest, HeldArgumentsAreDroppedAfterEachRun)
{
    ASSERT_EQ (run ("reg total = 0;"), "");
    ASSERT_EQ (run ("function onNoteOn(c)\n{\n total = total + c.n;\n}", false), "");

    juce::DynamicObject::Ptr held (new juce::DynamicObject());
    held->setProperty ("n", 1);
    const juce::var value (held.get());
    auto* callback = engine.getRootObject()->specialData->findCallback ("onNoteOn");
    juce::Result r = juce::Result::ok();

    for (int i = 0; i < 3; ++i)
    {
        engine.setHeldCallbackArgument (onNoteOn, 0, value);
        engine.runCallback (onNoteOn, &r);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_TRUE (callback->parameterValues[0].get().isVoid());
        EXPECT_EQ (held->getReferenceCount(), 2); // the pointer and the value here
    }

    EXPECT_EQ (eval ("total"), juce::var ((juce::int64) 3));

    // an argument set the plain way afterwards is no longer taken as held
    engine.setCallbackArgument (onNoteOn, 0, value);
    EXPECT_FALSE (callback->parameterHeldByCaller[0]);
}

TEST_F (CallbackTest, FailuresComeBackInTheResult)
{
    ASSERT_EQ (run ("function onNoteOn(n)\n{\n local x = n;\n f();\n}", false), "");
    ASSERT_EQ (run ("function onControl(c, v)\n{\n local y = v;\n throwText();\n}", false), "");
    engine.getRootObject()->setMethod ("throwText", [] (const juce::var::NativeFunctionArgs&) -> juce::var { throw juce::String ("plain"); });

    struct Case
    {
        int callback;
        bool withCallStack;
        const char* expected;
    };

    const Case cases[] = {
        { onNoteOn, false, "onNoteOn() - Line 4, column 3: failure " },
        { onNoteOn, true, "failure \n:\t\t\tonNoteOn() - Line 4, column 3\t\n" },
        // a text thrown by a native method is located at its call as well
        { onControl, false, "onControl() - Line 4, column 11: plain " },
    };

    for (const auto& c : cases)
    {
        engine.enableCallStackReport (c.withCallStack);
        engine.setCallbackArgument (c.callback, 0, 5);
        juce::Result r = juce::Result::ok();
        EXPECT_TRUE (engine.runCallback (c.callback, &r).isVoid());
        EXPECT_EQ (r.getErrorMessage(), c.expected);

        auto* callback = engine.getRootObject()->specialData->callbackList[c.callback].get();
        EXPECT_TRUE (callback->parameterValues[0].get().isVoid());
        EXPECT_TRUE (callback->localValues.getValueAt (0).isVoid());
    }

    // without a result the failure is silent
    EXPECT_TRUE (engine.runCallback (onNoteOn).isVoid());
}

TEST_F (CallbackTest, ExternalCallsOfFunctionValues)
{
    ASSERT_EQ (run (R"(
inline function both(a, b) { return a + b; }
inline function broken(a) { f(); }
function plain(a) { return [this, a]; }
)"), "");

    const auto both = engine.findInlineFunction ("both");
    juce::Result r = juce::Result::ok();

    EXPECT_TRUE (engine.callFunctionFromOutside (both, { 1, 2 }, &r, 1).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "Argument amount mismatch.");
    EXPECT_EQ (engine.callFunctionFromOutside (both, { 1, 2 }, &r), juce::var (3));
    EXPECT_TRUE (r.wasOk());
    EXPECT_TRUE (engine.callFunctionFromOutside (both, { 1 }, &r).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "Argument amount mismatch.");
    EXPECT_TRUE (engine.callFunctionFromOutside (juce::var (5), {}, &r).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "No valid function");

    EXPECT_TRUE (engine.callFunctionFromOutside (engine.findInlineFunction ("broken"), { 1 }, &r).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "Line 3, column 30: failure ");

    // script functions get the this value; values that are no function give void
    const juce::var args[] = { 7 };
    const juce::var thisValue ("me");
    const auto result = engine.callFunctionObjectDirect (rootProperty ("plain"), { thisValue, args, 1 }, &r);
    EXPECT_TRUE (r.wasOk());
    ASSERT_TRUE (result.isArray());
    EXPECT_EQ (result[0], thisValue);
    EXPECT_EQ (result[1], juce::var (7));

    r = juce::Result::fail ("unset");
    EXPECT_TRUE (engine.callFunctionObjectDirect (juce::var (5), { {}, args, 1 }, &r).isVoid());
    EXPECT_TRUE (r.wasOk());
    EXPECT_EQ (engine.callFunctionObjectDirect (both, { {}, args, 1 }, &r), juce::var (7));
    EXPECT_FALSE (OrvaJavascriptEngine::isScriptFunction (juce::var (5)));

    // the flag is set while the external call runs and restored afterwards
    bool flagDuringCall = false;
    engine.getRootObject()->setMethod ("probe", [&] (const juce::var::NativeFunctionArgs&) { flagDuringCall = engine.externalCallInProgress; return juce::var(); });
    ASSERT_EQ (run ("function callsProbe() { probe(); }"), "");
    engine.invokeFunctionValue (rootProperty ("callsProbe"), { {}, nullptr, 0 });
    EXPECT_TRUE (flagDuringCall);
    EXPECT_FALSE (engine.externalCallInProgress);
}

// Each entry point starts the time budget afresh: a budget spent before does
// not stop it.
TEST_F (CallbackTest, EntryPointsStartTheirOwnTimeBudget)
{
    ASSERT_EQ (run ("inline function spin(n) { var s = 0; for (i = 0; i < n; i++) { s = s + i; } return s; }"), "");
    ASSERT_EQ (run ("function onTimer() { spin(20000); }", false), "");

    auto* root = engine.getRootObject();
    const auto spendBudget = [root] { root->startExecution (-100.0); };
    const juce::var args[] = { 20000 };
    juce::Result r = juce::Result::ok();

    spendBudget();
    engine.runCallback (onTimer, &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    spendBudget();
    engine.callFunctionFromOutside (engine.findInlineFunction ("spin"), { 20000 }, &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    spendBudget();
    engine.callFunctionObjectDirect (engine.findInlineFunction ("spin"), { {}, args, 1 }, &r);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    // an endless callback still stops
    engine.executionTimeLimit = 0.05;
    ASSERT_EQ (run ("function onNoteOn(n) { while (true) {} }", false), "");
    engine.runCallback (onNoteOn, &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Execution timed out")) << r.getErrorMessage();
}

} // namespace
} // namespace orva::script_test
