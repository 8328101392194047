#pragma once

#include "interface/script_editor/JavascriptCodeEditor.h"
#include "interface/markdown/MarkdownLink.h"

namespace orva
{

/** The completion list the editor opens at the caret: the running script's
    names and the API's methods, filtered by the word being typed, with the
    selected entry's type, value or documentation above the list. It never
    takes the keyboard focus; the editor passes it every key first.
    Message thread.
*/
class JavascriptCodeEditor::AutoCompletePopup : public juce::ListBoxModel,
                                                public juce::Component,
                                                public ApiProviderBase::ApiComponentBase
{
public:
    struct RowInfo
    {
        juce::AttributedString description;
        juce::String insertText, name, dataType, value, category, className;
        int typeNumber = 0;
    };

    AutoCompletePopup (int fontHeight, JavascriptCodeEditor& editor, ApiProviderBase::Holder* holder, const juce::String& token);
    ~AutoCompletePopup() override;

    /** Gathers all rows anew and filters them by the token. */
    void rebuild (const juce::String& token);

    /** Keeps the rows whose name holds the token in any case; sizes the popup. */
    void filterRows (const juce::String& token);

    void selectRow (int index);

    /** A key typed in the editor; true consumes it. */
    bool handleEditorKey (const juce::KeyPress& key);

    int getNumRows() override { return (int) visibleRows.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override { selectRow (row); }
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    const std::vector<const RowInfo*>& getVisibleRows() const noexcept { return visibleRows; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    const MarkdownLink& getLink() const noexcept { return link; }

    /** The insert text of a method of the API tree for a prefix, with the
        callback templates of the four callback setters. */
    static juce::String methodName (const juce::ValueTree& method);
    static juce::String methodInsertText (const juce::String& prefix, const juce::ValueTree& method);

private:
    struct InfoBox : public juce::Component
    {
        void setInfo (const RowInfo* row, ApiProviderBase* provider);
        void paint (juce::Graphics& g) override;

        juce::AttributedString text;
        const RowInfo* row = nullptr;
        juce::Colour colour { juce::Colours::white };
        char letter = 'U';
    };

    void addMemberRows (DebugableObjectBase& object, const juce::String& prefix, const juce::ValueTree& tree);
    void addClassRows (const juce::ValueTree& classTree, const juce::String& token);
    static juce::AttributedString methodDescription (const juce::ValueTree& method);

    int fontHeight;
    int selectedIndex = -1;
    juce::String searchText;
    std::vector<std::unique_ptr<RowInfo>> allRows;
    std::vector<const RowInfo*> visibleRows;
    InfoBox infoBox;
    juce::ListBox list;
    juce::TextButton helpButton { "?" };
    JavascriptCodeEditor& editor;
    juce::WeakReference<ApiProviderBase::Holder> holder;
    MarkdownLink link;
};

} // namespace orva
