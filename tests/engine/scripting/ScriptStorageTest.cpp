/*
 * Checks where the engine keeps names (constants, registers, globals, namespace members, callback
 * parameters and locals) and which error a clash or an overfull store gives. Scripts are run first
 * and their results read back through root variables, the globals object or the engine's own
 * tables. Tests of clashes use separate engines, since names defined by one script stay known to
 * its engine.
 */
#include "ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{

using StorageTest = ScriptFixture;

// Numbers start at 1, so registers(33) ends with r33, the first one that finds no free slot.
juce::String registers (int count)
{
    juce::String text;

    for (int i = 1; i <= count; ++i)
        text << "reg r" << i << " = " << i << ";\n";

    return text;
}

TEST_F (StorageTest, ParseErrorsHaveTheirExactMessages)
{
    // The overflow appears once at the root and once inside N, with the name of its scope in
    // front: a namespace has the same limit of 32.
    const std::pair<juce::String, const char*> cases[] = {
        { "09;", "Decimal digit in octal constant" },
        { "var x = $;", "Unexpected character '$' in source" },
        { "local x = 1;", "Cannot define local variables outside of inline functions or callbacks." },
        { "reg x; var x = 1;", "Identifier x is already defined as register variable" },
        { "const var k = 1; reg k;", "Identifier k is already defined as const variable" },
        { "namespace A { namespace B { } }", "Nesting of namespaces is not allowed" },
        { "namespace A { } namespace A { }", "Duplicate namespace A" },
        { "namespace A { ", "Parsing error (open namespace)" },
        { "reg a; reg a;", "root.a: error at definition" },
        { registers (33), "root.r33: error at definition" },
        { "namespace N { " + registers (33) + "}", "N.r33: error at definition" },
        { "function f() { const var c = 1; }", "const var declaration must be on global level" },
        { "const var c = 1; const var c = 2;", "Duplicate const var declaration." },
        { "const var ;", "Expected identifier for const var declaration" },
        // inside a namespace block the depth is at least 1: nested constants are accepted
        { "namespace N { function f() { const var c = 1; } }", "" },
        { "!x;", "Found '!' when expecting a statement" },
        { "for (var k in [1]) {}", "Found ')' when expecting ';'" },
        { "do x++; while (x < 3)", "Found identifier when expecting '{'" },
        { "function () {}", "Functions defined at statement-level must have a name" },
        { "var f = function g() {};", "Inline functions definitions cannot have a name" },
        { "var o = new Foo();", "new is not supported anymore" },
        { "var v = ;", "Found ';' when expecting an expression" },
        { "switch (1) { case 1: { a(); } break; }", "Found 'break' when expecting '}'" },
        { "namespace Q { }", "" },
    };

    for (auto& [text, expected] : cases)
    {
        // A new engine for each row, because names such as A, k and c come back in several rows
        // and would clash with their earlier definitions.
        OrvaJavascriptEngine fresh;
        const auto r = fresh.execute (text, true);
        EXPECT_EQ (r.getErrorMessage(), juce::String (expected)) << text;
    }
}

TEST_F (StorageTest, ThirtyTwoRegistersAreAccepted)
{
    // Uses the first and the last slot: 1 + 32 is 33.
    ASSERT_EQ (run (registers (32) + "var sum = r1 + r32;"), "");
    EXPECT_EQ (rootProperty ("sum"), juce::var ((juce::int64) 33));
}

TEST_F (StorageTest, ConflictsFollowTheRootTables)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    engine.setGlobalsObject (globals.get());

    EXPECT_EQ (run ("reg x; var x = 1;"), "Identifier x is already defined as register variable");

    // Only the globals object is shared between the engines, so registers and constants from the
    // earlier script can't cause the clash tested here.
    OrvaJavascriptEngine second;
    second.setGlobalsObject (globals.get());
    EXPECT_EQ (second.execute ("global g = 1; var g = 2;", true).getErrorMessage(), "Identifier g is already defined as global variable");

    OrvaJavascriptEngine third;
    third.setGlobalsObject (globals.get());
    // Not every repeated name is refused: a global may share its name with a constant, and a var
    // may be declared twice. The global's 2 goes to the shared object.
    EXPECT_TRUE (third.execute ("const var c = 1; global c = 2; var v = 1; var v = 2;", true).wasOk());
    EXPECT_EQ (globals->getProperty ("c"), juce::var ((juce::int64) 2));
}

