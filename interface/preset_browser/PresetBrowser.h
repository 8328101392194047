#pragma once

#include "interface/preset_browser/BetterLabel.h"
#include "interface/dialogs/ModalBaseWindow.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/presets/UserPresetHandler.h"
#include "interface/preset_browser/PresetBrowserColumn.h"
#include "interface/preset_browser/TagList.h"

namespace orva
{

/** Finds, loads, saves, renames, deletes, tags and favourites user presets:
    the folder tree as up to four columns, a search field, a tag bar, the
    notes and a favourites switch, with an overlay for names, confirmations
    and failures. The favourites database is read from "db.json" when the
    browser is built and written back there when it goes. Message thread. */
class PresetBrowser : public juce::Component,
                      public ControlledObject,
                      public QuasiModalComponent,
                      public juce::Button::Listener,
                      public PresetBrowserColumn::ColumnListModel::Listener,
                      public juce::Label::Listener,
                      public MainController::UserPresetHandler::Listener,
                      public TagList::Listener,
                      public ExpansionHandler::Listener
{
public:
    struct DisplaySettings
    {
        juce::Colour highlightColour { 0xffffa8a8 }, backgroundColour { 0x00000000 }, textColour { 0xe6ffffff };
        juce::Font font;
        int numColumns = 3;
        juce::Array<juce::var> columnWidthRatios;
        bool showNotes = true, showEditButtons = true, showSaveButton = true, showFolderButton = true,
             showFavoriteIcon = true, showExpansionsAsColumn = false;
    };

    class ModalWindow;

    /** What the modal window does with an action. */
    enum ActionKind
    {
        noAction = 0,
        renameAction,
        addAction,
        deleteAction,
        replaceAction,
        messageAction ///< a message with an OK button only
    };

    explicit PresetBrowser (MainController* mc);
    ~PresetBrowser() override;

    void applyDisplaySettings (const DisplaySettings& s);

    void refreshPresetList();
    void revealCurrentPreset();
    void applyFavoriteFilter();

    /** Delete asks to confirm; any other kind asks for a name, starting with text. */
    void requestAction (int kind, const juce::String& text, const juce::File& file, int columnIndex, int rowIndex);

    /** Shows a message with an OK button in the modal window. */
    void showMessage (const juce::String& title, const juce::String& message);

    /** Shows the refusal and returns false when the name isn't a plain file name. */
    bool checkName (const juce::String& name, const juce::String& what);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void labelTextChanged (juce::Label* l) override;

    void columnEntrySelected (int columnIndex, int rowIndex, const juce::File& file, bool doubleClicked) override;
    void deleteColumnEntry (int columnIndex, const juce::File& file) override;
    void renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName) override;

    /** Loads an existing preset file, makes it the chosen one of the list and
        shows its notes. A file that can't be loaded is shown as a message and
        changes nothing; false then, and for a file that doesn't exist. */
    bool loadPresetAndShowNotes (const juce::File& file);

    /** The new entry of a column: a folder in the bank (0) or category (1)
        column, a preset saved from the current state in the preset column
        (2). Any other index does nothing. */
    void addEntryToColumn (int columnIndex, const juce::String& name);

    /** Renames that file of the column (the chosen row); names that aren't
        plain file names and failures are shown. */
    void renameColumnFile (int columnIndex, const juce::File& file, const juce::String& newName);

    /** The "More" menu: the preset folder, then the clipboard and collection
        transfers of the chosen category (or of all presets). */
    juce::PopupMenu createMoreMenu() const;

    /** Runs an item of the "More" menu; other ids do nothing. */
    void performMoreMenuItem (int itemId);

    void currentPresetChanged (const juce::File& preset) override;
    void presetListChanged() override { refreshPresetList(); }

    void selectedTagsChanged (const juce::StringArray& tags) override;

    void expansionListChanged (Expansion* current) override;
    void currentExpansionChanged (Expansion* current) override;

    /** Moves source onto target keeping the target's notes and tags; a failed
        move keeps both files and is shown. */
    bool replacePreset (const juce::File& source, const juce::File& target);

