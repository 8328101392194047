// Fuzz target for script text: the tokeniser, the pre-pass and the statement
// parser must end in a tree or a located error, and an expression without
// function literals (so without loops) must end in a value or an error.

#include "scripting/engine/ScriptParser.h"

#include <cstddef>
#include <cstdint>

namespace script_parser_fuzz_detail
{
using Root = orva::OrvaJavascriptEngine::RootObject;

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

void parseAll (const juce::String& text)
{
    orva::OrvaJavascriptEngine engine;
    engine.addCallback ("onNoteOn", 1, 0.0);
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    engine.setGlobalsObject (globals.get());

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
        engine.executionTimeLimit = 0.1;
        juce::Result r = juce::Result::ok();
        engine.evaluate (code, &r);
    }

    return 0;
}
