#pragma once

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva::ScriptingApi
{

/** "Console": the script's debugging namespace. The product has no script
    console, so printing, the benchmark result and the debugger break do
    nothing; the assertions check their value and report a failure through
    the script error report (formed and dropped); start() keeps the benchmark
    start and clear() raises the main controller's console-clear request.

    Every processor that owns a script makes one for its interpreter. The
    methods run on whatever thread runs the script (the audio thread inside
    MIDI callbacks); none takes a lock, and only a failed assertion allocates
    (its text).
*/
class Console : public ApiClass,
                public ScriptingObject
{
public:
    explicit Console (ProcessorWithScriptingContent* owner);
    ~Console() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** Console is the one namespace that answers true. */
    bool isInternalObject() const noexcept override { return true; }

    //==============================================================================
    void print (const juce::var& debug);
    void start();
    void stop();
    void clear();
    void assertTrue (const juce::var& condition);
    void assertEqual (const juce::var& v1, const juce::var& v2);
    void assertIsDefined (const juce::var& value);
    void assertIsObjectOrArray (const juce::var& value);
    void assertLegalNumber (const juce::var& value);
    void breakInDebugger();

    /** The time start() stored, in seconds of the high-resolution clock; 0 before. */
    double getBenchmarkStart() const noexcept { return benchmarkStart; }

    //==============================================================================
    /** "void", "string", "number" (int, int64, double, bool), "function"
        (a script function or a native method), "object", else "undefined". */
    static juce::String getTypeName (const juce::var& value);

    /** The failure texts assertLegalNumber reports for the value, in order:
        a value that is not a number first, then one whose single-precision
        form is NaN, infinite or subnormal. Empty for a legal number. */
    static juce::StringArray getLegalNumberFailures (const juce::var& value);

private:
    double benchmarkStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Console)
};

} // namespace orva::ScriptingApi
