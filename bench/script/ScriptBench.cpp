// The script interpreter against the framework's tree-walking interpreter and
// a bytecode interpreter, on the same scripts in the common subset of the
// three dialects, plus the parse time of a generated 10,000-line script.
// Where the dialect has its own form (inline functions, API objects held in
// constants) this interpreter runs that form and the peers the plain one; each
// engine gets a native object "api" whose method twice(x) gives 2x (the first
// of its methods of one argument) and last(x) gives x + 1 (the 48th), and a
// native object "knob" with getValue() and setValue(x): here an interface
// component, for the peers a native function pair over one stored value.

#include "bench/BenchFrame.h"
#include "engine/scripting/interpreter/ScriptParser.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/content/ScriptingContent.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

struct Case
{
    const char* name;
    double operations;
    juce::String code;
    juce::String orvaCode = {};

    const juce::String& codeForOrva() const { return orvaCode.isNotEmpty() ? orvaCode : code; }
};

constexpr int numFillerMethods = 46;

juce::String fillerName (int i) { return "filler" + juce::String (i); }

/** The native object of this interpreter: an API class, called by slot. */
struct BenchApi : public orva::ConstScriptingObject
{
    BenchApi() : ConstScriptingObject (nullptr, 0)
    {
        registerMethod1 ("twice", [] (orva::ApiClass*, juce::var x) -> juce::var { return (juce::int64) x * 2; });

        for (int i = 0; i < numFillerMethods; ++i)
            registerMethod1 (fillerName (i), [] (orva::ApiClass*, juce::var x) -> juce::var { return x; });

        registerMethod1 ("last", [] (orva::ApiClass*, juce::var x) -> juce::var { return (juce::int64) x + 1; });
    }

    juce::Identifier objectTypeId() const override { return "BenchApi"; }
};

/** The interface component of the knob cases, in a model without a processor. */
struct BenchKnob : public orva::ScriptingApi::Content::ScriptComponent
{
    BenchKnob (orva::ProcessorWithScriptingContent* owner, orva::ScriptingApi::Content& content, const juce::Identifier& name, int, int)
        : ScriptComponent (owner, content, name)
    {
    }

    static juce::Identifier getStaticObjectName() { return "BenchKnob"; }
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
};

duk_ret_t duktapeTwice (duk_context* ctx)
{
    duk_push_number (ctx, duk_to_number (ctx, 0) * 2.0);
    return 1;
}

duk_ret_t duktapeSame (duk_context* ctx)
{
    duk_push_number (ctx, duk_to_number (ctx, 0));
    return 1;
}

duk_ret_t duktapeLast (duk_context* ctx)
{
    duk_push_number (ctx, duk_to_number (ctx, 0) + 1.0);
    return 1;
}

double duktapeKnobValue = 0.0;

duk_ret_t duktapeGetValue (duk_context* ctx)
{
    duk_push_number (ctx, duktapeKnobValue);
    return 1;
}

duk_ret_t duktapeSetValue (duk_context* ctx)
{
    duktapeKnobValue = duk_to_number (ctx, 0);
    return 0;
}

int repetitions = 3;

double runOrva (const juce::String& code)
{
    return orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        orva::ScriptingApi::Content::Ptr content (new orva::ScriptingApi::Content (nullptr));
        auto* knob = content->addComponent<BenchKnob> ("Knob", 0, 0);
        content->endInitialization();

        {
            orva::OrvaJavascriptEngine engine;
            engine.executionTimeLimit = 1000.0;
            engine.addNativeObject ("api", juce::var (new BenchApi()));
            engine.addNativeObject ("knob", juce::var (knob));
            const auto r = engine.execute (code, true);

            if (r.failed())
                std::printf ("orva failed: %s\n", r.getErrorMessage().toRawUTF8());
        }

        content->clearComponents();
    });
}

double runJuce (const juce::String& code)
{
    return orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        juce::JavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::seconds (1000.0);

        auto* api = new juce::DynamicObject();
        api->setMethod ("twice", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
        {
            return a.numArguments > 0 ? juce::var ((juce::int64) a.arguments[0] * 2) : juce::var();
        });
        for (int i = 0; i < numFillerMethods; ++i)
            api->setMethod (fillerName (i), [] (const juce::var::NativeFunctionArgs& a) { return a.numArguments > 0 ? a.arguments[0] : juce::var(); });

        api->setMethod ("last", [] (const juce::var::NativeFunctionArgs& a) -> juce::var
        {
            return a.numArguments > 0 ? juce::var ((juce::int64) a.arguments[0] + 1) : juce::var();
        });
        engine.registerNativeObject ("api", api);

        auto* knob = new juce::DynamicObject();
        auto value = std::make_shared<juce::var> (0.0);
        knob->setMethod ("getValue", [value] (const juce::var::NativeFunctionArgs&) { return *value; });
        knob->setMethod ("setValue", [value] (const juce::var::NativeFunctionArgs& a)
        {
            *value = a.numArguments > 0 ? a.arguments[0] : juce::var();
            return juce::var();
        });
        engine.registerNativeObject ("knob", knob);
        const auto r = engine.execute (code);

        if (r.failed())
            std::printf ("juce failed: %s\n", r.getErrorMessage().toRawUTF8());
    });
}

