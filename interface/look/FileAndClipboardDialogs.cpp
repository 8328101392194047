/*
 * Fills the three callbacks with the asynchronous file chooser and the system clipboard.
 */
#include "interface/look/FileAndClipboardDialogs.h"

#include "interface/look/AsyncFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

FileAndClipboardDialogs FileAndClipboardDialogs::makeDefault()
{
    FileAndClipboardDialogs d;

    d.chooseFile = [] (const juce::String& title, const juce::String& pattern, bool forSaving,
                       std::function<void (const juce::File&)> chosen)
    {
        // chosen is captured twice: the cancel callback calls it with a default File, so the
        // caller hears of both outcomes through one function.
        launchAsyncFileChooser (title, {}, pattern, forSaving, false, chosen, [chosen] { chosen ({}); });
    };

    d.getClipboardText = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    d.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    return d;
}

} // namespace orva
