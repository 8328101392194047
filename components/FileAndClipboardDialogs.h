#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orva
{

/** The file chooser and the clipboard of the menu actions that import and
    export: the framework's and the system's, or a test's own. */
struct FileAndClipboardDialogs
{
    /** The chosen file, or a default File when cancelled. */
    std::function<juce::File (const juce::String& title, const juce::String& pattern, bool forSaving)> chooseFile;
    std::function<juce::String()> getClipboardText;
    std::function<void (const juce::String&)> copyToClipboard;

    /** The framework's modal file chooser and the system clipboard. */
    static FileAndClipboardDialogs makeDefault();
};

} // namespace orva
