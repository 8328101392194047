#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

namespace orva {

/** Shows a modal message box with a title, a text, an icon and an "OK"
    button.

    Icon types: 0 information, 1 warning, 2 question, 3 error; any other
    shows no icon. On the message thread the box runs at once; from any other
    thread the texts are copied, the box opens later on the message thread
    and the call returns at once. Always returns 0.

    @see installMessageBoxes, setMessageWindowPresenter
*/
int showMessageWindow (const juce::String& title, const juce::String& message, int iconType);

/** The same box without a loop of its own: the call returns at once and
    closed runs on the message thread once the box was dismissed (at once
    after a presenter, or when there is no box to show). Message thread. */
void showMessageWindowAsync (const juce::String& title, const juce::String& message, int iconType,
                             std::function<void()> closed);

/** Asks a question in a modal box with "OK" and "Cancel"; true for OK.
    From another thread the question is posted to the message thread and the
    caller waits for the answer, at most the question wait limit; a
    juce::Thread that is asked to exit stops waiting. Both get false (the box
    stays until it is answered). A caller that holds the message manager's
    lock is refused at once with false: the box could never open. Icon types
    as above. */
bool showYesNoWindow (const juce::String& title, const juce::String& message, int iconType);

/** How long a thread waits for the answer to its question (milliseconds). */
constexpr int defaultQuestionWaitLimitMs = 10 * 60 * 1000;

/** Lowers the wait limit above (limited to 0 .. the default); for tests. Any thread. */
void setQuestionWaitLimit (int milliseconds);

/** Asks for a name in a modal box (question icon) with a "Name" field that
    starts with typeName selected, "OK" and "Cancel". The message is the
    description, or "Enter the unique Name for the " + typeName +
    ".\nCamelCase is recommended." without one; the title "Enter " + typeName
    with a description, else "Enter name for " + typeName. Returns the text
    after OK, empty after Cancel. Message thread only: elsewhere the result
    is empty and nothing is shown. */
juce::String getCustomName (const juce::String& typeName, const juce::String& description = {});

/** The boxes themselves, on the message thread. */
struct MessageBoxes
{
    std::function<void (const juce::String& title, const juce::String& message, int iconType)> message;
    std::function<bool (const juce::String& title, const juce::String& message, int iconType)> yesNo;
    std::function<juce::String (const juce::String& typeName, const juce::String& description)> name;

    /** A folder chosen in a dialog with the title, or none (cancelled). Plain boxes only. */
    std::function<juce::File (const juce::String& title)> folder;

    /** The message box shown on the next message, above what the caller
        shows meanwhile; closed once it was dismissed. */
    std::function<void (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)>
        messageAsync;
};

/** The engine's boxes (an icon beside markdown text, in the look-and-feel
    the script factory makes; installMessageBoxes() in components/). Until
    they are set the plain boxes are used. The frontend editor sets them.
    Message thread. */
void setMessageBoxes (MessageBoxes boxes);

/** The plain boxes that stand in until the engine's own are set: the
    interface library registers the framework's alert windows at start-up
    (orva::composeEngineLibraries()). Without any box a message goes to the
    log, a question is answered with no and a name is empty. Before any
    engine exists. */
void setPlainMessageBoxes (MessageBoxes boxes);

/** Asks with the plain box's "OK" and "Cancel" (the framework's alert
    window, with the icon types above), however the engine's boxes look:
    true for OK; none when no plain box is registered. Message thread. */
std::optional<bool> askPlainOkCancel (const juce::String& title, const juce::String& message, int iconType);

/** A folder chosen in the plain folder dialog (none when cancelled or
    without a registered dialog). Message thread. */
juce::File choosePlainFolder (const juce::String& title);

/** Replaces the box for every later showMessageWindow() call, for hosts
    without a display (and tests); an empty function restores the box.
    The presenter is called on the message thread. Message thread.
*/
using MessageWindowPresenter = std::function<void (const juce::String& title, const juce::String& message, int iconType)>;
void setMessageWindowPresenter (MessageWindowPresenter presenter);

/** Replace the two questions above for hosts without a display (and tests);
    empty functions restore the boxes. Message thread. */
using YesNoWindowPresenter = std::function<bool (const juce::String& title, const juce::String& message, int iconType)>;
void setYesNoWindowPresenter (YesNoWindowPresenter presenter);

using NameWindowPresenter = std::function<juce::String (const juce::String& typeName, const juce::String& description)>;
void setNameWindowPresenter (NameWindowPresenter presenter);

} // namespace orva
