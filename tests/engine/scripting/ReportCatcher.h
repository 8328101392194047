/*
 * Hooks one static callback into the script objects' report observer and keeps each reported text
 * in a list behind a mutex. List and mutex are statics shared by all instances, so two catchers
 * must not overlap: the first to go unhooks the observer and empties the list for both.
 */
#pragma once

#include <mutex>

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva::test
{

/** Collects the texts that script objects report while it lives, from any thread. */
struct ReportCatcher
{
    ReportCatcher() { ScriptingObject::setReportObserver (&record); }
    ~ReportCatcher()
    {
        // Unhooked first, so no later report refills the list cleared below.
        ScriptingObject::setReportObserver (nullptr);
        clear();
    }

    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (lock());
        return texts();
    }

    /** The texts so far; forgets them. */
    static juce::StringArray take()
    {
        const std::lock_guard<std::mutex> sl (lock());
        auto t = texts();
        texts().clear();
        return t;
    }

    static void clear()
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().clear();
    }

private:
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().add (text);
    }

    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }

    static juce::StringArray& texts()
    {
        static juce::StringArray t;
        return t;
    }
};

} // namespace orva::test
