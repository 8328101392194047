#pragma once

#include "interface/controls/TouchAndHoldComponent.h"
#include "engine/presets/UserPresetHandler.h"
#include "interface/preset_browser/PresetBrowserChildComponentBase.h"
#include "interface/preset_browser/TagList.h"

namespace orva
{

/** One level of the user preset folder tree (expansions, banks, categories or
    presets) as a list with Add, Rename and Delete buttons. Column indexes:
    -1 expansion, 0 bank, 1 category, 2 preset. Message thread. */
class PresetBrowserColumn : public juce::Component,
                            public PresetBrowserChildComponentBase,
                            public TouchAndHoldComponent,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public TagList::Listener,
                            public juce::Timer
{
public:
    /** Which files a column lists, with the search, tag and favourite filters. */
    class ColumnListModel : public juce::ListBoxModel,
                            public PresetBrowserChildComponentBase
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void columnEntrySelected (int columnIndex, int rowIndex, const juce::File& file, bool doubleClicked) = 0;
            virtual void deleteColumnEntry (int columnIndex, const juce::File& file) = 0;
            virtual void renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName) = 0;
        };

        /** The star on a preset row. */
        class FavoriteOverlay : public juce::Component,
                                public juce::Button::Listener
        {
        public:
            FavoriteOverlay (ColumnListModel& m, int row);
            ~FavoriteOverlay() override;

            void refreshShape();
            void buttonClicked (juce::Button*) override;
            void resized() override;
            bool hitTest (int x, int y) override;

            ColumnListModel& model;
            const int rowIndex;
            std::unique_ptr<juce::ShapeButton> starButton;
        };

        ColumnListModel (PresetBrowser* browser, int columnIndex, Listener* listener);

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int row) override;

        /** Sets the shown flags of the tag database from the tags. */
        void setSelectedTags (const juce::StringArray& tags);

        /** The selection again, after the tag database was rebuilt. */
        void applySelectedTags();

        /** The list the rows are painted into (repainted when a busy look couldn't draw them). */
        juce::Component* rowList = nullptr;

        juce::File getFileForIndex (int index) const { return entries[index]; }
        const juce::Array<juce::File>& getEntries() const noexcept { return entries; }
        int getIndexForFile (const juce::File& f) const { return entries.indexOf (f); }

        void setFolder (const juce::File& f) { folder = f; }
        const juce::File& getFolder() const noexcept { return folder; }

        MainController* getMainController() const;

        juce::String searchText;
        juce::var favoritesDatabase;
        juce::Array<juce::Identifier> selectedTags;
        bool recursive = false, deleteMode = false, isEmpty = false, favoritesOnly = false;
        Listener* listener = nullptr;
        bool listsDirectories = true;
        juce::File totalFolder;
        const int columnIndex;

    protected:
        juce::Array<juce::File> entries;
        juce::File folder;
    };

    /** The expansions, by their root folders; a click on the chosen one returns to none. */
    class ExpansionColumnModel : public ColumnListModel,
                                 public ControlledObject
    {
    public:
        ExpansionColumnModel (MainController* mc, PresetBrowser* browser, Listener* listener);

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        int selectedIndex = -1;
    };

    PresetBrowserColumn (MainController* mc, PresetBrowser* browser, int columnIndex,
                         const juce::File& totalFolder, ColumnListModel::Listener* listener);
    ~PresetBrowserColumn() override;

    void setFolder (const juce::File& f);
    const juce::File& getFolder() const noexcept { return folder; }
    void updateButtonStates();

    /** Makes a folder, or for the preset column saves the current state as a
        new preset; names that aren't plain file names and failures are shown. */
    void createEntry (const juce::String& name);

    static juce::File getSubFolderAtIndex (const juce::File& parent, int index);

    void setShowButtons (bool shouldShow) { showButtons = shouldShow; resized(); }
    void setResultMode (bool shouldBeInResultMode) { resultMode = shouldBeInResultMode; }
    bool isResultMode() const noexcept { return resultMode; }

    void setNewRootDirectory (const juce::File& root) { setFolder (root); }
    void setModel (ColumnListModel* newModel, const juce::File& totalRoot);
    ColumnListModel& getModel() noexcept { return *model; }

    void selectFile (const juce::File& f, juce::NotificationType notify);
    void refreshLook() override;
    void repaintList();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void labelTextChanged (juce::Label* l) override;
    void selectedTagsChanged (const juce::StringArray& tags) override;
    void tagDataChanged() override;
    void timerCallback() override;
    void touchAndHold (juce::Point<int>) override {}
    void mouseDown (const juce::MouseEvent& e) override { startTouch (e); }
    void mouseUp (const juce::MouseEvent&) override { abortTouch(); }

    juce::ListBox& getListBox() noexcept { return *listbox; }
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getRenameButton() noexcept { return renameButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }
    const juce::Array<juce::File>& getEntries() const noexcept { return model->getEntries(); }
    int getColumnIndex() const noexcept { return index; }
    const juce::File& getSelectedFile() const noexcept { return selectedFile; }

    /** The text drawn in an empty column. */
    juce::String getEmptyText() const;

private:
    MainController* mc;
    const int index;
    juce::File folder, selectedFile;
    juce::TextButton addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" };
    std::unique_ptr<ColumnListModel> model;
    std::unique_ptr<juce::ListBox> listbox;
    bool showButtons = true, resultMode = false;
    juce::Rectangle<int> listArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserColumn)
};

} // namespace orva
