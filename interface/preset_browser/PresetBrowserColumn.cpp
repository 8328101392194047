/*
 * Lists folders, presets or installed expansions from disk as one column of the preset browser,
 * and turns clicks and buttons into calls on its owner. A list box asks its model for rows; the
 * model's getNumRows() scans the disk, fills entries and sorts them, and painting, clicks and file
 * lookups then index into that array. So after a change of folder, search text, tags or
 * favourites, updateContent() has to run before a row number means anything. Clicks go to the
 * model's listener, while add, rename and delete go through the browser's overlay first. Tag
 * filtering works through shown flags kept in the preset handler's shared tag database, not in the
 * column.
 */
#include "interface/preset_browser/PresetBrowserColumn.h"

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"
#include "interface/preset_browser/PresetBrowser.h"

namespace orva
{

using Model = PresetBrowserColumn::ColumnListModel;

//==============================================================================
Model::FavoriteOverlay::FavoriteOverlay (ColumnListModel& m, int row)
    : model (m), rowIndex (row)
{
    starButton = std::make_unique<juce::ShapeButton> ("Favorite", juce::Colours::white, juce::Colours::white, juce::Colours::white);
    addAndMakeVisible (*starButton);
    // The overlay covers the whole row but only its star should react, so the clicks are left to
    // the child button.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
    starButton->setWantsKeyboardFocus (false);
    starButton->addListener (this);
    refreshShape();
}

Model::FavoriteOverlay::~FavoriteOverlay()
{
    starButton->removeListener (this);
}

// Rereads the favourite state of the row's file and restyles the star to match: filled at alpha
// 0x7f when set, an outline at 0x33 when not. The toggle state is set silently because it only
// remembers the state for buttonClicked().
void Model::FavoriteOverlay::refreshShape()
{
    const auto file = model.getFileForIndex (rowIndex);
    const bool on = PresetMetadata::readFavorite (model.favoritesDatabase, file);
    const auto white = juce::Colours::white;

    starButton->setColours (white.withAlpha ((juce::uint8) (on ? 0x7f : 0x33)), white.withAlpha ((juce::uint8) 0xcc), white);
    starButton->setToggleState (on, juce::dontSendNotification);
    starButton->setShape (on ? PresetBrowserLookAndFeelMethods::createStarPath()
                             : PresetBrowserLookAndFeelMethods::createStarOutlinePath(),
                          false, true, true);
    starButton->repaint();
}

void Model::FavoriteOverlay::resized()
{
    refreshShape();
    // A row 28 high gets a 20 by 20 star at (4, 4); rows lower than 8 pixels get an empty one
    // instead of a negative size.
    const auto s = juce::jmax (0, getHeight() - 8);
    starButton->setBounds (4, 4, s, s);
}

// Outside the star the overlay counts as not hit, so the mouse event reaches the row beneath and
// selects it as usual.
bool Model::FavoriteOverlay::hitTest (int x, int y)
{
    return starButton->getBounds().contains (x, y);
}

void Model::FavoriteOverlay::buttonClicked (juce::Button*)
{
    const auto file = model.getFileForIndex (rowIndex);
    // The button doesn't flip its own toggle state on a click, so it still holds the old value
    // here and its negation is the new one.
    PresetMetadata::writeFavorite (model.favoritesDatabase, file, ! starButton->getToggleState());
    refreshShape();

    // The refresh replaces this row component: it runs after the click is done.
    juce::Component::SafePointer<juce::ListBox> list (findParentComponentOfClass<juce::ListBox>());

    // The list may be deleted before the message is delivered; the safe pointer is null then and
    // nothing happens.
    juce::MessageManager::callAsync ([list]
    {
        if (list != nullptr)
        {
            list->updateContent();
            list->repaint();
        }
    });
}

//==============================================================================
Model::ColumnListModel (PresetBrowser* browser, int index, Listener* l)
    : PresetBrowserChildComponentBase (browser),
      listener (l),
      columnIndex (index)
{
}

MainController* Model::getMainController() const
{
    auto* b = getPresetBrowser();
    return b != nullptr ? b->getMainController() : nullptr;
}

// Compares whole paths without regard to case, so results gathered from several folders stay
// grouped by folder: "/A/z.preset" comes before "/B/a.preset".
static void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
}

