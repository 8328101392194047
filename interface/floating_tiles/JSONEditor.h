#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

#include "interface/floating_tiles/FloatingTileContent.h"

namespace orva {

class JavascriptTokeniser;

/** Shows one panel's JSON in a code editor and applies edited JSON back to
    it: F5 (no modifier) or "Apply". Text that does not parse shows the
    "JSON Parser Error" box and changes nothing. The tile opens it from its
    move menu, 300 by 400, in the root tile's popup. It keeps only a safe
    pointer to the panel: once the panel is gone, F5 and Apply do nothing.
    Message thread.

    @see FloatingTileContent, FloatingTilePopup
*/
class JSONEditor : public juce::Component,
                   public juce::Button::Listener,
                   public juce::CodeDocument::Listener
{
public:
    /** editedObject is the panel (an ObjectWithDefaultProperties that is also a component). */
    explicit JSONEditor (ObjectWithDefaultProperties* editedObject);
    ~JSONEditor() override;

    /** Parsed JSON goes here instead of the panel. With closeAfterApply the
        popup that holds the editor closes 200 ms after an apply. */
    void setCallback (std::function<void (const juce::var&)> f, bool closeAfterApply = false);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void codeDocumentTextInserted (const juce::String& newText, int insertIndex) override;
    void codeDocumentTextDeleted (int startIndex, int endIndex) override;

    juce::CodeDocument& getDocument() noexcept { return doc; }
    juce::CodeEditorComponent& getEditor() noexcept { return *editor; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }

private:
    /** Parses the text; false (after the error box) when it does not parse. */
    bool parse (juce::var& result);

    /** F5 and Apply; false when there is nothing to apply to. */
    bool apply();

    void textChanged();

    juce::uint32 createdAt;
    std::function<void (const juce::var&)> callback;
    bool closeAfterApply = false;
    juce::Component::SafePointer<juce::Component> editedComponent;
    ObjectWithDefaultProperties* editedObject;

    juce::CodeDocument doc;
    std::unique_ptr<JavascriptTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::Label statusLabel;
    juce::TextButton applyButton { "Apply" };
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JSONEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JSONEditor)
};

} // namespace orva