TEST_F (StorageTest, NamespacesResolveTheirMembers)
{
    ASSERT_EQ (run ("var early = N.k;"
                    "namespace N { const var k = 4; reg r = 2; var t = N.k + r; }"
                    "var late = N.k + N.r;"
                    "reg rootReg = 1; namespace M { reg rootReg = 5; var inner = rootReg; }"), "");

    // N.k is already known before its block has run, but has no value yet, so the read gives this
    // text and no error.
    EXPECT_EQ (rootProperty ("early"), juce::var ("uninitialised"));
    // 4 + 2, read from the root: a var declared inside a namespace block is stored there.
    EXPECT_EQ (rootProperty ("t"), juce::var ((juce::int64) 6));
    EXPECT_EQ (rootProperty ("late"), juce::var ((juce::int64) 6));
    // Inside M its own rootReg (5) hides the one at the root (1).
    EXPECT_EQ (rootProperty ("inner"), juce::var ((juce::int64) 5));
    EXPECT_EQ (eval ("N.r"), juce::var ((juce::int64) 2));

    juce::Result r = juce::Result::ok();
    engine.evaluate ("N", &r);
    // A namespace isn't a value; its name has to be followed by a member.
    EXPECT_EQ (r.getErrorMessage(), "Line 1, column 2: Found eof when expecting '.' ");

    auto* data = engine.getRootObject()->specialData.get();
    EXPECT_EQ (data->findNamespace ("root"), data);
    EXPECT_EQ (data->getStorageKind ("rootReg"), OrvaJavascriptEngine::RootObject::StorageKind::Register);
    EXPECT_EQ (data->getStorageKind ("early"), OrvaJavascriptEngine::RootObject::StorageKind::RootVariable);
}

TEST_F (StorageTest, ThirtyThirdRegisterDefinitionStoresNothing)
{
    RegisterStorage storage;

    for (int i = 0; i < RegisterStorage::numSlots; ++i)
        EXPECT_EQ (storage.addRegister (juce::Identifier ("r" + juce::String (i)), i), i);

    EXPECT_EQ (storage.addRegister ("extra", 99), -1);
    EXPECT_EQ (storage.indexOf ("extra"), -1);
    // One past the last slot still gives a pointer that can be read, to a void value.
    EXPECT_TRUE (storage.getValuePointer (RegisterStorage::numSlots)->isVoid());
}

TEST_F (StorageTest, CallbacksHoldTheirParametersAndLocals)
{
    // The callbacks are registered with their parameter counts before the scripts run, so that
    // functions with these names are taken as their bodies.
    engine.addCallback ("onNoteOn", 1, 0.0);
    engine.addCallback ("onControl", 2, 0.0);

    ASSERT_EQ (run ("function onNoteOn(n) { local v = n; log(v); }"), "");
    ASSERT_EQ (run ("function onControl(c, v) {}"), "");

    auto* data = engine.getRootObject()->specialData.get();
    auto* noteOn = data->findCallback ("onNoteOn");
    ASSERT_NE (noteOn, nullptr);
    EXPECT_TRUE (noteOn->isDefined());
    // A function with an empty body doesn't count as a defined callback.
    EXPECT_FALSE (data->findCallback ("onControl")->isDefined());

    // The parameter is filled in by hand, as the body is executed directly here instead of through
    // the engine.
    noteOn->parameterValues[0] = 64;
    noteOn->body->execute (OrvaJavascriptEngine::RootObject::Scope (nullptr, engine.getRootObject(), engine.getRootObject()), nullptr);
    EXPECT_EQ (calls.joinIntoString (","), "64");
    // The local is held by the callback object, so it can still be read after the body has run.
    EXPECT_EQ (noteOn->localValues["v"], juce::var (64));
}

} // namespace
} // namespace orva::script_test
