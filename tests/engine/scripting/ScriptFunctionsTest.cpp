// Script functions, inline functions and the calls of function values.

#include "ScriptTestHelpers.h"
#include "engine/scripting/interpreter/ScriptJson.h"

namespace orva::script_test
{
namespace
{

using Root = OrvaJavascriptEngine::RootObject;
using FunctionTest = ScriptFixture;

// The order of the statements matters: early calls twice above its definition, and viaOwnName
// calls inc by its short name from inside N, while fromNamespace needs N.inc. keepsLocal declares
// t inside a branch and reads it outside.
const char* const inlineLibrary = R"(
var early = twice(3);
inline function g(x) { return x; }
inline function twice(a) { return a * 2; }
inline function noReturn(a) { var unused = a; }
inline function keepsLocal(a) { if (a) { local t = 5; } return t; }
inline function endless(n) { return endless(n); }
namespace N
{
    inline function inc(a) { return a + 1; }
    const var viaOwnName = inc(1);
}
var fromNamespace = N.inc(1);
var asValue = g;
var holder = { fn: twice };
)";

TEST_F (FunctionTest, InlineFunctionsRunAsTheTextSays)
{
    ASSERT_EQ (run (inlineLibrary), "");

    struct Case
    {
        const char* expression;
        juce::var expected;
    };

    // The cases share one engine and run from top to bottom: keepsLocal(0) proves something only
    // because keepsLocal(1) has just set t to 5.
    const Case cases[] = {
        { "g(2)", juce::var ((juce::int64) 2) },
        // the outer call reads its parameter after the inner call has ended
        { "g(g(1))", juce::var() },
        { "noReturn(1)", juce::var::undefined() },
        { "keepsLocal(1)", juce::var ((juce::int64) 5) },
        // the local of the previous call was cleared when it ended
        { "keepsLocal(0)", juce::var() },
        // announced by the pre-pass, so resolved above its definition
        { "early", juce::var ((juce::int64) 6) },
        { "fromNamespace", juce::var ((juce::int64) 2) },
        { "N.viaOwnName", juce::var ((juce::int64) 2) },
        // called through values: a variable and an object member
        { "asValue(7)", juce::var ((juce::int64) 7) },
        { "holder.fn(4)", juce::var ((juce::int64) 8) },
    };

    // The streamed text evaluates the expression again, but GoogleTest builds it only when the
    // check fails, so a passing case runs once.
    for (const auto& c : cases)
        EXPECT_PRED2 (sameValue, eval (c.expression), c.expected) << c.expression << " gave " << describe (eval (c.expression));

    // the function named without parentheses is a value holding it
    EXPECT_TRUE (OrvaJavascriptEngine::isScriptFunction (rootProperty ("asValue")));
    // Two lookups must give the same object, since the state of a function, such as
    // lastReturnValue, is read through it. A function in a namespace is found only under its full
    // name.
    EXPECT_EQ (engine.findInlineFunction ("N.inc").getObject(), engine.findInlineFunction ("N.inc").getObject());
    EXPECT_TRUE (engine.findInlineFunction ("inc").isVoid());
    EXPECT_TRUE (engine.findInlineFunction ("M.inc").isVoid());
    // Every function of the library takes one parameter, so all six are listed, in the order of
    // their definitions and with the namespace in front.
    EXPECT_EQ (engine.listOneParameterInlineFunctions(),
               juce::StringArray ({ "g", "twice", "noReturn", "keepsLocal", "endless", "N.inc" }));

    // The function object keeps the result of its latest call, 2.5 * 2 = 5.0, and currentCall is
    // null again once the call has ended.
    eval ("twice(2.5)");
    auto* f = dynamic_cast<Root::InlineFunction::Object*> (engine.findInlineFunction ("twice").getObject());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->lastReturnValue, juce::var (5.0));
    EXPECT_EQ (f->definitionText, "twice(a)");
    EXPECT_EQ (f->currentCall, nullptr);

