// Counts the allocations of callbacks that read and write registers and call
// inline functions.

#include "ScriptTestHelpers.h"
#include "tests/AllocationCounter.h"

namespace orva::script_test
{
namespace
{

// Both arms of the switch and the reset of r run within the thousand passes. r climbs by K from 0
// through 3, 6 and so on to 99, then reaches 102 and returns to 0, a cycle of 34 runs in which
// case 3 matches once.
TEST (ScriptAllocation, RegisterArithmeticAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 0, 0.0);
    ASSERT_TRUE (engine.execute ("reg r = 0; reg g = 1.5; const var K = 3;", true).wasOk());
    ASSERT_TRUE (engine.execute ("function onNoteOn() { r = r + K; g = g * 0.5 + r % 7; if (r > 100) { r = 0; } "
                                 "switch (r) { case 3: g += 1; break; default: g -= 1; } readLock(r); }").wasOk());

    auto* root = engine.getRootObject();
    auto* callback = root->specialData->findCallback ("onNoteOn");
    ASSERT_TRUE (callback->isDefined());

    const OrvaJavascriptEngine::RootObject::Scope scope (nullptr, root, root);
    // One run outside the counter, so that work done only on a first execution is not counted.
    callback->body->execute (scope, nullptr);

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 1000; ++i)
            callback->body->execute (scope, nullptr);

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    // r, the first register declared, only has the integer 3 added to it or is set to 0, so it
    // must still hold an integer at the end.
    EXPECT_TRUE (root->specialData->registerStorage.getValuePointer (0)->isInt64());
}

TEST (ScriptAllocation, CallbackCallingInlineFunctionsAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 1, 0.0);
    ASSERT_TRUE (engine.execute ("reg r = 0; inline function mix(a, b) { local t = a * b; return t % 1000 + a; }\n"
                                 "namespace N { inline function half(x) { return x * 0.5; } }", true).wasOk());
    // The last call reaches mix through the local v, so calling a function held in a variable is
    // counted too. v(1, 2) adds 2 % 1000 + 1 = 3.
    ASSERT_TRUE (engine.execute ("function onNoteOn(n) { r = mix(r, n) + N.half(n); local v = mix; r = r + v(1, 2); }").wasOk());

    engine.setCallbackArgument (0, 0, 3);
    juce::Result result = juce::Result::ok();
    engine.runCallback (0, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 1000; ++i)
        {
            engine.setCallbackArgument (0, 0, i);
            engine.runCallback (0, &result);
        }

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (result.wasOk());
}

} // namespace
} // namespace orva::script_test