// Rebuilds entries from disk on each call and sets isEmpty, which the column's placeholder text
// reads. With a search text or tags it gathers preset files from everywhere below totalFolder,
// even in a column that otherwise lists directories. Without them it lists the chosen folder, or
// all of totalFolder when only favourites are wanted.
int Model::getNumRows()
{
    auto* mc = getMainController();

    if (searchText.isNotEmpty() || ! selectedTags.isEmpty())
    {
        entries.clear();

        if (mc == nullptr || ! totalFolder.isDirectory())
        {
            isEmpty = true;
            return 0;
        }

        auto* database = &mc->getUserPresetHandler().getTagDataBase();

        if (! selectedTags.isEmpty())
        {
            // The shown flags are set again after any rebuild of the database.
            database->rebuildIfNeeded (false);
            applySelectedTags();
        }

        for (const auto& f : totalFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        {
            const auto path = f.getFullPathName();

            // The full path is searched, so a folder name matches too: "bass" finds
            // "Bass/Deep.preset".
            if (searchText.isNotEmpty() && ! path.containsIgnoreCase (searchText))
                continue;

            if (! selectedTags.isEmpty())
            {
                const auto hash = path.hashCode64();
                // A file without an entry in the tag database stays hidden while tags are
                // selected.
                bool shown = false;

                for (const auto& e : database->getEntries())
                    if (e.hash == hash)
                    {
                        shown = e.shown;
                        break;
                    }

                if (! shown)
                    continue;
            }

            if (! PresetMetadata::isListedPresetFile (f))
                continue;

            if (favoritesOnly && columnIndex == 2 && ! PresetMetadata::readFavorite (favoritesDatabase, f))
                continue;

            entries.add (f);
        }
    }
    else
    {
        // Favourites are collected across all banks, so the folder chosen in the parent column is
        // ignored in that mode.
        const auto listed = favoritesOnly ? totalFolder : folder;

        // This is also the state of a column whose parent has no selection yet: the folder is
        // unset, so there are no rows.
        if (! listed.isDirectory())
        {
            entries.clear();
            isEmpty = true;
            return 0;
        }

        entries = listed.findChildFiles (listsDirectories ? juce::File::findDirectories : juce::File::findFiles,
                                         recursive || favoritesOnly, "*", juce::File::FollowSymlinks::noCycles);
        PresetMetadata::filterPresetFiles (mc, entries);

        if (favoritesOnly && columnIndex == 2)
            entries.removeIf ([this] (const juce::File& f) { return ! PresetMetadata::readFavorite (favoritesDatabase, f); });
    }

    sortByPath (entries);
    isEmpty = entries.isEmpty();
    return entries.size();
}

void Model::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the end of the list, so the row is checked before entries
    // is read.
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return;

    getDrawingMethods().drawPresetBrowserListItem (g, columnIndex, row, entries[row].getFileNameWithoutExtension(),
                                                   { 0, 1, width, height - 2 }, selected, deleteMode, rowList);
}

// The list box hands over ownership of the existing component. It is always replaced, not reused,
// because an overlay keeps the row number it was built with. Only valid rows of the preset column
// get a star, and only while the browser shows stars.
juce::Component* Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    delete existing;

    auto* b = getPresetBrowser();

    if (columnIndex == 2 && b != nullptr && b->isShowingFavoriteStars() && juce::isPositiveAndBelow (row, entries.size()))
        return new FavoriteOverlay (*this, row);

    return nullptr;
}

void Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The list scrolls by dragging, so a release that ends a drag must not count as choosing the
    // row.
    if (listener != nullptr && ! e.mouseWasDraggedSinceMouseDown() && juce::isPositiveAndBelow (row, entries.size()))
        listener->columnEntrySelected (columnIndex, row, entries[row], false);
}

void Model::returnKeyPressed (int row)
{
    if (listener != nullptr && juce::isPositiveAndBelow (row, entries.size()))
        listener->columnEntrySelected (columnIndex, row, entries[row], false);
}

void Model::setSelectedTags (const juce::StringArray& tags)
{
    selectedTags.clear();

    for (const auto& t : tags)
        if (t.isNotEmpty())
            selectedTags.add (juce::Identifier (t));

    applySelectedTags();
}

// Marks an entry as shown when it has all the selected tags: with "Bass" and "Dark" selected, an
// entry tagged only "Bass" is hidden. With no tags selected, every entry is shown. The flags
// belong to the shared database, so getNumRows() applies them again before it reads them.
void Model::applySelectedTags()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    for (auto& e : mc->getUserPresetHandler().getTagDataBase().getEntries())
    {
        bool all = true;

        for (const auto& t : selectedTags)
            all = all && e.tags.contains (t);

        e.shown = all;
    }
}

