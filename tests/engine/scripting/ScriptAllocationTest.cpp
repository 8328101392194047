// Counts the allocations of callbacks that read and write registers and call
// inline functions, Math and methods of API objects held in constants, and
// read interface components' values.

#include "ScriptTestHelpers.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "tests/AllocationCounter.h"

namespace orva::script_test
{
namespace
{

// The callback body is executed directly through its parsed block, not through runCallback, so the
// count covers the evaluation of the statements alone. One run goes ahead uncounted, then 1000
// runs are counted.
TEST (ScriptAllocation, RegisterArithmeticAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 0, 0.0);
    ASSERT_TRUE (engine.execute ("reg r = 0; reg g = 1.5; const var K = 3;", true).wasOk());
    // With K = 3, r climbs 3, 6, 9 and so on. The 34th run reaches 102, which is over 100, and
    // resets r to 0. The counted loop thus takes both outcomes of the if, the case 3 branch on the
    // first run of a cycle, and the default branch on the others.
    ASSERT_TRUE (engine.execute ("function onNoteOn() { r = r + K; g = g * 0.5 + r % 7; if (r > 100) { r = 0; } "
                                 "switch (r) { case 3: g += 1; break; default: g -= 1; } readLock(r); "
                                 "g = Math.max(Math.sin(g) * Math.PI, Math.range(g, 0.0, 2.0)) + Math.round(g) + Math.abs(-1.5); }").wasOk());

    auto* root = engine.getRootObject();
    auto* callback = root->specialData->findCallback ("onNoteOn");
    ASSERT_TRUE (callback->isDefined());

    // The scope is built by hand with no parent and with the root object in both other places,
    // because no runCallback sets one up here.
    const OrvaJavascriptEngine::RootObject::Scope scope (nullptr, root, root);
    // This first run stays outside the counter, so storage set up once on first use does not show
    // up as an allocation per run.
    callback->body->execute (scope, nullptr);

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 1000; ++i)
            callback->body->execute (scope, nullptr);

        // The total is copied out while the counter is alive and compared after the block, which
        // keeps gtest's own work out of the count.
        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    // Register 0 is r, the first one declared. The 1001 runs are 29 cycles of 34 and 15 more, so r
    // ends at 45, and it must still be an integer after all the additions.
    EXPECT_TRUE (root->specialData->registerStorage.getValuePointer (0)->isInt64());
}

TEST (ScriptAllocation, CallbackCallingInlineFunctionsAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 1, 0.0);
    ASSERT_TRUE (engine.execute ("reg r = 0; inline function mix(a, b) { local t = a * b; return t % 1000 + a; }\n"
                                 "namespace N { inline function half(x) { return x * 0.5; } }", true).wasOk());
    // Inline functions are reached in three ways: by name, through a namespace, and through a
    // local that holds the function. On the first run, with n = 3, mix(0, 3) gives 0, N.half(3)
    // gives 1.5 and v(1, 2) gives 2 % 1000 + 1 = 3, so r becomes 4.5.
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
            // Passing the argument is part of the counted work, so storing it must not allocate
            // either.
            engine.setCallbackArgument (0, 0, i);
            engine.runCallback (0, &result);
        }

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (result.wasOk());
}

// Locals and stores that let go of a large array, or of nested arrays that
// something else holds, look at them without allocating.
TEST (ScriptAllocation, LettingGoOfLargeOrNestedDataAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 1, 0.0);
    // The constants big and nested keep their arrays alive, so no release in the callback is the
    // last one. Each run lets go of each array twice: once when the local ends and once when slot
    // is overwritten.
    ASSERT_TRUE (engine.execute ("const var big = []; for (i = 0; i < 100000; i++) big[i] = i;\n"
                                 "const var nested = [[[[1, 2], [3]], [[4]]], [5]];\n"
                                 "reg slot = 0;\n"
                                 "function onNoteOn(n) { local l = big; local m = nested; slot = big; slot = nested; slot = 0; }",
                                 true).wasOk());

    juce::Result result = juce::Result::ok();
    // The argument is set once only, since the script body does not read n.
    engine.setCallbackArgument (0, 0, 1);
    engine.runCallback (0, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 20; ++i)
            engine.runCallback (0, &result);

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

