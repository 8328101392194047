#pragma once

#include "presets/UserPresetHandler.h"

namespace orva::test {

/** Counts what a user preset handler tells its listeners. */
struct PresetListener : MainController::UserPresetHandler::Listener
{
    void currentPresetChanged (const juce::File& f) override { loaded.add (f); }
    void presetListChanged() override { ++listChanges; }

    juce::Array<juce::File> loaded;
    int listChanges = 0;
};

/** Keeps the lines written to the framework's logger (the console) while it lives. */
struct ConsoleLines : juce::Logger
{
    ConsoleLines() { juce::Logger::setCurrentLogger (this); }
    ~ConsoleLines() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& text) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (text);
    }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

    int size() const { return get().size(); }

private:
    juce::CriticalSection lock;
    juce::StringArray lines;
};

} // namespace orva::test
