// The preset browser's overlay: names, confirmations and messages.

#include "interface/preset_browser/PresetBrowser.h"

#include "interface/scripted_look/ScriptedLookAndFeel.h"

namespace orva
{

// The OK and Cancel buttons borrow `alertLookAndFeel`, which is created here and owned by the
// window, so it has to exist before the loop below hands it out.
PresetBrowser::ModalWindow::ModalWindow (PresetBrowser* browser)
    : PresetBrowserChildComponentBase (browser),
      inputLabel (browser)
{
    // The look of this browser's own instrument, never another instance's.
    alertLookAndFeel.reset (ScriptingObjects::ScriptedLookAndFeel::createLookAndFeel (browser->getMainController()));

    addAndMakeVisible (inputLabel);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    // Editing starts on a single or a double click. The last argument means that losing the focus
    // keeps the typed text instead of discarding it, which buttonClicked needs when it reads the
    // name.
    inputLabel.setEditable (true, true, false);
    // The name field: a white selection with black text in a white outline.
    inputLabel.setEditColours();
    inputLabel.setColour (juce::TextEditor::highlightColourId, juce::Colours::white);
    inputLabel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);
    inputLabel.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    inputLabel.setFont (getDrawingMethods().font);
    inputLabel.returnWithUnchangedTextSendsChange = false;

    // Return and Escape in the name field act as they do on the window.
    inputLabel.onReturnKey = [this] { okButton.triggerClick(); };
    // triggerClick posts the click as a message, so the action runs after the key callback has
    // returned, and the editor isn't closed from inside its own key handling.
    inputLabel.onEscapeKey = [this] { cancelButton.triggerClick(); };

    for (auto* b : { &okButton, &cancelButton })
    {
        b->addListener (this);
        b->setLookAndFeel (alertLookAndFeel.get());
    }

    // Without this the window could not take the focus in showTopAction, and keyPressed would get
    // no keys while a question or message is shown.
    setWantsKeyboardFocus (true);
}

PresetBrowser::ModalWindow::~ModalWindow()
{
    // The buttons have to let go of the look before it is destroyed, whatever the order of the
    // members.
    for (auto* b : { &okButton, &cancelButton })
        b->setLookAndFeel (nullptr);
}

void PresetBrowser::ModalWindow::askToReplace (const juce::File& source, const juce::File& target)
{
    // `actions` is a stack: the newest entry is shown, and answering it brings back the one
    // beneath. The source goes into `file` and the destination into `targetFile`, the order in
    // which buttonClicked hands them to replacePreset.
    actions.add ({ replaceAction, source, target, -1, -1, {}, {} });
    showTopAction();
}

void PresetBrowser::ModalWindow::askToDelete (int columnIndex, const juce::File& file)
{
    actions.add ({ deleteAction, file, {}, columnIndex, -1, {}, {} });
    showTopAction();
}

void PresetBrowser::ModalWindow::pushAction (int kind, int columnIndex, int rowIndex, const juce::File& file)
{
    actions.add ({ kind, file, {}, columnIndex, rowIndex, {}, {} });
    showTopAction();
}

void PresetBrowser::ModalWindow::showMessage (const juce::String& title, const juce::String& message)
{
    actions.add ({ messageAction, {}, {}, -1, -1, title, message });
    showTopAction();
}

// Brings the window in line with the top of the stack. It has to run after each push or removal,
// as it also hides the window once no action is left.
void PresetBrowser::ModalWindow::showTopAction()
{
    const auto kind = getTopAction().kind;
    const bool wantsName = kind == renameAction || kind == addAction;

    // The open editor is closed and its text discarded, so a half-typed name isn't taken over by a
    // question that asks for none.
    if (! wantsName)
        inputLabel.hideEditor (true);

    inputLabel.setVisible (wantsName);
    cancelButton.setVisible (kind != messageAction);
    setVisible (kind != noAction);
    repaint();

    if (wantsName)
    {
        inputLabel.showEditor();

        // The framework's editor would swallow the first click on OK or
        // Cancel; leaving the field keeps the typed text instead.
        inputLabel.exitModalState (0);
    }
    else if (isShowing())
    {
        // Reached only while the window is on screen, since a component that isn't showing can't
        // take the focus.
        grabKeyboardFocus();
    }
}

