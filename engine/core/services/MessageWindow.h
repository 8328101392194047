#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace orva {

/** Shows a message box with a title, a text, an icon and an "OK" button,
    and returns at once: no box runs a loop of its own. The box opens on the
    message thread once the messages waiting there ran (so never inside the
    caller, nor before the program's first message; a presenter is called at
    once); from any other thread the texts are copied. Always returns 0.

    Icon types: 0 information, 1 warning, 2 question, 3 error; any other
    shows no icon.

    @see installMessageBoxes, setMessageWindowPresenter
*/
int showMessageWindow (const juce::String& title, const juce::String& message, int iconType);

/** The same box; closed runs on the message thread once the box was
    dismissed (at once after a presenter, or when there is no box to show).
    Message thread. */
void showMessageWindowAsync (const juce::String& title, const juce::String& message, int iconType,
                             std::function<void()> closed);

/** Asks a question in a box with "OK" and "Cancel" and returns at once;
    answered runs on the message thread with the answer, true for OK (false
    without any box). A presenter answers at once, inside the call. Any
    thread: elsewhere the question is posted to the message thread. */
void showYesNoWindow (const juce::String& title, const juce::String& message, int iconType,
                      std::function<void (bool ok)> answered);

/** For a worker that can't go on without the answer: asks as above and waits
    for it, at most the question wait limit; a juce::Thread that is asked to
    exit stops waiting. Both get false (the box stays until it is answered).
    The message thread and a caller that holds the message manager's lock
    are refused at once with false: the box could never open while they wait.
    Icon types as above. */
bool waitForYesNoAnswer (const juce::String& title, const juce::String& message, int iconType);

/** How long a thread waits for the answer to its question (milliseconds). */
constexpr int defaultQuestionWaitLimitMs = 10 * 60 * 1000;

/** Lowers the wait limit above (limited to 0 .. the default); for tests. Any thread. */
void setQuestionWaitLimit (int milliseconds);

/** Asks for a name in a box (question icon) with a "Name" field that starts
    with typeName selected, "OK" and "Cancel", and returns at once. The
    message is the description, or "Enter the unique Name for the " +
    typeName + ".\nCamelCase is recommended." without one; the title "Enter "
    + typeName with a description, else "Enter name for " + typeName. named
    runs on the message thread with the text after OK, empty after Cancel (and
    without any box). Message thread only: elsewhere named gets an empty
    name at once and nothing is shown. */
void getCustomName (const juce::String& typeName, const juce::String& description,
                    std::function<void (const juce::String& name)> named);

/** The boxes themselves, on the message thread. Each returns at once and
    calls its function once the box was answered. */
struct MessageBoxes
{
    std::function<void (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)> message;
    std::function<void (const juce::String& title, const juce::String& message, int iconType, std::function<void (bool)> answered)> yesNo;
    std::function<void (const juce::String& typeName, const juce::String& description, std::function<void (const juce::String&)> named)> name;

    /** A folder chosen in a dialog with the title, or none (cancelled). Plain boxes only. */
    std::function<void (const juce::String& title, std::function<void (const juce::File&)> chosen)> folder;
};

/** The engine's boxes (an icon beside markdown text, in the look-and-feel
    the script factory makes; installMessageBoxes() in interface/look/). Until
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
    window, with the icon types above), however the engine's boxes look, and
    returns at once: answered runs on the message thread, true for OK. False
    (and answered is not called) when no plain box is registered. Message
    thread. */
bool askPlainOkCancel (const juce::String& title, const juce::String& message, int iconType,
                       std::function<void (bool ok)> answered);

/** A folder chosen in the plain folder dialog, given to chosen on the message
    thread (a default File when cancelled). False (and chosen is not called)
    without a registered dialog. Message thread. */
bool choosePlainFolder (const juce::String& title, std::function<void (const juce::File&)> chosen);

/** Replaces the box for every later showMessageWindow() call, for hosts
    without a display (and tests); an empty function restores the box.
    The presenter is called on the message thread. Message thread.
*/
using MessageWindowPresenter = std::function<void (const juce::String& title, const juce::String& message, int iconType)>;
void setMessageWindowPresenter (MessageWindowPresenter presenter);

/** Replace the question and the name prompt for hosts without a display
    (and tests): they answer at once, inside the asking call. Empty functions
    restore the boxes. Message thread. */
using YesNoWindowPresenter = std::function<bool (const juce::String& title, const juce::String& message, int iconType)>;
void setYesNoWindowPresenter (YesNoWindowPresenter presenter);

using NameWindowPresenter = std::function<juce::String (const juce::String& typeName, const juce::String& description)>;
void setNameWindowPresenter (NameWindowPresenter presenter);

} // namespace orva
