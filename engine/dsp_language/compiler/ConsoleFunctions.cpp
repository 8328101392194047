/*
 * Registers the language's console calls as native functions and carries their output from the
 * calling thread to the scope's log. A print or dump call goes through post() into the queue, and
 * a successful push triggers the drain, whose flush() turns records into text. The stop call
 * bypasses the queue and works directly with the scope's breakpoint handler. The natives are
 * static and get their console back from the object pointer stored at registration.
 */
#include "engine/dsp_language/compiler/ConsoleFunctions.h"

namespace tamo
{
namespace jit
{

ConsoleFunctions::ConsoleFunctions() : JitCallableObject (QualifiedId (juce::Identifier ("Console")))
{
    // A virtual call made during construction resolves to this class's version, so an override in
    // a derived class would not run here.
    registerFunctions();
}

ConsoleFunctions::~ConsoleFunctions()
{
    // Records still waiting are discarded, not logged.
    queue.clear();
}

void ConsoleFunctions::registerFunctions()
{
    // A member function of the console: Console + name, the console as its object.
    auto add = [this] (const char* name, int returnType, std::initializer_list<int> argumentTypes, void* native,
                       const char* description, const juce::StringArray& parameterNames) {
        auto* f = new FunctionDesc();
        f->id = getClassName().getChildId (juce::Identifier (name));
        f->returnType = TypeDesc (returnType);
        // Arrives as the natives' void* console argument, which they cast back to
        // ConsoleFunctions.
        f->object = this;
        f->function = native;

        int index = 0;

        for (auto t : argumentTypes)
            f->args.add (f->createParameterSymbol (index++, t));

        addFunction (f);
        // Must directly follow addFunction(), as it describes whichever function was added last.
        setDescriptionOfLastFunction (description, parameterNames);
    };

    // The three print overloads share one id and differ in their types, so each signature here
    // must match its native exactly.
    add ("print", Types::Float, { Types::Float }, reinterpret_cast<void*> (&printFloat), "prints a float value to the console", { "value" });
    add ("print", Types::Double, { Types::Double }, reinterpret_cast<void*> (&printDouble), "prints a double value to the console", { "value" });
    add ("print", Types::Integer, { Types::Integer }, reinterpret_cast<void*> (&printInt), "prints a integer value to the console", { "value" });
    add ("stop", Types::Void, { Types::Integer }, reinterpret_cast<void*> (&stop),
         "Breaks the execution if condition is true and dumps all variables", { "condition" });
    add ("dump", Types::Void, {}, reinterpret_cast<void*> (&dump), "Dumps the current state of the class data", {});
}

//==============================================================================
void ConsoleFunctions::post (const Message& m) noexcept
{
    if (queue.tryPush (m))
        drain.triggerAsyncUpdate();
    else
        numDropped.fetch_add (1);
}

void ConsoleFunctions::post (void* console, const Message& m) noexcept
{
    static_cast<ConsoleFunctions*> (console)->post (m);
}

float ConsoleFunctions::printFloat (void* console, float value) noexcept
{
    post (console, { Message::Float, 0, value });
    // Handing the value back lets a print sit inside an expression without changing its result.
    return value;
}

double ConsoleFunctions::printDouble (void* console, double value) noexcept
{
    post (console, { Message::Double, 0, value });
    return value;
}

int ConsoleFunctions::printInt (void* console, int value) noexcept
{
    post (console, { Message::Integer, value });
    return value;
}

void ConsoleFunctions::dump (void* console) noexcept
{
    post (console, { Message::Dump });
}

void ConsoleFunctions::stop (void* console, int condition) noexcept
{
    // Just the low byte decides: 1 or 257 stops, while 0 or 256 returns at once.
    if ((condition & 0xff) == 0)
        return;

    auto* scope = static_cast<ConsoleFunctions*> (console)->getGlobalScope();

    if (scope == nullptr)
        return;

    auto& handler = scope->getBreakpointHandler();

    if (! handler.enabled.load())
        return;

    // The stop is marked before blocking, since nothing after waitForResume() runs until the wait
    // ends.
    handler.markStopped();
    handler.waitForResume();
}

//==============================================================================
juce::String ConsoleFunctions::getText (const Message& m) const
{
    switch (m.kind)
    {
        case Message::Float:
        case Message::Double:  return juce::String (m.value) + "\n";
        case Message::Integer: return juce::String (m.intValue) + "\n";
        case Message::Dump:
        {
            // The class data as it is when the drain runs.
            auto* scope = getGlobalScope();
            auto* classScope = scope != nullptr ? scope->getCurrentClassScope() : nullptr;
            // Without a scope, class scope or data the text is empty, and flush() then logs no
            // line.
            auto data = classScope != nullptr ? classScope->getOwnRootData() : nullptr;
            return data != nullptr ? data->dumpTable() + "\n" : juce::String();
        }
        default: return {};
    }
}

void ConsoleFunctions::flush()
{
    auto* scope = getGlobalScope();

    // Without a scope the records are still consumed, but nothing is logged.
    queue.callForEveryElementInQueue ([&] (Message& m) {
        if (scope != nullptr)
            if (const auto text = getText (m); text.isNotEmpty())
                scope->logMessage (text);

        return orva::MultithreadedQueueHelpers::OK;
    });

    // Read once, so a drop counted after this load is left for the next flush. With 5 dropped and
    // 3 already reported, the warning says 2.
    const auto dropped = numDropped.load();

    if (dropped != numReported)
    {
        if (scope != nullptr)
            scope->logMessage ("WARNING: " + juce::String (dropped - numReported)
                               + " console messages were dropped: the console queue was full\n");

        numReported = dropped;
    }
}

} // namespace jit
} // namespace tamo
