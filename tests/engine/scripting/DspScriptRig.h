#pragma once

// A script MIDI processor's engine for the DSP module tests: runs script
// text in a processor and gives the value or the error text.

#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva::test
{

struct DspScriptRig : public ScriptMidiRig
{
    /** The statements up to the last ";" run, then the expression after it
        gives the value; "error: " and the text of a failure. */
    juce::String run (JavascriptMidiProcessor* p, const juce::String& code)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        const auto statements = code.upToLastOccurrenceOf (";", true, false);
        const auto expression = code.fromLastOccurrenceOf (";", false, false).trim();

        if (statements.isNotEmpty())
            if (const auto r = p->getScriptEngine()->execute (statements); r.failed())
                return "error: " + r.getErrorMessage();

        if (expression.isEmpty())
            return {};

        juce::Result r = juce::Result::ok();
        const auto value = p->getScriptEngine()->evaluate (expression, &r);
        return r.failed() ? "error: " + r.getErrorMessage() : value.toString();
    }

    juce::String run (const juce::String& expression) { return run (processor, expression); }
};

} // namespace orva::test

/** A result that is a failure whose text holds the expected one. */
#define EXPECT_FAILS_WITH(result, text) \
    do { const juce::String r_ = (result); EXPECT_TRUE (r_.startsWith ("error: ") && r_.contains (text)) << r_; } while (false)

