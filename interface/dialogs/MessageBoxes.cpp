/*
 * Implements the message, yes/no and name boxes as modal alert windows and registers them through
 * installMessageBoxes(). Each function returns at once; the box is built in a later message and
 * its answer arrives through a callback. A shared Box keeps the window, content and look-and-feel
 * alive until the callback has run, and is released one message later.
 */
#include "interface/look/MessageWindow.h"
#include "interface/dialogs/MessageWithIcon.h"
#include "interface/look/DialogLookAndFeel.h"

#include <memory>

namespace orva
{

namespace
{

/** The window, the message and the look-and-feel of one box; deleted in that order. */
struct Box
{
    // The content is built with the look-and-feel pointer, so laf has to be declared, and thus
    // initialised, before it. The window's own message stays empty because the content shows the
    // text.
    Box (const juce::String& title, const juce::String& message, int iconType)
        : laf (createDialogLookAndFeel()),
          content (std::make_unique<MessageWithIcon> (iconType, laf.get(), message)),
          window (std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon))
    {
        window->setLookAndFeel (laf.get());
        window->addCustomComponent (content.get());
    }

    // The window refers to both the content and the look-and-feel without owning them, so it has
    // to go first.
    ~Box()
    {
        window = nullptr;
        content = nullptr;
        laf = nullptr;
    }

    std::unique_ptr<juce::LookAndFeel> laf;
    std::unique_ptr<MessageWithIcon> content;
    std::unique_ptr<juce::AlertWindow> window;
};

/** Opens a box made on the next message (above a window the caller makes
    modal meanwhile) and hands its result to done once it was dismissed. */
void openBox (std::function<std::shared_ptr<Box>()> make, std::function<void (Box&, int)> done)
{
    juce::MessageManager::callAsync ([make = std::move (make), done = std::move (done)]
    {
        auto box = make();
        auto* window = box->window.get();

        // The final false keeps JUCE from deleting the window on dismissal, since Box owns it. The
        // lambda is mutable so that its box reference can be moved out at the end.
        window->enterModalState (true, juce::ModalCallbackFunction::create ([box, done] (int result) mutable
        {
            if (done)
                done (*box, result);

            // the window is still in its own call: it goes after it returns
            juce::MessageManager::callAsync ([gone = std::move (box)] {});
        }), false);
    });
}

void showMessage (const juce::String& title, const juce::String& message, int iconType, std::function<void()> closed)
{
    // Captured by value, because this runs after showMessage() has returned.
    openBox ([=]
    {
        auto box = std::make_shared<Box> (title, message, iconType);
        box->window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        return box;
    },
    [closed] (Box&, int)
    {
        // The result is ignored, so closed runs however the box was dismissed.
        if (closed)
            closed();
    });
}

void askYesNo (const juce::String& title, const juce::String& message, int iconType, std::function<void (bool)> answered)
{
    openBox ([=]
    {
        auto box = std::make_shared<Box> (title, message, iconType);
        box->window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        box->window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        return box;
    },
    [answered] (Box&, int result)
    {
        // Only the OK button's 1 counts as yes; Cancel and any other dismissal give false.
        if (answered)
            answered (result == 1);
    });
}

// Does not use openBox(), as it has to focus the editor after the modal state has begun. An empty
// description selects the default texts: for "Module" the title is "Enter name for Module",
// otherwise "Enter Module".
void askName (const juce::String& typeName, const juce::String& description, std::function<void (const juce::String&)> named)
{
    const auto message = description.isNotEmpty() ? description
                                                  : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
    const auto title = description.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;

    juce::MessageManager::callAsync ([=]
    {
        auto box = std::make_shared<Box> (title, message, MessageWithIcon::question);
        box->window->addTextEditor ("Name", typeName, {});
        auto* editor = box->window->getTextEditor ("Name");
        // The field starts out holding typeName; selecting it on focus lets the first key typed
        // replace it.
        editor->setSelectAllWhenFocused (true);
        box->window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        box->window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        auto* window = box->window.get();

        window->enterModalState (true, juce::ModalCallbackFunction::create ([box, named] (int result) mutable
        {
            // Cancelling gives an empty name, so the caller can't tell it from OK on an empty
            // field.
            const auto name = result == 1 ? box->window->getTextEditorContents ("Name") : juce::String();

            if (named)
                named (name);

            juce::MessageManager::callAsync ([gone = std::move (box)] {});
        }), false);

        editor->grabKeyboardFocus();
    });
}

} // namespace

void installMessageBoxes()
{
    setMessageBoxes ({ showMessage, askYesNo, askName, {} });
}

} // namespace orva
