/*
 * Test support that runs script code in a real engine and makes the outcome comparable. Scripts
 * reach natives on the engine's root object, which append to a shared list, so a test can check
 * evaluation order and skipped calls after running code. Free functions then label or compare the
 * resulting values by kind as well as content.
 */
#pragma once

#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orva::script_test
{

/** An engine with recording natives: each call of a(), b(), c() or log(x)
    appends a line to calls. f() throws the text "failure". */
struct ScriptFixture : public ::testing::Test
{
    ScriptFixture()
    {
        auto* root = engine.getRootObject();

        for (auto name : { "a", "b", "c" })
        {
            const juce::String n (name);
            // The name is captured by value, since the lambda outlives this loop pass.
            root->setMethod (n, [this, n] (const juce::var::NativeFunctionArgs&) { calls.add (n); return juce::var(); });
        }

        root->setMethod ("log", [this] (const juce::var::NativeFunctionArgs& args)
        {
            // A call without arguments stays distinct from log(""), and arguments[0] is not read.
            calls.add (args.numArguments > 0 ? args.arguments[0].toString() : juce::String ("<none>"));
            return juce::var();
        });

        // The return type is spelled out because a body that only throws would deduce void.
        root->setMethod ("f", [] (const juce::var::NativeFunctionArgs&) -> juce::var { throw juce::String ("failure"); });
    }

    /** The result text of execute: empty on success. */
    juce::String run (const juce::String& code, bool isInit = true)
    {
        const auto r = engine.execute (code, isInit);
        return r.wasOk() ? juce::String() : r.getErrorMessage();
    }

    juce::var eval (const juce::String& code)
    {
        juce::Result r = juce::Result::ok();
        auto v = engine.evaluate (code, &r);
        // A failed evaluation marks the test as failed but does not stop it; the value is still
        // returned.
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return v;
    }

    juce::var rootProperty (const juce::String& name) { return engine.getRootObject()->getProperty (name); }

    OrvaJavascriptEngine engine;
    juce::StringArray calls;
};

inline juce::String describe (const juce::var& v)
{
    // Whatever matches no earlier test, a method for instance, is labelled "object".
    juce::String kind = v.isVoid() ? "void" : v.isUndefined() ? "undefined" : v.isBool() ? "bool" : v.isInt() ? "int"
                      : v.isInt64() ? "int64" : v.isDouble() ? "double" : v.isString() ? "string" : v.isArray() ? "array" : "object";
    return kind + " " + scriptValueText (v);
}

/** Same kind and value (doubles exactly, NaN equal to NaN). */
inline bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isDouble() && b.isDouble())
    {
        const auto da = (double) a, db = (double) b;
        // NaN never equals itself, hence the second test; 0.0 and -0.0 count as equal.
        return da == db || (std::isnan (da) && std::isnan (db));
    }

    return TypeEqualsOp::sameTypeAndValue (a, b);
}

} // namespace orva::script_test
