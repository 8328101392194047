// Counts the allocations of a callback body that reads and writes registers.

#include "ScriptTestHelpers.h"
#include "tests/AllocationCounter.h"

namespace orva::script_test
{
namespace
{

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
    callback->body->execute (scope, nullptr);

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 1000; ++i)
            callback->body->execute (scope, nullptr);

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (root->specialData->registerStorage.getValuePointer (0)->isInt64());
}

} // namespace
} // namespace orva::script_test