//==============================================================================
PresetBrowserColumn::ExpansionColumnModel::ExpansionColumnModel (MainController* mc, PresetBrowser* browser, Listener* l)
    : ColumnListModel (browser, -1, l),
      ControlledObject (mc)
{
    if (auto* h = mc->getExpansionHandler())
        folder = totalFolder = h->getExpansionFolder();
}

// Lists the root folders of the loaded expansions in the handler's order, with no sorting, and
// pays no attention to search text, tags or favourites. A missing or disabled handler gives an
// empty list.
int PresetBrowserColumn::ExpansionColumnModel::getNumRows()
{
    entries.clear();

    if (auto* h = ControlledObject::getMainController()->getExpansionHandler(); h != nullptr && h->isEnabled())
        for (int i = 0; i < h->getNumExpansions(); ++i)
            if (auto* e = h->getExpansion (i))
                entries.add (e->getRootDirectory());

    isEmpty = entries.isEmpty();
    return entries.size();
}

void PresetBrowserColumn::ExpansionColumnModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, entries.size()))
        return;

    // The folder name stands in when the handler finds no expansion for that root folder.
    juce::String name = entries[row].getFileName();

    if (auto* h = ControlledObject::getMainController()->getExpansionHandler())
        if (auto* e = h->getExpansionFromRootFile (entries[row]))
            name = e->getProperty ("Name");

    // After a second click the list box still has the row selected, so selectedIndex decides
    // whether the highlight is drawn.
    getDrawingMethods().drawPresetBrowserListItem (g, columnIndex, row, name, { 0, 1, width, height - 2 },
                                                   selectedIndex != -1 && selected, deleteMode, rowList);
}

// Works as a switch: clicking row 2 selects it and reports its folder, clicking it again resets
// selectedIndex to -1 and reports row -1 with an empty file, which tells the listener that no
// expansion is chosen.
void PresetBrowserColumn::ExpansionColumnModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (listener == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    if (row == selectedIndex)
    {
        selectedIndex = -1;
        listener->columnEntrySelected (-1, -1, {}, false);
    }
    else if (juce::isPositiveAndBelow (row, entries.size()))
    {
        selectedIndex = row;
        listener->columnEntrySelected (-1, row, entries[row], false);
    }
}

