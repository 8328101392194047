/*
 * Shows messages, OK-or-Cancel questions and name prompts in alert windows with the dialog
 * look-and-feel. Each function builds a Box, adds the buttons and shows it modally. The blocking
 * ones keep the Box on the stack, while showMessageAsync() shares it with its callback until the
 * window has closed. installMessageBoxes() registers the functions through setMessageBoxes().
 */
#include "components/MessageWindow.h"
#include "components/dialogs/MessageWithIcon.h"
#include "components/DialogLookAndFeel.h"

#include <memory>

namespace orva
{

namespace
{

/** The window, the message and the look-and-feel of one box; deleted in that order. */
struct Box
{
    // Members are built in the order of their declaration, so laf exists before content takes its
    // plain pointer. The window's own text stays empty because content shows the message.
    Box (const juce::String& title, const juce::String& message, int iconType)
        : laf (createDialogLookAndFeel()),
          content (std::make_unique<MessageWithIcon> (iconType, laf.get(), message)),
          window (std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon))
    {
        window->setLookAndFeel (laf.get());
        window->addCustomComponent (content.get());
    }

    ~Box()
    {
        // The window holds plain pointers to the content and the look-and-feel and owns neither,
        // so it has to go before them.
        window = nullptr;
        content = nullptr;
        laf = nullptr;
    }

    int run()
    {
        return window->runModalLoop();
    }

    std::unique_ptr<juce::LookAndFeel> laf;
    std::unique_ptr<MessageWithIcon> content;
    std::unique_ptr<juce::AlertWindow> window;
};

void showMessage (const juce::String& title, const juce::String& message, int iconType)
{
    Box box (title, message, iconType);
    box.window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.run();
}

void showMessageAsync (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)
{
    // on the next message: above a window the caller makes modal meanwhile
    juce::MessageManager::callAsync ([=]
    {
        auto box = std::make_shared<Box> (title, message, iconType);
        box->window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        auto* window = box->window.get();

        // The callback's copy of box keeps the window alive after this lambda returns. The final
        // false stops the framework from deleting a window that the Box owns.
        window->enterModalState (true, juce::ModalCallbackFunction::create ([box, closed] (int) mutable
        {
            // the window is still in its own call: it goes after it returns
            juce::MessageManager::callAsync ([gone = std::move (box)] {});

            if (closed)
                closed();
        }), false);
    });
}

bool askYesNo (const juce::String& title, const juce::String& message, int iconType)
{
    Box box (title, message, iconType);
    box.window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return box.run() == 1;
}

juce::String askName (const juce::String& typeName, const juce::String& description)
{
    const auto message = description.isNotEmpty() ? description
                                                  : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
    const auto title = description.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;

    Box box (title, message, MessageWithIcon::question);
    box.window->addTextEditor ("Name", typeName, {});
    auto* editor = box.window->getTextEditor ("Name");
    // The field starts with the type name; selecting it lets the first key typed replace it.
    editor->setSelectAllWhenFocused (true);
    box.window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box.window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window is made modal here, ahead of run(), because the editor can take the keyboard
    // focus only once it is showing. run() then just waits for the answer.
    box.window->enterModalState (true);
    editor->grabKeyboardFocus();

    if (box.run() != 1)
        return {};

    // The editor belongs to the window, so its text is read while box still exists.
    return editor->getText();
}

} // namespace

void installMessageBoxes()
{
    // The entries are matched by position, so a new member order in MessageBoxes has to be
    // repeated here. The fourth entry is left empty.
    setMessageBoxes ({ showMessage, askYesNo, askName, {}, showMessageAsync });
}

} // namespace orva
