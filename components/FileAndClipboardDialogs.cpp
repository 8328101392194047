/*
 * Fills the dialog and clipboard hooks with the real JUCE calls, so callers reach the system only
 * through replaceable functions.
 */
#include "components/FileAndClipboardDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

FileAndClipboardDialogs FileAndClipboardDialogs::makeDefault()
{
    FileAndClipboardDialogs d;

    d.chooseFile = [] (const juce::String& title, const juce::String& pattern, bool forSaving)
    {
        juce::FileChooser chooser (title, {}, pattern);

        // The argument true asks before an existing file is overwritten; cancelling either dialog
        // gives an empty File, which callers must check for.
        if (forSaving)
            return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();

        return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    };

    d.getClipboardText = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    d.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    return d;
}

} // namespace orva
