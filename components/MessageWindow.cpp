/*
 * Builds a set of message boxes from the framework's own alert windows and folder chooser.
 * makePlainMessageBoxes() fills the set with lambdas that capture nothing from it, so they stay
 * valid after it returns. The blocking ones hold the caller until the user has answered, while
 * messageAsync returns at once and reports through its callback.
 */
#include "components/MessageWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

namespace {

// Codes 1 and 3 share the warning icon; a code outside 0 to 3 gives a window without an icon.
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

} // namespace

MessageBoxes makePlainMessageBoxes()
{
    MessageBoxes boxes;

    boxes.message = [] (const juce::String& title, const juce::String& message, int iconType)
    {
        juce::AlertWindow::showMessageBox (getFrameworkIcon (iconType), title, message, "OK");
    };

    boxes.messageAsync = [] (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)
    {
        // on the next message: above a window the caller makes modal meanwhile
        juce::MessageManager::callAsync ([=]
        {
            // The texts and the callback were captured by value, because the caller's references
            // may be gone when this runs.
            juce::AlertWindow::showMessageBoxAsync (getFrameworkIcon (iconType), title, message, "OK", nullptr,
                                                    juce::ModalCallbackFunction::create ([closed] (int)
                                                    {
                                                        // Calling an empty std::function throws, so the test
                                                        // lets a caller pass no callback.
                                                        if (closed)
                                                            closed();
                                                    }));
        });
    };

    boxes.yesNo = [] (const juce::String& title, const juce::String& message, int iconType)
    {
        // With a null callback the call blocks and returns the answer itself, true for OK.
        return juce::AlertWindow::showOkCancelBox (getFrameworkIcon (iconType), title, message, "OK", "Cancel", nullptr, nullptr);
    };

    boxes.name = [] (const juce::String& typeName, const juce::String& description) -> juce::String
    {
        const auto message = description.isNotEmpty() ? description
                                                      : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
        const auto title = description.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;

        juce::AlertWindow window (title, message, getFrameworkIcon (2));
        window.addTextEditor ("Name", typeName, {});
        window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // Cancelling gives an empty string, and so does OK with an emptied field: the caller can't
        // tell the two apart.
        if (window.runModalLoop() != 1)
            return {};

        return window.getTextEditorContents ("Name");
    };

    boxes.folder = [] (const juce::String& title)
    {
        juce::FileChooser fc (title, juce::File(), {}, true);

        if (fc.browseForDirectory())
            return fc.getResult();

        return juce::File();
    };

    return boxes;
}

} // namespace orva