    const juce::Array<juce::File>& getAllPresets() const noexcept { return allPresets; }
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    const juce::var& getFavoritesDatabase() const noexcept { return favoritesDatabase; }
    bool isFilterActive() const noexcept { return filterActive; }
    bool isShowingFavoriteStars() const noexcept { return showFavoriteStars; }
    int getNumColumns() const noexcept { return numColumns; }
    const juce::File& getRootFolder() const noexcept { return rootFolder; }
    const juce::File& getCurrentBankFolder() const noexcept { return currentBankFolder; }
    const juce::File& getCurrentCategoryFolder() const noexcept { return currentCategoryFolder; }

    /** The column of that index: -1 expansion (may be missing), 0 bank, 1 category, 2 preset. */
    PresetBrowserColumn& getColumn (int columnIndex);
    PresetBrowserColumn* getExpansionColumn() noexcept { return expansionColumn.get(); }
    TagList& getTagList() noexcept { return *tagList; }
    PresetBrowserSearchBar& getSearchBar() noexcept { return *searchBar; }
    juce::Label& getNotesLabel() noexcept { return *notesLabel; }
    juce::Button& getSaveButton() noexcept { return *saveButton; }
    juce::Button& getMoreButton() noexcept { return *moreButton; }
    juce::Button& getFavoriteButton() noexcept { return *favoriteButton; }
    ModalWindow& getModalWindow() noexcept { return *modalWindow; }

    DefaultPresetBrowserLookAndFeel& getDefaultLookAndFeel() noexcept { return lookAndFeel; }

    /** The name of the file a save writes before it replaces the preset. */
    static juce::String getTemporaryFileName() { return "tempFileBeforeMove.preset"; }

private:
    void updateFilterState();
    void showMoreMenu();
    juce::File getPresetColumnParent() const;
    juce::File getCurrentPreset() const { return allPresets[currentPresetIndex]; }

    DefaultPresetBrowserLookAndFeel lookAndFeel;
    int numColumns = 3;
    juce::Array<juce::var> columnWidthRatios;
    juce::File defaultRootFolder, rootFolder, favoritesFolder;
    juce::File currentBankFolder, currentCategoryFolder;

    std::unique_ptr<PresetBrowserSearchBar> searchBar;
    std::unique_ptr<PresetBrowserColumn> expansionColumn, bankColumn, categoryColumn, presetColumn;
    std::unique_ptr<BetterLabel> notesLabel;
    std::unique_ptr<TagList> tagList;
    std::unique_ptr<juce::ShapeButton> favoriteButton;
    std::unique_ptr<ModalWindow> modalWindow;
    std::unique_ptr<juce::TextButton> saveButton, moreButton;

    juce::Array<juce::File> allPresets;
    int currentPresetIndex = -1;
    bool showFavoriteStars = true, filterActive = false;
    juce::StringArray selectedTags;
    juce::WeakReference<Expansion> selectedExpansion;
    juce::var favoritesDatabase;
    bool listeningToExpansions = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

/** The overlay asking for a name or a confirmation, or showing a message.
    Pending actions form a stack; the newest is shown. */
class PresetBrowser::ModalWindow : public juce::Component,
                                   public PresetBrowserChildComponentBase,
                                   public juce::Button::Listener
{
public:
    struct Action
    {
        int kind = noAction;
        juce::File file, targetFile; ///< file: also the chosen row of a rename
        int columnIndex = -1, rowIndex = -1;
        juce::String title, message; ///< of a message
    };

    explicit ModalWindow (PresetBrowser* browser);
    ~ModalWindow() override;

    void askToReplace (const juce::File& source, const juce::File& target);
    void askToDelete (int columnIndex, const juce::File& file);
    void pushAction (int kind, int columnIndex, int rowIndex, const juce::File& file = {});
    void showMessage (const juce::String& title, const juce::String& message);
    void showTopAction();

    void buttonClicked (juce::Button* b) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::Button& getOkButton() noexcept { return okButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getInputLabel() noexcept { return inputLabel; }
    int getNumPendingActions() const noexcept { return actions.size(); }
    Action getTopAction() const { return actions.isEmpty() ? Action() : actions.getLast(); }

    juce::String getTitle() const;
    juce::String getQuestion() const;

    juce::LookAndFeel* getAlertLookAndFeel() const noexcept { return alertLookAndFeel.get(); }

    static juce::String getTitle (const Action& a);
    static juce::String getQuestion (const Action& a);

private:
    std::unique_ptr<juce::LookAndFeel> alertLookAndFeel;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    juce::Array<Action> actions;
    BetterLabel inputLabel;
};

} // namespace orva
