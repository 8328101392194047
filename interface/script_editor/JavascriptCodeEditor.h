#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/debug/ApiProvider.h"
#include "interface/widgets/WidgetHelpers.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace orva
{

/** The script code editor: the framework's code editor with paired brackets
    and quotes, automatic indentation, line comments by key, whole-line cut
    and copy and editing of several occurrences of a word at once. It knows
    the language only through its holder (API, hooks, font size) and the
    tokeniser its owner passes in. Message thread.
*/
class JavascriptCodeEditor : public juce::CodeEditorComponent,
                             public juce::DragAndDropTarget,
                             public CopyPasteTarget,
                             public ApiProviderBase::ApiComponentBase,
                             public ComponentWithDocumentation
{
public:
    JavascriptCodeEditor (juce::CodeDocument& document, juce::CodeTokeniser* tokeniser,
                          ApiProviderBase::Holder* holder, const juce::Identifier& snippetId);
    ~JavascriptCodeEditor() override;

    //==========================================================================
    bool keyPressed (const juce::KeyPress& key) override;
    void insertTextAtCaret (const juce::String& text) override;
    void handleReturnKey() override;
    void handleEscapeKey() override;
    bool pasteFromClipboard() override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** Context menu: code bookmarks ("//!" lines), then the editor's items,
        the base editor's and the holder's. */
    void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e) override;
    void performPopupMenuAction (int menuId) override;

    enum MenuIds
    {
        JumpToDefinition = 101,
        SearchReplace = 102,
        AddCodeBookmark = 103,
        FindAllOccurrences = 104,
        FirstBookmark = 65535
    };

    struct Bookmark
    {
        juce::String name;
        int line = 0;
    };

    /** The bookmarks of the last context menu. */
    const juce::Array<Bookmark>& getBookmarks() const noexcept { return bookmarks; }

    /** Inserts a "//!" line above the caret's line, at its indentation. */
    void addCodeBookmark();

    /** Makes every occurrence of the word at the caret an occurrence range. */
    void findAllOccurrences();

    /** Drags whose description is [block name, text]: a JSON block of that
        name ("// [JSON name]" to "// [/JSON name]") is replaced; without one
        the text lands where the caret followed the drag. */
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    int getDragState() const noexcept { return dragState; }

    /** What the value box under the mouse shows; empty when none. */
    const juce::String& getHoverText() const noexcept { return hoverText; }
    juce::Point<int> getHoverPoint() const noexcept { return hoverPoint; }
    bool isHoverTimerRunning() const noexcept { return hoverManager.isTimerRunning(); }
    int getHoverTimerInterval() const noexcept { return hoverManager.getTimerInterval(); }

    /** How many hover updates found the script busy and kept the text shown. */
    int getNumBusyHoverReads() const noexcept { return hoverManager.numBusyReads; }
    static constexpr int hoverDelayMs = 700, hoverRefreshMs = 300;

    juce::String getObjectTypeName() override { return "Script Editor"; }
    void copyAction() override;
    void pasteAction() override;

    juce::String getMarkdownDescription() const override { return {}; }

    //==========================================================================
    /** The character range of the token at the caret; token characters are
        letters, digits, '_', '.', '[', ']' and the double quote. */
    juce::Range<int> getTokenRangeAtCaret() const;
    juce::String getTokenAtCaret() const;
    juce::String getTokenAtPosition (const juce::CodeDocument::Position& pos) const;

    /** The ranges edited together; the first is the one the caret edits. */
    const juce::Array<juce::Range<int>>& getOccurrenceRanges() const noexcept { return occurrences; }

    /** Adds the next occurrence of the last range's text (or makes the
        selection the first range). */
    void selectNextOccurrence();

    const juce::Identifier& getSnippetId() const noexcept { return snippetId; }

    class AutoCompletePopup;

    /** Opens the completion list for the token at the caret, in the top-level
        component; nothing opens when it would be empty. */
    void showAutoComplete();

    /** Closes the list; a non-empty text replaces the token at the caret. */
    void closeAutoComplete (const juce::String& textToInsert);

    AutoCompletePopup* getAutoCompletePopup() const noexcept { return popup.get(); }

    //==========================================================================
    /** "{" +1, "}" -1, strings skipped, "//" ends the count. */
    static int countBraces (const juce::String& line);

    /** The line without line ends, then its run of spaces and controls 9 to 13. */
    static juce::String getLeadingWhitespace (juce::String line);

    struct BlockIndentation
    {
        bool found = false;
        juce::String block;
        juce::String next;
    };

    /** The indentation of the block that encloses the line, from the lines
        above it (nearest first). */
    static BlockIndentation findBlockIndentation (const juce::CodeDocument& doc, int line, const juce::String& indentUnit);

    /** The name of the namespace whose braces enclose the position (lines
        from the second on); empty outside any. */
    static juce::String findNamespaceAtPosition (juce::CodeDocument& doc, int position);

    juce::String getIndentUnit() const;

private:
    /** Waits for the mouse to rest on a word, then keeps its hover text
        current; while the script is busy it keeps the text it shows. */
    struct HoverManager : public juce::Timer
    {
        explicit HoverManager (JavascriptCodeEditor& e) : editor (e) {}
        void timerCallback() override;

        JavascriptCodeEditor& editor;
        juce::Point<int> position;
        juce::String word;
        int numBusyReads = 0;
    };

    bool handleBracketPair (const juce::KeyPress& key, juce::juce_wchar open, juce::juce_wchar close);
    bool handleBindings (const juce::KeyPress& key);
    void toggleSelectedLineComments();
    void toggleCaretLineComment();
    void copyOrCutLine (bool cut);
    void deleteInOccurrences();
    juce::CodeDocument::Position positionAt (int index) const { return { getDocument(), index }; }
    juce::juce_wchar charAt (int index) const;

    juce::WeakReference<ApiProviderBase::Holder> holder;
    juce::Identifier snippetId;
    juce::Array<juce::Range<int>> occurrences;
    HoverManager hoverManager { *this };
    juce::String hoverText;
    juce::Point<int> hoverPoint;
    juce::Array<Bookmark> bookmarks;
    int dragState = 0;
    PopupLookAndFeel menuLook;
    std::unique_ptr<AutoCompletePopup> popup;
    // A popup closed from inside its own key handling lives until the next key.
    std::unique_ptr<AutoCompletePopup> closedPopup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptCodeEditor)
};

} // namespace orva
