#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/PanelLookAndFeels.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "frontend/settings/OrvaSettings.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "interface/widgets/WidgetHelpers.h"

namespace orva {

/** The editor of the settings store: an 800 x 650 window with a search field,
    category tabs, one row per setting and "Save", "Cancel", "Undo". Every
    edit is one undo step, checked at once and applied to the engine at once;
    a refused edit asks whether to load the default (an answer that comes
    later). Save writes the categories with the values in use (never one that
    was refused) and closes, or says in the window why a file couldn't be
    written and stays open; any other way out undoes every edit, in the engine
    too. Deleted through destroy(). Message thread.
*/
class SettingWindows : public juce::Component,
                       public juce::Button::Listener,
                       public QuasiModalComponent,
                       public juce::TextEditor::Listener,
                       public juce::ValueTree::Listener,
                       public SafeChangeListener
{
public:
    explicit SettingWindows (OrvaSettings::Data& data);
    ~SettingWindows() override;

    /** The rows of the categories ids, one section each. */
    void setContent (const juce::Array<juce::Identifier>& ids);

    void fillPropertyPanel (const juce::Identifier& categoryId, juce::PropertyPanel& panel);
    void addPropertyComponent (juce::ValueTree settingTree, juce::Array<juce::PropertyComponent*>& components);

    void focusSearchField();

    /** Closing from now on neither saves nor applies the reverted values: for
        an engine that shuts down with the window open. */
    void leaveEngineAlone() noexcept { engineGoes = true; }

    /** The window's own focus (its desktop window was focused late, or a
        click beside the rows) goes on to the search field. */
    void focusGained (FocusChangeType cause) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    class Content : public juce::Component
    {
    public:
        Content();
        ~Content() override;
        void resized() override;

        OvPropertyPanelLookAndFeel laf;
        juce::PropertyPanel properties;
    };

    class TabButtonLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;
    };

    // For tests and the tabs' layout.
    juce::ToggleButton allTab { "All" }, projectTab { "Project" }, developmentTab { "Development" },
        documentationTab { "Documentation" }, audioMidiTab { "Audio & Midi" };
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" }, undoButton { "Undo" };
    juce::TextEditor filterEditor;

    Content& getContent() noexcept { return *content; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    const juce::Array<juce::Identifier>& getCurrentIds() const noexcept { return currentIds; }

    /** Why the last Save couldn't write a file (shown in the window); empty when it could. */
    const juce::String& getSaveProblem() const noexcept { return saveProblem; }

private:
    OrvaSettings::Data& dataObject;
    juce::ValueTree root;   // listened to: the store's tree
    TabButtonLookAndFeel tabLookAndFeel;
    BlackTextButtonLookAndFeel toggleLookAndFeel;
    std::unique_ptr<juce::LookAndFeel> buttonLookAndFeel;
    std::unique_ptr<Content> content;
    juce::Array<juce::Identifier> currentIds;
    /** Writes the categories; true when every file was written, else the
        failure is shown in the window, which stays open. */
    bool save();

    juce::ValueTree accepted;   // the values in use: those read or applied
    juce::String saveProblem;   // why the last Save failed, shown in the window
    bool saved = false;
    bool applying = false;    // the tree changes because a setting is applied: not applied again
    bool reverting = false;   // Cancel undoes the edits: applied without checks
    bool engineGoes = false;
    juce::UndoManager undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingWindows)
};

} // namespace orva
