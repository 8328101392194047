#pragma once

// The built-in classes that every script sees as root properties: Object,
// Array, String, JSON and Integer, and the conversions they share with the
// root's own native functions.

#include "engine/scripting/interpreter/ApiClass.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva
{

namespace ScriptBuiltIns
{
/** A double truncated toward zero (32-bit int); any other value read from its
    trimmed text as decimal, as hexadecimal after "0x" or as octal after any
    other leading "0" (64-bit int). */
juce::var parseInt (const juce::var& value);

/** "void", "string", "number", "function", "object" or "undefined". */
juce::String typeName (const juce::var& value);

/** The text without the space character and the control characters 9 to 13 at both ends. */
juce::String trim (const juce::String& text);

/** Arrays that can't grow or be reserved past this many elements. */
int getMaxArraySize() noexcept;

using Function = juce::var (*) (const juce::var::NativeFunctionArgs&);

/** A native method of the root or of a built-in class, as its table lists it. */
struct Method
{
    const char* name;
    Function function;

    /** Where it may run: a method that makes a new text or array, parses or
        copies values is notOnAudioThread; one that reads, searches, or
        changes its array in place (growing it as a store past its end does)
        runs anywhere. */
    ApiClass::ThreadRule rule;

    /** Runs no script code and reads the value it is called on before it
        changes anything (the String methods and the Array methods contains,
        join, push and indexOf). */
    bool runsNoScriptCode = false;
};

/** Every table of built-in methods, with the class name its refusals give
    (empty for the root's natives). */
struct MethodTable
{
    const char* className;
    const Method* begin;
    const Method* end;
};

/** The tables: the root's natives, then Object, Array, String, JSON and Integer. */
const MethodTable* getMethodTables (int& numTables) noexcept;

/** True for a function that a table lists as running no script code. */
bool runsNoScriptCode (Function function) noexcept;

/** True for a function that a table lists: it charges what it reads itself. */
bool isBuiltIn (Function function) noexcept;
} // namespace ScriptBuiltIns

/** "dump" and "clone": the methods that every object value can call. */
struct OrvaJavascriptEngine::RootObject::ObjectClass : public juce::DynamicObject
{
    ObjectClass();
    static juce::Identifier getClassName();
};

/** The methods of array values. Shared by every array of one engine and
    read-only after construction; the methods change the array they are called
    on without a lock. */
struct OrvaJavascriptEngine::RootObject::ArrayClass : public juce::DynamicObject
{
    ArrayClass();
    static juce::Identifier getClassName();
};

/** The methods of text values; any other value is used through its text form. */
struct OrvaJavascriptEngine::RootObject::StringClass : public juce::DynamicObject
{
    StringClass();
    static juce::Identifier getClassName();
};

/** "stringify": the JSON text of a value, refusing values that contain themselves. */
struct OrvaJavascriptEngine::RootObject::JSONClass : public juce::DynamicObject
{
    JSONClass();
    static juce::Identifier getClassName();
};

/** "parseInt" (see ScriptBuiltIns::parseInt). */
struct OrvaJavascriptEngine::RootObject::IntegerClass : public juce::DynamicObject
{
    IntegerClass();
    static juce::Identifier getClassName();
};

/** The "Buffer" object that the script processors register: the framework's
    factory, whose "create" reads its size with the interpreter's conversions,
    charges the samples to the running script's memory and may not run on the
    audio thread (it allocates); "referTo" takes a buffer of the factory's
    stack and runs anywhere. */
struct ScriptBufferFactory : public juce::VariantBuffer::Factory
{
    ScriptBufferFactory();

    /** "create" (numSamples): a new buffer of that many samples (none below 1). */
    static juce::var create (const juce::var::NativeFunctionArgs& args);
};

/** The numeric functions and constants. An API class, so that "Math.sin(x)"
    is bound to its slot and "Math.PI" folded while the script is parsed; it is
    read-only after construction and may be used from any thread. */
struct OrvaJavascriptEngine::RootObject::MathClass : public ApiClass
{
    MathClass();
    juce::Identifier objectTypeId() const override;
};

} // namespace orva
