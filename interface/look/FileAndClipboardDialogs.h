#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orva
{

/** The file chooser and the clipboard of the menu actions that import and
    export: the framework's and the system's, or a test's own. */
struct FileAndClipboardDialogs
{
    /** Returns at once; chosen gets the file on the message thread, a default
        File when cancelled. */
    std::function<void (const juce::String& title, const juce::String& pattern, bool forSaving,
                        std::function<void (const juce::File&)> chosen)> chooseFile;
    std::function<juce::String()> getClipboardText;
    std::function<void (const juce::String&)> copyToClipboard;

    /** The framework's file chooser and the system clipboard. */
    static FileAndClipboardDialogs makeDefault();
};

} // namespace orva