//==============================================================================
PresetBrowserColumn::PresetBrowserColumn (MainController* mainController, PresetBrowser* browser, int columnIndex,
                                          const juce::File& totalFolder, ColumnListModel::Listener* listener)
    : PresetBrowserChildComponentBase (browser),
      mc (mainController),
      index (columnIndex)
{
    for (auto* b : { &addButton, &renameButton, &deleteButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    model = std::make_unique<ColumnListModel> (browser, columnIndex, listener);
    model->favoritesDatabase = browser->getFavoritesDatabase();
    model->totalFolder = totalFolder;
    // Rereads the disk every four seconds. Starting before the list box exists does no harm, as
    // the callback runs on the message thread after construction.
    startTimer (4000);

    if (columnIndex == 2)
        model->listsDirectories = false;

    listbox = std::make_unique<juce::ListBox> ("", model.get());
    // The model passes this list on to the drawing methods, so it has to be set whenever a model
    // is attached.
    model->rowList = listbox.get();
    addAndMakeVisible (*listbox);
    listbox->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listbox->setWantsKeyboardFocus (true);
    listbox->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    listbox->addMouseListener (this, true);
    // This calls resized(), which uses the list box, so it has to come after the list box is
    // created.
    setSize (150, 300);
}

PresetBrowserColumn::~PresetBrowserColumn()
{
    stopTimer();
    listbox->removeMouseListener (this);
    // The list box and its row overlays refer to the model, so the list is detached and deleted
    // before the model.
    listbox->setModel (nullptr);
    listbox = nullptr;
    model = nullptr;
}

// Also serves as a reload when given the current folder, as createEntry() does. The selection is
// dropped because row numbers may now stand for other files, and the buttons come last because
// they depend on both folder and selection.
void PresetBrowserColumn::setFolder (const juce::File& f)
{
    folder = f;
    model->setFolder (f);
    listbox->deselectAllRows();
    listbox->updateContent();
    listbox->repaint();
    updateButtonStates();
}

// Takes ownership of newModel, which must not be null.
void PresetBrowserColumn::setModel (ColumnListModel* newModel, const juce::File& totalRoot)
{
    std::unique_ptr<ColumnListModel> owned (newModel);

    if (listbox->getModel() != newModel)
    {
        listbox->setModel (newModel);
        listbox->updateContent();
        listbox->repaint();
    }

    newModel->totalFolder = totalRoot;
    newModel->rowList = listbox.get();
    // The previous model is deleted only here, once the list box no longer points to it.
    model = std::move (owned);
}

// Adding needs an existing folder, renaming and deleting also need a selected row. In result mode
// all three are hidden, since the rows may come from many folders.
void PresetBrowserColumn::updateButtonStates()
{
    const bool possible = showButtons && ! resultMode && folder.isDirectory();
    const bool rowSelected = listbox->getNumSelectedRows() > 0;
    addButton.setVisible (possible);
    renameButton.setVisible (possible && rowSelected);
    deleteButton.setVisible (possible && rowSelected);
}

// Sorts like the lists do and leaves out hidden folders. A parent that isn't a directory, or an
// index out of range, gives an empty file.
juce::File PresetBrowserColumn::getSubFolderAtIndex (const juce::File& parent, int i)
{
    if (! parent.isDirectory())
        return {};

    auto folders = parent.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::noCycles);
    folders.removeIf ([] (const juce::File& f) { return f.isHidden(); });
    sortByPath (folders);
    return folders[i];
}

// The text behind the list. It is empty while there are rows; an empty bank column with a folder
// says "Add a Bank", and a category column without one says "Select a Bank". It relies on isEmpty
// from the last getNumRows(), so the list must be updated first.
juce::String PresetBrowserColumn::getEmptyText() const
{
    if (index == -1)
        return {};

    const juce::String name = resultMode ? "Search results" : index == 0 ? "Bank" : index == 1 ? "Category" : "Preset";

    if (folder != juce::File() || model->searchText.isNotEmpty() || ! model->selectedTags.isEmpty())
        return model->isEmpty ? (resultMode ? juce::String ("No results") : "Add a " + name) : juce::String();

    static const char* words[] = { "Expansion", "Nothing", "Bank", "Column" };
    return "Select a " + juce::String (words[juce::jlimit (0, 3, index + 1)]);
}

void PresetBrowserColumn::paint (juce::Graphics& g)
{
    getDrawingMethods().drawPresetBrowserColumnBackground (g, listArea, getEmptyText());
}

void PresetBrowserColumn::resized()
{
    listArea = getLocalBounds().reduced (1);
    updateButtonStates();

    if (showButtons)
    {
        // At a width of 150 the strip is 144 wide after both insets, so each button gets 48. The
        // last one is capped at a third too, so a remainder from the division doesn't make it
        // wider.
        auto strip = listArea.removeFromBottom (28).reduced (2);
        const auto t = strip.getWidth() / 3;
        addButton.setBounds (strip.removeFromLeft (t));
        renameButton.setBounds (strip.removeFromLeft (t));
        deleteButton.setBounds (strip.removeFromLeft (juce::jmin (t, strip.getWidth())));
        listArea.removeFromBottom (10);
    }

    listbox->setBounds (listArea.reduced (3));
}

// Changes nothing on disk: each button only opens a prompt in the browser's overlay, which carries
// the column index and, for rename and delete, the file.
void PresetBrowserColumn::buttonClicked (juce::Button* b)
{
    auto* browser = getPresetBrowser();

    if (browser == nullptr)
        return;

    if (b == &addButton)
    {
        browser->requestAction (PresetBrowser::addAction, index == 2 ? "New Preset" : "New Directory", {}, index, -1);
        return;
    }

    const auto row = listbox->getSelectedRow();

    // Nothing may be selected (-1), or the list may have shrunk since the selection was made.
    if (! juce::isPositiveAndBelow (row, model->getEntries().size()))
        return;

    const auto file = model->getFileForIndex (row);

    if (b == &renameButton)
        browser->requestAction (PresetBrowser::renameAction, file.getFileNameWithoutExtension(), file, index, row);
    else if (b == &deleteButton)
        browser->getModalWindow().askToDelete (index, file);
}

// Creates a folder, or in column 2 saves the current state as a preset. Without a valid folder or
// name nothing is created; checkName() has already shown the reason for a refused name.
void PresetBrowserColumn::createEntry (const juce::String& name)
{
    auto* browser = getPresetBrowser();

    if (! folder.isDirectory() || browser == nullptr)
        return;

    if (name.isNotEmpty() && browser->checkName (name, index == 2 ? "preset" : "folder"))
    {
        if (index == 2)
        {
            const auto target = folder.getChildFile (name + ".preset");

            if (! target.existsAsFile())
            {
                if (auto r = UserPresetFiles::savePresetFile (mc->getMainSynthChain(), target, true); r.failed())
                    browser->showMessage ("Can't save the preset", r.getErrorMessage());

                setFolder (folder);
                browser->refreshPresetList();
                browser->revealCurrentPreset();
            }
            else
            {
                // The name is taken, so the state goes to a temporary file beside the target. The
                // existing preset stays untouched while the overlay asks whether to replace it.
                const auto temp = folder.getChildFile (PresetBrowser::getTemporaryFileName());

                if (auto r = UserPresetFiles::savePresetFile (mc->getMainSynthChain(), temp, false); r.failed())
                    browser->showMessage ("Can't save the preset", r.getErrorMessage());
                else if (temp.existsAsFile())
                    browser->getModalWindow().askToReplace (temp, target);
            }
        }
        else
        {
            const auto target = folder.getChildFile (name);

            // createDirectory() also succeeds for a folder that already exists, so reusing a name
            // is not reported as an error.
            if (auto r = target.createDirectory(); r.failed() || ! target.isDirectory())
                browser->showMessage ("Can't create the folder",
                                      "The folder " + target.getFullPathName() + " can't be created: " + r.getErrorMessage());

            setFolder (folder);
        }
    }

    updateButtonStates();
}

// Selects the row of f and scrolls to it. If f isn't listed, the old selection and selectedFile
// stay, but a requested notification is still sent, with row -1 and an empty file.
void PresetBrowserColumn::selectFile (const juce::File& f, juce::NotificationType notify)
{
    // The model lists what is on disk now.
    listbox->updateContent();
    const auto row = model->getIndexForFile (f);

    if (row != -1)
    {
        // The expansion model keeps its own selection; without this the row would be drawn
        // unselected and the next click would select it again instead of clearing it.
        if (auto* e = dynamic_cast<ExpansionColumnModel*> (model.get()))
            e->selectedIndex = row;

        selectedFile = f;
        listbox->selectRow (row, false, true);
        listbox->repaint();
    }

    if (notify != juce::dontSendNotification && model->listener != nullptr)
        model->listener->columnEntrySelected (index, row, row != -1 ? model->getFileForIndex (row) : juce::File(), false);
}

void PresetBrowserColumn::refreshLook()
{
    auto& m = getDrawingMethods();
    // Rows are twice the font height, so a 14 point high font gives 28 pixels.
    const auto rowHeight = juce::jmax (1, (int) (m.font.getHeight() * 2.0f));
    listbox->setRowHeight (rowHeight);
    listbox->getViewport()->setSingleStepSizes (20, rowHeight);
    listbox->updateContent();
    listbox->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    listbox->getViewport()->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, m.highlightColour.withAlpha ((juce::uint8) 0x19));
}

void PresetBrowserColumn::repaintList()
{
    listbox->repaint();
}

// Takes the label's text as the new search text. The selection is cleared because its row numbers
// belong to the previous results.
void PresetBrowserColumn::labelTextChanged (juce::Label* l)
{
    model->searchText = l->getText();
    listbox->deselectAllRows();
    listbox->updateContent();
    listbox->repaint();
}

void PresetBrowserColumn::selectedTagsChanged (const juce::StringArray& tags)
{
    model->setSelectedTags (tags);
    listbox->deselectAllRows();
    listbox->updateContent();
    listbox->repaint();
}

// The selected tags are unchanged but the entries' tags may not be, so the shown flags are worked
// out again before the rows are reread. Unlike a new tag choice, this keeps the row selection.
void PresetBrowserColumn::tagDataChanged()
{
    model->applySelectedTags();
    listbox->updateContent();
    listbox->repaint();
}

void PresetBrowserColumn::timerCallback()
{
    // A hidden column skips the refresh, as each one scans the disk.
    if (isVisible())
    {
        listbox->updateContent();
        listbox->repaint();
    }
}

} // namespace orva
