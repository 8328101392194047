#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/markdown/MarkdownRenderer.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace orva
{

class MarkdownPreview;
class MainController;
class MarkdownDatabaseHolder;

/** The file choosers of the documentation editing (the framework's
    choosers, or a test's own). */
struct MarkdownEditorDialogs
{
    enum class Mode
    {
        open,
        save,   // with an overwrite warning
        folder
    };

    /** Returns at once; chosen gets the file on the message thread, a default
        File when cancelled. */
    using Chosen = std::function<void (const juce::File&)>;
    using Chooser = std::function<void (const juce::String& title, const juce::File& start,
                                        const juce::String& pattern, Mode mode, Chosen chosen)>;

    /** An empty chooser restores the framework's. */
    static void setChooser (Chooser c);
    static void choose (const juce::String& title, const juce::File& start, const juce::String& pattern, Mode mode,
                        Chosen chosen);

    /** Makes the settings window of an engine (set by the program; none: the
        Settings button does nothing). The caller shows it quasi-modally. */
    using SettingsWindowFactory = std::function<juce::Component* (MainController*)>;
    static void setSettingsWindowFactory (SettingsWindowFactory f);
    static juce::Component* createSettingsWindow (MainController* mc);

    /** The documentation view an engine's markdown panel registered (held
        weakly; null when none or gone). */
    static void setDocumentationView (MainController& mc, MarkdownPreview* preview);
    static MarkdownPreview* getDocumentationView (MainController& mc);

    /** Shows c quasi-modally over the first window among parent's ancestors
        that hosts dialogs; false (and c deleted) without one. */
    static bool showQuasiModal (juce::Component* c, juce::Component* parent);

    /** Writes the text with "\r\n" line ends; false when the write failed. */
    static bool writeWithWindowsLineEnds (const juce::File& f, const juce::String& text);

    /** True when f lies inside (or is) root. */
    static bool isInside (const juce::File& f, const juce::File& root);
};

/** The floating-tile panel "Markdown Editor": one markdown file in a code
    editor with New, Load and Save, and the link, image and table inserters,
    working for a documentation browser (the one of the tile's engine, found
    when needed). Message thread.
*/
class MarkdownEditorPanel : public juce::Component,
                            public FloatingTileContent,
                            public juce::Button::Listener,
                            public ViewportWithScrollCallback::Listener
{
public:
    /** The code editor, with "Load file" and "Save file" in its menu. */
    class Editor : public juce::CodeEditorComponent
    {
    public:
        enum MenuIds { LoadFile = 759, SaveFile = 760 };

        Editor (juce::CodeDocument& d) : juce::CodeEditorComponent (d, nullptr) {}

        void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e) override;
        void performPopupMenuAction (int menuItemID) override;

        juce::File file;
    };

    explicit MarkdownEditorPanel (FloatingTile* parent);
    ~MarkdownEditorPanel() override;

    static juce::Identifier getPanelId() { return "Markdown Editor"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::String getTitle() const override { return "Editor"; }

    /** Works for p from now on (null: nothing changes). */
    void setPreview (MarkdownPreview* p);

    /** True when the browser is there, or the engine's one was found. */
    bool findPreview();
    MarkdownPreview* getPreview() const noexcept;

    void loadFile (const juce::File& f);
    void loadText (const juce::String& text);

    /** The documentation root of the browser's holder, else of the engine's. */
    juce::File getDatabaseRoot() const;
    MarkdownDatabaseHolder* getHolder() const;

    /** Inserts at the caret, replacing a selection; the caret ends after it. */
    void insertText (const juce::String& text);

    /** Writes the text to the file; a failed write is reported (the text stays). */
    bool saveTo (const juce::File& f);

    void buttonClicked (juce::Button* b) override;
    void scrolled (juce::Rectangle<int> visibleArea) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::CodeDocument& getDocument() noexcept { return doc; }
    Editor& getEditor() noexcept { return editor; }
    const juce::File& getCurrentFile() const noexcept { return currentFile; }

    juce::TextButton newButton { "New" }, loadButton { "Load" }, saveButton { "Save" }, linkButton { "Link" },
        imageButton { "Image" }, tableButton { "Table" }, settingsButton { "Settings" };

    /** The inserter a button opens (in the root tile's popup); null when none is shown. */
    juce::Component* getShownInserter() const;

    static constexpr int toolbarHeight = 28;

private:
    void showInserter (juce::Component* inserter, juce::Button& b);
    void createNewFile();
    void createNewFileAt (const juce::File& chosen, const juce::File& root);
    void saveFile();
    void titleChanged();

    juce::Component::SafePointer<MarkdownPreview> preview;
    juce::CodeDocument doc;
    Editor editor { doc };
    juce::File currentFile;
    juce::LookAndFeel_V4 laf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownEditorPanel)
};

} // namespace orva