/** An API object with one method, scale(x) = 2x. */
struct Scaler : public ConstScriptingObject
{
    Scaler() : ConstScriptingObject (nullptr, 0)
    {
        // The casts turn the result into a double for integer arguments too: scale(3) gives 6.0.
        registerMethod1 ("scale", anyThread, [] (ApiClass*, juce::var x) -> juce::var { return (double) x * 2.0; });
        registerMethod2 ("mix", anyThread, [] (ApiClass*, juce::var a, juce::var b) -> juce::var { return (double) a + (double) b; });
    }

    juce::Identifier objectTypeId() const override { return "Scaler"; }
};

TEST (ScriptAllocation, CallbackCallingInlineFunctionsAndConstantApiMethodsAllocatesNothing)
{
    OrvaJavascriptEngine engine;
    // The name makeScaler stands for the object itself, so the script reads it without a call. The
    // var holds a counted reference to the new object.
    engine.addNativeObject ("makeScaler", juce::var (new Scaler()));
    engine.addCallback ("onController", 2, 0.0);
    ASSERT_TRUE (engine.execute ("const var s = makeScaler; reg acc = 0.0;\n"
                                 "inline function shape(x) { local y = s.scale(x); return Math.min(y, 100.0); }", true).wasOk());
    // The warm-up run has n = 1 and v = 2: shape(2) gives min(4, 100) = 4, mix adds 0 * 0.5, and
    // scale(1) adds 2, so acc becomes 6.
    ASSERT_TRUE (engine.execute ("function onController(n, v) { acc = s.mix(shape(v), acc * 0.5) + s.scale(n); }").wasOk());

    engine.setCallbackArgument (0, 0, 1);
    engine.setCallbackArgument (0, 1, 2.0);
    juce::Result result = juce::Result::ok();
    engine.runCallback (0, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        // With v = 0.5 * i, scale(v) equals i, so Math.min passes the value through up to 100 and
        // caps it for the rest of the loop.
        for (int i = 0; i < 1000; ++i)
        {
            engine.setCallbackArgument (0, 0, i);
            engine.setCallbackArgument (0, 1, 0.5 * i);
            engine.runCallback (0, &result);
        }

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (result.wasOk());
    // A callback that did nothing would also allocate nothing; a positive acc shows that the
    // method results reached the register.
    EXPECT_GT ((double) *engine.getRootObject()->specialData->registerStorage.getValuePointer (0), 0.0);
}

/** The plainest component kind, in a Content without a processor. */
struct Knob : public ScriptingApi::Content::ScriptComponent
{
    // The two unnamed integers are accepted and ignored; the base is built from owner, content and
    // name alone.
    Knob (ProcessorWithScriptingContent* owner, ScriptingApi::Content& content, const juce::Identifier& name, int, int)
        : ScriptComponent (owner, content, name)
    {
    }

    static juce::Identifier getStaticObjectName() { return "Knob"; }
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
};

TEST (ScriptAllocation, CallbackSettingAndReadingAComponentsNumberAllocatesNothing)
{
    ScriptingApi::Content::Ptr content (new ScriptingApi::Content (nullptr));
    auto* knob = content->addComponent<Knob> ("Knob", 0, 0);
    ASSERT_NE (knob, nullptr);
    content->endInitialization();
    // The knob already holds the number that the callback sets, so the runs store an equal value
    // each time.
    knob->setValue (0.25);

    OrvaJavascriptEngine engine;
    engine.addNativeObject ("theKnob", juce::var (knob));
    engine.addCallback ("onNoteOn", 0, 0.0);
    ASSERT_TRUE (engine.execute ("const var k = theKnob; reg sum = 0.0;", true).wasOk());
    ASSERT_TRUE (engine.execute ("function onNoteOn() { k.setValue(0.25); sum = sum + k.getValue() + k.getValueNormalized(); }").wasOk());

    juce::Result result = juce::Result::ok();
    engine.runCallback (0, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    int allocations = 0;
    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 1000; ++i)
            engine.runCallback (0, &result);

        allocations = counter.get();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (result.wasOk());
    // Each run adds 0.25 from getValue and 0.25 from getValueNormalized. The warm-up and the 1000
    // counted runs make 1001 * 0.5 = 500.5, which a double holds exactly.
    EXPECT_DOUBLE_EQ ((double) *engine.getRootObject()->specialData->registerStorage.getValuePointer (0), 1001 * 0.5);

    // The order matters for ownership: the script side, which was handed a reference to the knob,
    // is emptied before the content drops its components.
    engine.getRootObject()->clear();
    content->clearComponents();
}

} // namespace
} // namespace orva::script_test
