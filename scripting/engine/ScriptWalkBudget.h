#pragma once

#include "scripting/engine/RootObject.h"

namespace orva
{

/** Marks the root that runs script code on this thread while an entry point
    runs, so that native walks over values (comparing, converting, copying)
    check its time limit as loops do. */
struct ScriptWalkBudget
{
    explicit ScriptWalkBudget (OrvaJavascriptEngine::RootObject& root) noexcept : previous (current) { current = &root; }
    ~ScriptWalkBudget() { current = previous; }

    /** Counts one element walked; once the running root's time is spent it
        throws "Execution timed out" as a text, which the calling node locates. */
    static void tick()
    {
        if (auto* root = current)
        {
            try
            {
                root->checkTimeout ({});
            }
            catch (const OrvaJavascriptEngine::RootObject::Error& e)
            {
                throw e.errorMessage;
            }
        }
    }

    static inline thread_local OrvaJavascriptEngine::RootObject* current = nullptr;
    OrvaJavascriptEngine::RootObject* previous;

    JUCE_DECLARE_NON_COPYABLE (ScriptWalkBudget)
};

} // namespace orva
