#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

/** Shows a modal message window with a title, a text, an icon and an "OK"
    button.

    Icon kinds: 0 none, 1 question, 2 info, 3 warning. On the message thread
    the window opens at once; from any other thread the texts are copied and
    the window opens later on the message thread. Always returns 0.

    @see setMessageWindowPresenter
*/
int showMessageWindow (const juce::String& title, const juce::String& message, int iconKind);

/** Replaces the window for every later showMessageWindow() call, for hosts
    without a display (and tests); an empty function restores the window.
    The presenter is called on the message thread. Message thread.
*/
using MessageWindowPresenter = std::function<void (const juce::String& title, const juce::String& message, int iconKind)>;
void setMessageWindowPresenter (MessageWindowPresenter presenter);

/** Asks a question in a modal window with the buttons "OK" and "Cancel";
    true for OK. The window is shown on the message thread only: elsewhere the
    answer is Cancel (false) and nothing is shown. Icon kinds as above.
*/
bool showYesNoWindow (const juce::String& title, const juce::String& message, int iconKind);

/** Asks for a name in a modal window (icon kind 2) with a text field and the
    buttons "OK" and "Cancel". The text is shown above the field; an empty
    text shows "Enter the unique Name for the " + typeName + ".\nCamelCase is
    recommended.". Returns the entered name, empty when cancelled. Message
    thread only: elsewhere the result is empty and nothing is shown.
*/
juce::String getCustomName (const juce::String& typeName, const juce::String& text = {});

/** Replace the two questions above for hosts without a display (and tests);
    empty functions restore the windows. Message thread. */
using YesNoWindowPresenter = std::function<bool (const juce::String& title, const juce::String& message, int iconKind)>;
void setYesNoWindowPresenter (YesNoWindowPresenter presenter);

using NameWindowPresenter = std::function<juce::String (const juce::String& typeName, const juce::String& text)>;
void setNameWindowPresenter (NameWindowPresenter presenter);

} // namespace orva
