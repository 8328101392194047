/*
 * Builds the callbacks that show plain message, yes/no, name and folder prompts. The first three
 * put their work on the message queue, so the call returns before a window exists and the answer
 * comes later through the given callback. Each of these three looks for a display first and, where
 * there is none, logs the prompt and reports the negative outcome: closed, false or an empty name.
 * No state is kept between calls.
 */
#include "interface/look/MessageWindow.h"

#include "interface/look/AsyncFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva {

namespace {

// Types 1 and 3 share the warning icon. A number outside 0 to 3 is no error: the window simply has
// no icon.
juce::MessageBoxIconType getFrameworkIcon (int iconType)
{
    switch (iconType)
    {
        case 0:  return juce::MessageBoxIconType::InfoIcon;
        case 1:  return juce::MessageBoxIconType::WarningIcon;
        case 2:  return juce::MessageBoxIconType::QuestionIcon;
        case 3:  return juce::MessageBoxIconType::WarningIcon;
        default: return juce::MessageBoxIconType::NoIcon;
    }
}

/** False in a process without a screen (a plug-in rendering in a headless
    host): a window there has no display to be placed on. */
bool canShowWindows()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

} // namespace

MessageBoxes makePlainMessageBoxes()
{
    MessageBoxes boxes;

    boxes.message = [] (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)
    {
        // on the next message: above a window the caller makes modal meanwhile
        juce::MessageManager::callAsync ([=]
        {
            // The callback runs even without a window, so a caller that continues its work from
            // there isn't left waiting.
            if (! canShowWindows())
            {
                juce::Logger::writeToLog ("No display to show \"" + title + "\": " + message);

                if (closed)
                    closed();

                return;
            }

            juce::AlertWindow::showMessageBoxAsync (getFrameworkIcon (iconType), title, message, "OK", nullptr,
                                                    juce::ModalCallbackFunction::create ([closed] (int)
                                                    {
                                                        if (closed)
                                                            closed();
                                                    }));
        });
    };

    boxes.yesNo = [] (const juce::String& title, const juce::String& message, int iconType, std::function<void (bool)> answered)
    {
        // The capture copies the texts and the callback, because the caller's references can be
        // gone by the time the message runs.
        juce::MessageManager::callAsync ([=]
        {
            if (! canShowWindows())
            {
                juce::Logger::writeToLog ("No display to ask \"" + title + "\": answered with no");

                if (answered)
                    answered (false);

                return;
            }

            juce::AlertWindow::showOkCancelBox (getFrameworkIcon (iconType), title, message, "OK", "Cancel", nullptr,
                                                juce::ModalCallbackFunction::create ([answered] (int result)
                                                {
                                                    // OK arrives as 1; any other result counts as no.
                                                    if (answered)
                                                        answered (result == 1);
                                                }));
        });
    };

    boxes.name = [] (const juce::String& typeName, const juce::String& description, std::function<void (const juce::String&)> named)
    {
        // A description replaces the whole text and shortens the title. For the type "Knob" the
        // title is "Enter name for Knob" without a description and "Enter Knob" with one.
        const auto message = description.isNotEmpty() ? description
                                                      : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
        const auto title = description.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;

        juce::MessageManager::callAsync ([=]
        {
            if (! canShowWindows())
            {
                juce::Logger::writeToLog ("No display to ask \"" + title + "\": no name given");

                if (named)
                    named ({});

                return;
            }

            auto* window = new juce::AlertWindow (title, message, getFrameworkIcon (2));
            // The field starts out holding typeName, so pressing Return at once gives typeName
            // back as the name.
            window->addTextEditor ("Name", typeName, {});
            window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

            // If the window is deleted early, this pointer turns null and the callback reports an
            // empty name instead of reading a dead window.
            juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);

            // deleted by the framework once dismissed, after this callback
            window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, named] (int result)
            {
                // Cancel and an empty field both end as an empty string, so the receiver can't
                // tell them apart.
                const auto name = result == 1 && safeWindow != nullptr ? safeWindow->getTextEditorContents ("Name") : juce::String();

                if (named)
                    named (name);
            }), true);
        });
    };

    boxes.folder = [] (const juce::String& title, std::function<void (const juce::File&)> chosen)
    {
        // The last argument passes an empty file to the same callback, so a receiver has to handle
        // a file without a path.
        launchAsyncFileChooser (title, {}, {}, false, true, chosen, [chosen] { chosen ({}); });
    };

    return boxes;
}

} // namespace orva