    // runaway recursion of an inline function is a located error, not a crash
    juce::Result r = juce::Result::ok();
    engine.evaluate ("endless(1)", &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Too many nested function calls")) << r.getErrorMessage();
}

TEST_F (FunctionTest, FunctionsShowTheirStateToTheDebugger)
{
    ASSERT_EQ (run ("inline function five() { return 5; }\n"
                    "inline function probe(a, b) { local t = a + b; snap(); return t; }\n"
                    "function named(x, y) { return x; }"), "");

    auto* probe = dynamic_cast<Root::InlineFunction::Object*> (engine.findInlineFunction ("probe").getObject());
    ASSERT_NE (probe, nullptr);

    // the running call's arguments and locals
    juce::var snapshot;
    // snap is added after the script was run, which works because probe has not been called yet.
    // The lambda holds references to snapshot and probe, so it must not be called after this test
    // has ended.
    engine.getRootObject()->setMethod ("snap", [&] (const juce::var::NativeFunctionArgs&)
    {
        snapshot = probe->createBreakpointScope();
        return juce::var();
    });

    // t is set to 1 + 2 before snap() runs, so the snapshot taken in the middle of the call
    // already holds 3.
    EXPECT_EQ (eval ("probe(1, 2)"), juce::var ((juce::int64) 3));
    EXPECT_EQ (juce::JSON::toString (snapshot, true), "{\"args\": {\"a\": 1, \"b\": 2}, \"locals\": {\"t\": 3}}");

    // idle, it shows the value-call's cleared arguments
    const auto idle = probe->createBreakpointScope();
    EXPECT_TRUE (idle["args"]["a"].isUndefined());
    EXPECT_TRUE (idle["locals"]["t"].isVoid());

    // five() has to run first: the value and type texts below describe its last result.
    eval ("five()");
    auto* five = dynamic_cast<Root::InlineFunction::Object*> (engine.findInlineFunction ("five").getObject());
    ASSERT_NE (five, nullptr);
    EXPECT_EQ (five->objectTypeId(), juce::Identifier ("InlineFunction"));
    EXPECT_EQ (five->displayName(), "five()");
    EXPECT_EQ (five->valueText(), "5");
    EXPECT_EQ (five->dataTypeText(), "int");

    auto* named = dynamic_cast<Root::FunctionObject*> (rootProperty ("named").getObject());
    ASSERT_NE (named, nullptr);
    EXPECT_EQ (named->objectTypeId(), juce::Identifier ("Function"));
    EXPECT_EQ (named->displayName(), "named(x, y)");
    EXPECT_EQ (named->dataTypeText(), "function");
}

TEST_F (FunctionTest, CallErrorsHaveTheirMessages)
{
    struct Case
    {
        const char* code;
        const char* message;
    };

    // A direct call is checked against the declared parameters, 2 given and 1 expected. The call
    // through v is refused for exceeding the five values its array holds. A trailing comma in the
    // parameter list is accepted, a missing one between two names is not.
    const Case cases[] = {
        { "inline function g(x) { return x; } g(1, 2);", "Inline function call g: parameter amount mismatch: 2 (Expected: 1)" },
        { "inline function g(x) { inline function h() {} }", "No nested inline functions allowed." },
        { "inline function g(a, b,) { return a; } var x = g(1, 2);", "" },
        { "inline function g(a b) {}", "Found identifier when expecting ','" },
        { "namespace A { inline function f() {} } var x = f();", "" },
        // an inline argument array holds five values, a function call's sixteen
        { "inline function g(a) { return a; } var v = g; v(1, 2, 3, 4, 5, 6);", "Too many arguments: 6 (at most 5)" },
        { "function h() {} h(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17);", "Too many arguments: 17 (at most 16)" },
        { "function h() {} h(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16);", "" },
    };

    for (const auto& c : cases)
    {
        // The programs reuse the names g, h and v, so each gets an engine of its own.
        OrvaJavascriptEngine fresh;
        EXPECT_EQ (fresh.execute (c.code, true).getErrorMessage(), juce::String (c.message)) << c.code;
    }

    // without the pre-pass the inline function was never announced
    EXPECT_EQ (run ("inline function late() {}", false), "Error at inline function parsing");

    // the refused call is located
    juce::Result r = juce::Result::ok();
    ASSERT_EQ (run ("inline function g(a) { return a; } var v = g;"), "");
    engine.evaluate ("v(1, 2, 3, 4, 5, 6)", &r);
    EXPECT_EQ (r.getErrorMessage(), "Line 1, column 2: Too many arguments: 6 (at most 5) ");
}

TEST_F (FunctionTest, ScriptFunctionsSeeThisAndTheirArguments)
{
    ASSERT_EQ (run (R"(
function pair(a, b) { return [a, b]; }
function self() { return this; }
function nothing() { var x = 1; }
var o = { v: 3, get: function() { return this.v; } };
var proto = { hi: function() { return 4; } };
var child = { prototype: proto };
)"), "");

    const auto p = eval ("pair(1)");
    ASSERT_TRUE (p.isArray());
    EXPECT_EQ (p[0], juce::var (1));
    EXPECT_TRUE (p[1].isUndefined());

    // A plain call from the top level gets the root object as this, a call through an object gets
    // that object. hi isn't a member of child itself and is found through its prototype.
    EXPECT_EQ (eval ("self()").getObject(), engine.getRootObject());
    EXPECT_EQ (eval ("o.get()"), juce::var (3));
    EXPECT_EQ (eval ("child.hi()"), juce::var (4));
    EXPECT_TRUE (eval ("nothing()").isVoid());
    // Calling a number or a missing member gives void instead of an error, the same as a function
    // without a return.
    EXPECT_TRUE (eval ("5()").isVoid());
    EXPECT_TRUE (eval ("o.missing()").isVoid());
}

// The scope object of a call is reused by later calls only when nothing kept it.
TEST_F (FunctionTest, EveryCallStartsWithAFreshScope)
{
    // h(1) declares its own t and returns 5. h(0) skips the declaration and must reach the root's
    // t, which fails if the 5 of the earlier call is still in a reused scope.
    ASSERT_EQ (run ("var t = \"root\";"
                    "function h(a) { if (a) { var t = 5; } return t; }"
                    "var first = h(1); var second = h(0);"
                    "function scopeOf() { return this; }"
                    "function keep(x) { return scopeOf(); }"
                    "var k1 = keep(1).x; var k2 = keep(2).x;"
                    "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }"
                    "var f10 = fact(10);"
                    "function twice(p, p) { return p; }"
                    "var d1 = twice(1, 2); var d2 = twice(3, 4);"
                    "function g(x) { return x; } var missing = g();"), "");

    EXPECT_EQ (rootProperty ("first"), juce::var ((juce::int64) 5));
    EXPECT_EQ (rootProperty ("second"), juce::var ("root"));
    // scopeOf() gets the scope of its caller keep as this, so .x is read from a scope that was
    // returned out of its call. Its x must survive the end of keep.
    EXPECT_EQ (rootProperty ("k1"), juce::var ((juce::int64) 1));
    EXPECT_EQ (rootProperty ("k2"), juce::var ((juce::int64) 2));
    // Each level of the recursion needs its own n, otherwise 10! would not come out as 3628800.
    EXPECT_EQ (rootProperty ("f10"), juce::var ((juce::int64) 3628800));
    // With the same parameter name twice, the last argument wins.
    EXPECT_EQ (rootProperty ("d1"), juce::var ((juce::int64) 2));
    EXPECT_EQ (rootProperty ("d2"), juce::var ((juce::int64) 4));
    EXPECT_TRUE (rootProperty ("missing").isUndefined());
}

TEST_F (FunctionTest, MethodsOfTextsAndArraysComeFromTheClassObjects)
{
    juce::DynamicObject::Ptr stringClass (new juce::DynamicObject()), objectClass (new juce::DynamicObject());
    stringClass->setMethod ("shout", [] (const juce::var::NativeFunctionArgs& a) { return juce::var (a.thisObject.toString().toUpperCase()); });
    objectClass->setMethod ("kind", [] (const juce::var::NativeFunctionArgs& a) { return juce::var (a.thisObject.isArray() ? "array" : "other"); });
    engine.addNativeObject ("String", juce::var (stringClass.get()));
    engine.addNativeObject ("Object", juce::var (objectClass.get()));

    EXPECT_EQ (eval ("\"ab\".shout()"), juce::var ("AB"));
    // a name the String class lacks is looked up in the Object class
    EXPECT_EQ (eval ("\"ab\".kind()"), juce::var ("other"));
    EXPECT_EQ (eval ("[1].kind()"), juce::var ("array"));
    EXPECT_TRUE (eval ("[1].shout()").isVoid());
}

TEST_F (FunctionTest, ClonesAndJsonOfScriptFunctions)
{
    ASSERT_EQ (run ("const var K = 10;\n/** adds */\nfunction add(a, b) { return a + b + K; }"), "");

    auto original = rootProperty ("add");
    auto* fo = dynamic_cast<Root::FunctionObject*> (original.getObject());
    ASSERT_NE (fo, nullptr);
    EXPECT_EQ (fo->signatureText, "add(a, b)");
    EXPECT_TRUE (juce::JSON::toString (original).startsWith ("function add(a, b) { return a + b + K; }"));

    juce::var copy (fo->clone().get());
    auto* clone = dynamic_cast<Root::FunctionObject*> (copy.getObject());
    ASSERT_NE (clone, nullptr);
    EXPECT_NE (clone, fo);
    // A clone drops the signature and comment texts but keeps the parameter names and the body, so
    // the call below still gives 1 + 2 + 10 = 13.
    EXPECT_TRUE (clone->signatureText.isEmpty());
    EXPECT_TRUE (clone->commentText.isEmpty());
    EXPECT_EQ (clone->parameterNames, fo->parameterNames);

    const juce::var args[] = { 1, 2 };
    // r starts as a failure, so wasOk() below shows that the call itself has set it.
    juce::Result r = juce::Result::fail ("unset");
    EXPECT_EQ (engine.callFunctionObjectDirect (copy, { {}, args, 2 }, &r), juce::var ((juce::int64) 13));
    EXPECT_TRUE (r.wasOk());

    // a function whose engine is gone refuses to run, and so does a clone made of it
    juce::var orphan;
    {
        OrvaJavascriptEngine shortLived;
        ASSERT_TRUE (shortLived.execute ("function f(a) { return a; }", true).wasOk());
        orphan = shortLived.getRootObject()->getProperty ("f");
    }
    juce::var orphanCopy (orphan.getDynamicObject()->clone().get());
    auto* orphanClone = dynamic_cast<Root::FunctionObject*> (orphanCopy.getObject());
    ASSERT_NE (orphanClone, nullptr);
    EXPECT_EQ (orphanClone->parameterNames, juce::Array<juce::Identifier> { "a" });

    for (const auto& gone : { orphan, orphanCopy })
    {
        EXPECT_TRUE (engine.callFunctionObjectDirect (gone, { {}, args, 2 }, &r).isVoid());
        EXPECT_EQ (r.getErrorMessage(), juce::String (recompiledMessage()));
    }
}

// Converting an object or array that contains itself would recurse without end.
TEST (ScriptJsonText, CyclicAndDeepValuesAreRefused)
{
    const juce::String cyclic ("Can't convert an object that contains itself");

    // shared appears twice but isn't inside itself: both entries refer to the same array, and a
    // check that remembered every array it had seen would wrongly refuse it.
    juce::var shared (juce::Array<juce::var> { 1, 2 });
    juce::var twice (juce::Array<juce::var> { shared, shared });
    EXPECT_EQ (ScriptJson::toText (twice, true, 15).removeCharacters (" "), "[[1,2],[1,2]]");

    juce::var selfArray (juce::Array<juce::var> { 1 });
    // The appended var refers to the same array and not to a copy, which closes the cycle.
    selfArray.append (selfArray);

    juce::DynamicObject::Ptr a (new juce::DynamicObject()), b (new juce::DynamicObject());
    a->setProperty ("b", juce::var (b.get()));
    b->setProperty ("list", juce::Array<juce::var> { 1, juce::var (a.get()) });

    juce::var deep (1);

    // One array more than the limit, without a cycle, so only the depth can be the reason for the
    // refusal.
    for (int i = 0; i < ScriptJson::maxNesting + 1; ++i)
        deep = juce::Array<juce::var> { deep };

    const struct
    {
        juce::var value;
        juce::String message;
    } cases[] = {
        { selfArray, cyclic },
        { juce::var (a.get()), cyclic },
        { juce::var (b.get()), cyclic },
        { deep, "Can't convert an object nested deeper than 256 levels" },
    };

    for (const auto& c : cases)
    {
        // Stays empty if toText throws nothing, which fails the comparison because no case expects
        // an empty message.
        juce::String thrown;

        try
        {
            ScriptJson::toText (c.value, true, 15);
        }
        catch (const juce::String& message)
        {
            thrown = message;
        }

        EXPECT_EQ (thrown, c.message);
    }

    // the cycles would outlive the test
    selfArray.getArray()->clear();
    // Removing list from b is enough: a still refers to b, but b no longer refers back, so both
    // are freed with their last owners.
    b->clear();
}

} // namespace
} // namespace orva::script_test
