// The script interpreter against the framework's tree-walking interpreter and
// a bytecode interpreter, on the same scripts in the common subset of the
// three dialects, plus the parse time of a generated 10,000-line script.

#include "bench/BenchFrame.h"
#include "scripting/engine/ScriptParser.h"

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
};

int repetitions = 3;

double runOrva (const juce::String& code)
{
    return orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        orva::OrvaJavascriptEngine engine;
        engine.executionTimeLimit = 1000.0;
        const auto r = engine.execute (code, true);

        if (r.failed())
            std::printf ("orva failed: %s\n", r.getErrorMessage().toRawUTF8());
    });
}

double runJuce (const juce::String& code)
{
    return orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        juce::JavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::seconds (1000.0);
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
        { "parse_10000_lines", 1.0e4, generatedScript (10000) },
    };

    if (argc >= 3)
    {
        repetitions = argc > 3 ? std::atoi (argv[3]) : 3;
        const juce::String engineName (argv[1]), caseName (argv[2]);

        for (auto& c : cases)
            if (caseName == c.name)
                std::printf ("%s %s %.4f s\n", argv[1], argv[2],
                             engineName == "juce" ? runJuce (c.code) : engineName == "duktape" ? runDuktape (c.code) : runOrva (c.code));

        return 0;
    }

    for (auto& c : cases)
    {
        const auto orva = runOrva (c.code);
        const auto juceTime = runJuce (c.code);
        const auto duk = runDuktape (c.code);

        std::printf ("case=%s ops_per_s=%.0f ratio_vs_juce=%.2f ratio_vs_duktape=%.2f\n",
                     c.name, c.operations / orva, juceTime / orva, duk / orva);
        std::fflush (stdout);
    }

    return 0;
}
