// Fuzz target for script text: the tokeniser, the pre-pass and the statement
// parser must end in a tree or a located error, an expression without
// function literals (so without loops) must end in a value or an error, and a
// whole script with functions, includes from an in-memory folder and callbacks
// must compile and run its callbacks and inline functions within its time
// budget or end in an error.

#include "engine/scripting/interpreter/ScriptParser.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"
#include "tests/engine/scripting/ScriptMemoryIncludes.h"

#include <cstdio>
#include <cstdlib>

#include <cstddef>
#include <cstdint>

namespace script_parser_fuzz_detail
{
using Root = orva::OrvaJavascriptEngine::RootObject;

// The budgets of a run, smaller than a script processor's: a loop, a text or
// an array that runs into one gets there after a few milliseconds and
// megabytes of work, and the errors are the same.
constexpr double timeLimitSeconds = 0.01;
constexpr juce::uint64 memoryLimitBytes = (juce::uint64) 48 << 20;

void setBudgets (orva::OrvaJavascriptEngine& engine)
{
    engine.executionTimeLimit = timeLimitSeconds;
    engine.getRootObject()->memoryLimit = memoryLimitBytes;
}

/** Tokenises the whole text; false when it holds a function literal. */
bool tokeniseAll (const juce::String& text)
{
    bool hasFunction = false;

    try
    {
        Root::ScriptTokeniser t (text, {});

        while (t.currentType != orva::ScriptTokens::eof)
        {
            hasFunction = hasFunction || t.currentType == orva::ScriptTokens::function;
            t.skip();
        }
    }
    catch (const Root::Error&)
    {
        hasFunction = true;
    }

    return ! hasFunction;
}

/** The folder that included names of the scripts find; one file includes another. */
const orva::script_test::MemoryIncludes& includeFolder()
{
    static const auto folder = []
    {
        orva::script_test::MemoryIncludes f;
        f.scripts.set ("lib.js", "const var LIB = 2;\ninline function libTwice(a) { return a * LIB; }\ninclude(\"inner.js\");\n");
        f.scripts.set ("inner.js", "reg innerCount = 0;\nfunction innerPlain(x) { return x + 1; }\n");
        f.scripts.set ("self.js", "include(\"self.js\");\n");
        f.embedded.set ("Desktop.js", "var device = 1;\n");
        return f;
    }();

    return folder;
}

/** Compiles the text as initialisation code, then runs the callbacks and calls
    every one-parameter inline function from outside. With the environment
    variable OV_FUZZ_TRACE set, the results are printed (to check new seeds). */
void runWholeScript (const juce::String& text)
{
    const bool trace = std::getenv ("OV_FUZZ_TRACE") != nullptr;

    // the owner of the globals frees what the scripts left there once no engine uses them
    struct Globals
    {
        ~Globals()
        {
            std::vector<juce::var> values;

            for (auto& property : object->getProperties())
                values.push_back (property.value);

            object->clear();
            orva::ScriptValueRelease::release (values);
        }

        juce::DynamicObject::Ptr object { new juce::DynamicObject() };
    } globals;

    orva::OrvaJavascriptEngine engine;
    setBudgets (engine);
    auto source = includeFolder();
    engine.setIncludeSource (&source);
    engine.addCallback ("onInit", 0, 0.0);
    engine.addCallback ("onNoteOn", 1, 0.0);
    engine.addCallback ("onControl", 2, 0.0);
    engine.setGlobalsObject (globals.object.get());

    const auto compiled = engine.execute (text, true);

    if (trace)
        std::printf ("compile: %s\n", compiled.getErrorMessage().toRawUTF8());

    if (compiled.failed())
        return;

    juce::Result r = juce::Result::ok();

    for (int i = 0; i < 3; ++i)
    {
        engine.setCallbackArgument (i, 0, 60);
        engine.runCallback (i, &r);

        if (trace)
            std::printf ("callback %d: %s\n", i, r.getErrorMessage().toRawUTF8());
    }

    for (auto& name : engine.listOneParameterInlineFunctions())
    {
        const auto value = engine.callFunctionFromOutside (engine.findInlineFunction (name), { 1 }, &r);

        if (trace)
            std::printf ("%s(1) = %s %s\n", name.toRawUTF8(), value.toString().toRawUTF8(), r.getErrorMessage().toRawUTF8());
    }
}

void parseAll (const juce::String& text)
{
    orva::OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 1, 0.0);
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    engine.setGlobalsObject (globals.get());
    auto source = includeFolder();
    engine.setIncludeSource (&source);

    auto* root = engine.getRootObject();

    try
    {
        Root::ScriptParser parser (text, {}, root->specialData.get());
        parser.preParseDeclarations (text, {});
        parser.parseStatementSequence();
    }
    catch (const Root::Error&) {}
    catch (const juce::String&) {}
}
} // namespace script_parser_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto code = juce::String::fromUTF8 (text, (int) size);

    const bool canEvaluate = script_parser_fuzz_detail::tokeniseAll (code);
    script_parser_fuzz_detail::parseAll (code);

    if (canEvaluate)
    {
        orva::OrvaJavascriptEngine engine;
        script_parser_fuzz_detail::setBudgets (engine);
        juce::Result r = juce::Result::ok();
        engine.evaluate (code, &r);
    }

    script_parser_fuzz_detail::runWholeScript (code);

    return 0;
}
