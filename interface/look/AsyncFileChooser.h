#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace orva
{

/** Opens the framework's own file chooser dialog (the same on every system,
    not the desktop's) modally and returns at once.

    The dialog opens at the start folder (a default File: the dialog's own)
    with the pattern for files; directory asks for a folder, forSaving for a
    file to save (an existing one asks before it is replaced). chosen is
    called with the first chosen file when the user confirms, cancelled
    (when given) when the user cancels. The dialogs are owned here until
    they close, and closed when the framework shuts down. Message thread.
*/
void launchAsyncFileChooser (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                             bool forSaving, bool directory, std::function<void (const juce::File&)> chosen,
                             std::function<void()> cancelled = {});

} // namespace orva