double runDuktape (const juce::String& code)
{
    return orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        auto* ctx = duk_create_heap_default();
        duk_push_object (ctx);
        duk_push_c_function (ctx, duktapeTwice, 1);
        duk_put_prop_string (ctx, -2, "twice");

        for (int i = 0; i < numFillerMethods; ++i)
        {
            duk_push_c_function (ctx, duktapeSame, 1);
            duk_put_prop_string (ctx, -2, fillerName (i).toRawUTF8());
        }

        duk_push_c_function (ctx, duktapeLast, 1);
        duk_put_prop_string (ctx, -2, "last");
        duk_put_global_string (ctx, "api");

        duk_push_object (ctx);
        duk_push_c_function (ctx, duktapeGetValue, 0);
        duk_put_prop_string (ctx, -2, "getValue");
        duk_push_c_function (ctx, duktapeSetValue, 1);
        duk_put_prop_string (ctx, -2, "setValue");
        duk_put_global_string (ctx, "knob");

        if (duk_peval_string (ctx, code.toRawUTF8()) != 0)
            std::printf ("duktape failed: %s\n", duk_safe_to_string (ctx, -1));

        duk_destroy_heap (ctx);
    });
}

juce::String loop (int n, const juce::String& setup, const juce::String& body)
{
    return setup + " for (var i = 0; i < " + juce::String (n) + "; i++) { " + body + " }";
}

juce::String generatedScript (int numLines)
{
    juce::String s ("function unused() {\n var x = 0;\n");
    s.preallocateBytes ((size_t) numLines * 40);

    for (int i = 0; i < numLines; ++i)
        s << " x = x + " << i << " * (x - 3) / 7;\n";

    return s + "}\n";
}

} // namespace

// Arguments (for profiling): an engine name (orva, juce, duktape) and a case
// name run only that engine on that case (a third argument: how often).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    const Case cases[] = {
        { "var_loop_additions", 1.0e6, loop (1000000, "var x = 0;", "x = x + i;") },
        { "function_calls", 1.0e5, loop (100000, "function add (a, b) { return a + b; } var x = 0;", "x = add (x, i);") },
        { "array_index", 1.0e4, loop (10000, "var a = []; var sum = 0;", "a[i] = i; sum = sum + a[i];") },
        { "string_concatenation", 1.0e4, loop (10000, "var s = \"\";", "s = s + \"x\";") },
        { "object_property_reads", 1.0e5, loop (100000, "var o = { a: 1, b: 2 }; var x = 0;", "x = x + o.a + o.b;") },
        { "math_calls", 1.0e5, loop (100000, "var x = 0;", "x = x + Math.abs(Math.sin(i)) + Math.floor(i * 0.5);") },
        { "inline_function_calls", 1.0e5, loop (100000, "function add (a, b) { return a + b; } var x = 0;", "x = add (x, i);"),
          loop (100000, "inline function add (a, b) { return a + b; } var x = 0;", "x = add (x, i);") },
        { "constant_api_calls", 1.0e5, loop (100000, "var o = api; var x = 0;", "x = x + o.twice (i);"),
          loop (100000, "const var o = api; var x = 0;", "x = x + o.twice (i);") },
        // native calls: a constant object's methods in slots 0 and 47, a component's value
        { "native_call_slot_0", 1.0e6, loop (1000000, "var o = api; var x = 0;", "x = o.twice (i);"),
          loop (1000000, "const var o = api; var x = 0;", "x = o.twice (i);") },
        { "native_call_slot_47", 1.0e6, loop (1000000, "var o = api; var x = 0;", "x = o.last (i);"),
          loop (1000000, "const var o = api; var x = 0;", "x = o.last (i);") },
        { "component_set_and_get_value", 1.0e6, loop (500000, "var k = knob; var x = 0;", "k.setValue (i); x = k.getValue ();"),
          loop (500000, "const var k = knob; var x = 0;", "k.setValue (i); x = k.getValue ();") },
        // 10^4 pushes, 100 searches through the 10^4 elements, one join of them
        { "array_methods", 1.0e4, loop (10000, "var a = []; var found = 0;", "a.push ((i * 7919) % 10000);")
                                      + " for (var k = 0; k < 100; k++) { found = found + a.indexOf (k * 97); } var text = a.join (\",\");" },
        // 10^4 rounds of charCodeAt, indexOf and substring, and a split into 10^4 texts
        { "string_methods", 1.0e4, loop (10000, "var s = \"the quick brown fox jumps over the lazy dog 0123456789\"; var x = 0; var parts = [];",
                                         "x = x + s.charCodeAt (i % 50) + s.indexOf (\"lazy\") + s.substring (i % 20, i % 20 + 5).length; parts.push (i);")
                                       + " var pieces = parts.join (\",\").split (\",\"); x = x + pieces.length;" },
        { "parse_10000_lines", 1.0e4, generatedScript (10000) },
    };

    if (argc >= 3)
    {
        repetitions = argc > 3 ? std::atoi (argv[3]) : 3;
        const juce::String engineName (argv[1]), caseName (argv[2]);

        for (auto& c : cases)
            if (caseName == c.name)
                std::printf ("%s %s %.4f s\n", argv[1], argv[2],
                             engineName == "juce" ? runJuce (c.code) : engineName == "duktape" ? runDuktape (c.code) : runOrva (c.codeForOrva()));

        return 0;
    }

    for (auto& c : cases)
    {
        const auto orva = runOrva (c.codeForOrva());
        const auto juceTime = runJuce (c.code);
        const auto duk = runDuktape (c.code);

        // ratios: the peer's time over this interpreter's (above 1: faster here); cost: the inverse
        std::printf ("case=%s ops_per_s=%.0f ratio_vs_juce=%.2f ratio_vs_duktape=%.2f cost_vs_juce=%.2f\n",
                     c.name, c.operations / orva, juceTime / orva, duk / orva, orva / juceTime);
        std::fflush (stdout);
    }

    return 0;
}