juce::String PresetBrowser::ModalWindow::getTitle (const Action& a)
{
    if (a.kind == messageAction)
        return a.title;

    // The table is indexed by the kind, so its order must follow the numbering of the kinds; a
    // number outside 0 to 4 adds no word. A rename in column 1 gives "Rename Category", and column
    // -1 adds no column name.
    static const char* words[] = { "", "Rename ", "Add new ", "Delete ", "Replace " };
    const juce::String word = juce::isPositiveAndBelow (a.kind, 5) ? words[a.kind] : "";
    const juce::String column = a.columnIndex == 2 ? "User Preset" : a.columnIndex == 1 ? "Category"
                                : a.columnIndex == 0 ? "Bank" : "";
    return word + column;
}

juce::String PresetBrowser::ModalWindow::getQuestion (const Action& a)
{
    switch (a.kind)
    {
        case renameAction:
        case addAction:     return "Enter the name";
        case deleteAction:  return "Are you sure you want to delete the file " + a.file.getFileNameWithoutExtension() + "?";
        case replaceAction: return "Are you sure you want to replace the file " + a.targetFile.getFileNameWithoutExtension() + "?";
        case messageAction: return a.message;
        default:            return {};
    }
}

juce::String PresetBrowser::ModalWindow::getTitle() const { return getTitle (getTopAction()); }
juce::String PresetBrowser::ModalWindow::getQuestion() const { return getQuestion (getTopAction()); }

void PresetBrowser::ModalWindow::buttonClicked (juce::Button* b)
{
    // A click with nothing pending only refreshes the window, which hides it.
    if (actions.isEmpty())
    {
        showTopAction();
        return;
    }

    // The action is copied and taken off the stack before it is carried out. A message pushed
    // while the browser works then stays on the stack and is shown by the last call here.
    const auto a = actions.removeAndReturn (actions.size() - 1);
    auto* browser = findParentComponentOfClass<PresetBrowser>();
    bool keepSource = false;

    if (b == &okButton && browser != nullptr)
    {
        // Passing true reads the text still in the open editor, not just the last committed one.
        const auto text = inputLabel.getText (true);

        switch (a.kind)
        {
            case renameAction:
                // The file of the chosen row, even when the list changed since.
                if (a.file != juce::File())
                    browser->renameColumnFile (a.columnIndex, a.file, text);
                else
                    browser->renameColumnEntry (a.columnIndex, a.rowIndex, text);
                break;
            case addAction:
                browser->addEntryToColumn (a.columnIndex, text);
                break;
            case deleteAction:
                browser->deleteColumnEntry (a.columnIndex, a.file);
                break;
            case replaceAction:
                // A failed move keeps the new save: it is the only copy.
                keepSource = ! browser->replacePreset (a.file, a.targetFile);
                break;
            default:
                break;
        }
    }

    // Cancelling a replacement, or completing it, leaves no use for the temporary save. The name
    // is compared first because the source of a replacement can also be an ordinary preset, which
    // must survive a Cancel.
    if (a.kind == replaceAction && ! keepSource && a.file.getFileName() == getTemporaryFileName() && a.file.existsAsFile())
        a.file.deleteFile();

    showTopAction();
}

bool PresetBrowser::ModalWindow::keyPressed (const juce::KeyPress& key)
{
    // Returning true consumes the key, while other keys go on to the parent component.
    if (key == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    return false;
}

void PresetBrowser::ModalWindow::resized()
{
    // In a window of 800 by 600 the name field lies at 250, 285 and ends at 555 minus 5, that is x
    // 550; both buttons start at y 335, OK at x 250 and Cancel at x 450.
    inputLabel.setSize (300, 30);
    inputLabel.setCentrePosition (getLocalBounds().getCentre());
    const auto l = inputLabel.getBounds();
    okButton.setBounds (l.getX(), l.getBottom() + 20, 100, 30);
    cancelButton.setBounds (l.getRight() - 100, l.getBottom() + 20, 100, 30);
}

void PresetBrowser::ModalWindow::paint (juce::Graphics& g)
{
    // The 50 pixels below the field are the gap of 20 and the button height of 30 from resized(),
    // so the box ends level with the buttons. The field's bounds serve as the anchor even while it
    // is hidden.
    const auto area = inputLabel.getBounds().expanded (50);
    const auto labelArea = inputLabel.isVisible() ? inputLabel.getBounds() : juce::Rectangle<int>();
    getDrawingMethods().drawPresetBrowserDialog (g, area, labelArea, getTitle(), getQuestion());
}

} // namespace orva
