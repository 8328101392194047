// The script's debugging namespace.

#include "engine/scripting/api/ScriptingApiConsole.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptText.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace orva::ScriptingApi
{

namespace console_detail
{
// Connects the script's console functions to their C++ methods and checks the values that scripts
// assert. Each registered lambda casts the ApiClass pointer back to Console, calls the method of
// the same name and answers undefined. An assertion that fails sends its text to
// reportScriptError() and returns normally from there as far as this code is concerned. The
// legal-number check gathers its texts in a static method first, so one value can lead to two
// reports.
Console& asConsole (ApiClass* o) { return *static_cast<Console*> (o); }

/** The double as a float the way the hardware rounds it, without the
    undefined conversion of a value beyond the float range. */
float toFloatRounded (double d) noexcept
{
    // From FLT_MAX plus half a step on, the nearest float is infinity.
    static const double overflowAt = (double) FLT_MAX + std::ldexp (1.0, 103);

    // NaN would fail the comparison below, so it gets its own answer first.
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();

    // Neighbouring floats at FLT_MAX are 2^104 apart, so half a step is 2^103. The limit itself
    // counts as overflow because a tie there rounds to the even neighbour, which is infinity.
    if (std::abs (d) >= overflowAt)
        return d > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return (float) d;
}

// A bool counts as a number, so true and false pass the type check and are then tested as 1 and 0.
bool isNumber (const juce::var& v) noexcept
{
    return v.isInt() || v.isDouble() || v.isInt64() || v.isBool();
}
} // namespace console_detail

using namespace console_detail;

Console::Console (ProcessorWithScriptingContent* owner)
    : ApiClass (0), ScriptingObject (owner)
{
    setThreadsForRules (threadsOf (owner));

    // The cast in asConsole() is valid because these lambdas are registered on a Console by its
    // own constructor, so the pointer they get back is that object.
    addFunction1 ("print", anyThread, [] (ApiClass* o, juce::var v) { asConsole (o).print (v); return juce::var::undefined(); });
    addFunction ("start", anyThread, [] (ApiClass* o) { asConsole (o).start(); return juce::var::undefined(); });
    addFunction ("stop", anyThread, [] (ApiClass* o) { asConsole (o).stop(); return juce::var::undefined(); });
    addFunction ("clear", anyThread, [] (ApiClass* o) { asConsole (o).clear(); return juce::var::undefined(); });
    addFunction1 ("assertTrue", anyThread, [] (ApiClass* o, juce::var v) { asConsole (o).assertTrue (v); return juce::var::undefined(); });
    addFunction2 ("assertEqual", anyThread, [] (ApiClass* o, juce::var a, juce::var b) { asConsole (o).assertEqual (a, b); return juce::var::undefined(); });
    addFunction1 ("assertIsDefined", anyThread, [] (ApiClass* o, juce::var v) { asConsole (o).assertIsDefined (v); return juce::var::undefined(); });
    addFunction1 ("assertIsObjectOrArray", anyThread, [] (ApiClass* o, juce::var v) { asConsole (o).assertIsObjectOrArray (v); return juce::var::undefined(); });
    addFunction1 ("assertLegalNumber", anyThread, [] (ApiClass* o, juce::var v) { asConsole (o).assertLegalNumber (v); return juce::var::undefined(); });
    addFunction ("breakInDebugger", anyThread, [] (ApiClass* o) { asConsole (o).breakInDebugger(); return juce::var::undefined(); });
}

Console::~Console() = default;

juce::Identifier Console::getStaticObjectName()
{
    static const juce::Identifier id ("Console");
    return id;
}

//==============================================================================
void Console::print (const juce::var& debug)
{
    // No console to write to.
    juce::ignoreUnused (debug);
}

void Console::start()
{
    // Both counts become doubles before the division, which keeps the fraction: 2500000 ticks at
    // 1000000 a second store 2.5. A second call overwrites the first start.
    benchmarkStart = (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
}

// Leaves benchmarkStart as it is, so getBenchmarkStart() still gives the last start after a stop.
void Console::stop()
{
}

void Console::clear()
{
    // Without a processor or a main controller the request is dropped silently.
    if (auto* p = getScriptProcessor())
        if (auto* mc = p->getMainControllerForScripting())
            mc->requestConsoleClear();
}

void Console::assertTrue (const juce::var& condition)
{
    // The conversion of juce::var decides what is true: 0, void and the text "abc" fail, while "1"
    // and "true" pass.
    if (! (bool) condition)
        reportScriptError ("Assertion failure: condition is false");
}

void Console::assertEqual (const juce::var& v1, const juce::var& v2)
{
    // Uses the comparison of juce::var, which compares across number types, so 1 and 1.0 are
    // equal.
    if (v1 != v2)
        reportScriptError ("Assertion failure: values are unequal");
}

void Console::assertIsDefined (const juce::var& value)
{
    // Tests for the two empty types and not for truth, so 0, false and an empty string pass.
    if (value.isVoid() || value.isUndefined())
        reportScriptError ("Assertion failure: value is undefined");
}

void Console::assertIsObjectOrArray (const juce::var& value)
{
    if (! (value.isObject() || value.isArray()))
        reportScriptError ("Assertion failure: value is not object or array. Type: " + getTypeName (value));
}

void Console::assertLegalNumber (const juce::var& value)
{
    // The texts come in the order of the checks, and an empty list reports nothing.
    for (auto& text : getLegalNumberFailures (value))
        reportScriptError (text);
}

void Console::breakInDebugger()
{
    // No debugger to stop in.
}

//==============================================================================
juce::String Console::getTypeName (const juce::var& value)
{
    return ScriptBuiltIns::typeName (value);
}

juce::StringArray Console::getLegalNumberFailures (const juce::var& value)
{
    juce::StringArray failures;

    // There is no return here: the float test below runs as well, on whatever the value converts
    // to. The text "abc" converts to 0, which is legal, so it gives this failure alone.
    if (! isNumber (value))
        failures.add ("Assertion failure: value is not a number. Type: " + getTypeName (value) + " Value: " + scriptValueText (value));

    // The check is made in single precision, so a value that is fine as a double can fail: 1e39
    // becomes infinity and 1e-40 becomes subnormal.
    const float f = toFloatRounded ((double) value);

    juce::uint32 bits;
    std::memcpy (&bits, &f, sizeof (bits));
    // The eight exponent bits sit above the 23 fraction bits. 0 means zero or subnormal, 0xff
    // means infinity or NaN; 1.0f has the bits 0x3F800000 and so the exponent 127.
    const auto exponent = (bits >> 23) & 0xffu;
    // Replaces an illegal value by 0 and keeps a legal one, so the comparison below tells them
    // apart. Zero also has exponent 0, but it equals its replacement and passes, with either sign.
    const float legal = (exponent == 0u || exponent == 0xffu) ? 0.0f : f;

    // NaN compares unequal to itself, so it is caught here too.
    if (! (legal == f))
        failures.add ("Assertion failure: value is not a legal number. Value: " + scriptValueText (value));

    return failures;
}

} // namespace orva::ScriptingApi
