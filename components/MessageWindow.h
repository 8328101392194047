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

} // namespace orva
