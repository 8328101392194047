/*
 * Edits an object's properties as JSON text and writes them back. The constructor fills the
 * document from the object; F5 and the Apply button both end in apply(), which parses the text
 * before anything is changed. The result goes to the callback if one is set, otherwise into the
 * object, whose tile is then refreshed. Typing after the first second raises a hint in the status
 * label.
 */
#include "interface/floating_tiles/JSONEditor.h"

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "engine/core/services/BoundedParsing.h"
#include "interface/code_tokens/JavascriptTokeniser.h"

namespace orva {

// The cast gives null for an object that is not a component; without a callback, apply() then has
// nothing to work on.
JSONEditor::JSONEditor (ObjectWithDefaultProperties* o)
    : createdAt (juce::Time::getApproximateMillisecondCounter()),
      editedComponent (dynamic_cast<juce::Component*> (o)),
      editedObject (o)
{
    setName ("JSON Editor");

    tokeniser = std::make_unique<JavascriptTokeniser>();

    const auto text = o != nullptr ? juce::JSON::toString (o->toDynamicObject(), false, 8) : juce::String();
    doc.replaceAllContent ({});
    doc.insertText (0, text);
    doc.setSavePoint();
    // Without this, undo could step back past the fill to an empty document.
    doc.clearUndoHistory();
    doc.addListener (this);

    editor = std::make_unique<juce::CodeEditorComponent> (doc, tokeniser.get());
    addAndMakeVisible (*editor);
    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));
    editor->setFont (PopupLookAndFeel::getCodeFont (17.0f));

    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff363636));
    statusLabel.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    statusLabel.setBorderSize ({});
    statusLabel.setEditable (false);
    addAndMakeVisible (statusLabel);

    applyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    applyButton.addListener (this);
    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xa2616161));
    addAndMakeVisible (applyButton);

    constrainer.setMinimumSize (200, 300);
    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (*resizer);
}

JSONEditor::~JSONEditor()
{
    doc.removeListener (this);
    applyButton.removeListener (this);
    // The editor refers to the tokeniser and the document, so it goes first.
    editor = nullptr;
    tokeniser = nullptr;
}

void JSONEditor::setCallback (std::function<void (const juce::var&)> f, bool shouldClose)
{
    callback = std::move (f);
    closeAfterApply = shouldClose;
}

bool JSONEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::F5Key || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()
        || mods.isCommandDown())
        return false;

    // False hands the key on to the parent. A failed parse still returns true, as the key has been
    // dealt with.
    return apply();
}

void JSONEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto bw = juce::jmin (w, 50), bh = juce::jmin (h, 24);

    // At 300 by 400 the button lies at (250, 376), 50 by 24, with the label to its left; the
    // jmin() calls keep sizes from going negative in a smaller area. The resizer overlaps the
    // button's corner and was added last, so it gets the mouse there.
    applyButton.setBounds (w - bw, h - bh, bw, bh);
    statusLabel.setBounds (0, h - bh, w - bw, bh);
    editor->setBounds (0, 0, w, h - bh);
    resizer->setBounds (w - 12, h - 12, 12, 12);
}

void JSONEditor::buttonClicked (juce::Button*)
{
    apply();
}

void JSONEditor::codeDocumentTextInserted (const juce::String&, int)
{
    textChanged();
}

void JSONEditor::codeDocumentTextDeleted (int, int)
{
    textChanged();
}

// The unsigned subtraction holds when the counter wraps: created at 4294967000 and now at 200
// gives 496, still inside the first second.
void JSONEditor::textChanged()
{
    // The fill at construction happens before this editor listens; the guard
    // also keeps edits right after opening from raising the hint.
    if (juce::Time::getApproximateMillisecondCounter() - createdAt < 1000)
        return;

    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x22ff0000));
    statusLabel.setText ("Press F5 or Apply to apply the changes", juce::dontSendNotification);
}

bool JSONEditor::parse (juce::var& result)
{
    // The text is the user's or pasted: read within the limits of a layout
    // (the framework's reader recurses once per nesting level).
    ParseLimits limits;
    limits.maxDepth = 2 * FloatingTile::maxNestingDepth + 4;
    auto parsed = BoundedParsing::parseJson (doc.getAllContent(), limits);

    if (parsed.error.isNotEmpty())
    {
        showMessageWindow ("JSON Parser Error", parsed.error, 3);
        return false;
    }

    result = std::move (parsed.value);
    return true;
}

bool JSONEditor::apply()
{
    // A callback takes precedence, and the object is then left alone even if it still exists.
    if (callback)
    {
        juce::var data;

        if (! parse (data))
            return true;

        callback (data);

        if (closeAfterApply)
        {
            // The editor may be gone before the 200 ms are over. Closing the popup deletes the
            // editor with it, so nothing follows that call, and a second timer from a repeated
            // apply finds null.
            juce::Component::SafePointer<JSONEditor> safeThis (this);

            juce::Timer::callAfterDelay (200, [safeThis]
            {
                if (safeThis == nullptr)
                    return;

                if (auto* popup = safeThis->findParentComponentOfClass<FloatingTilePopup>())
                    popup->stopFollowingAttachedComponent();
            });
        }

        return true;
    }

    // editedObject is a raw pointer to the same object and gives no sign when that dies, so this
    // check must pass before editedObject is used.
    if (editedComponent == nullptr)
        return false;

    juce::var data;

    if (! parse (data))
        return true;

    editedObject->fromDynamicObject (data);

    // A panel without a parent tile has nothing else to refresh and is just repainted.
    if (auto* content = dynamic_cast<FloatingTileContent*> (editedObject))
    {
        if (auto* tile = content->getParentShell())
        {
            tile->refreshRootLayout();
            tile->refreshPinButton();
            tile->refreshFoldButton();
            tile->refreshMouseClickTarget();
        }
    }

    editedComponent->repaint();
    return true;
}

} // namespace orva
