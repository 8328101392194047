/*
 * Shows a folder of presets as bank, category and preset columns, and loads, saves, renames,
 * deletes and filters what they list. A selection arrives in columnEntrySelected(), which hands
 * the columns to its right a new folder or, for the preset column, loads the file. The root, bank
 * and category folders are the shared state behind this, together with the list of all presets and
 * the index of the current one. refreshPresetList() computes that index, so it has to run before
 * revealCurrentPreset(). Changes to the filters or the display settings end in resized(), which
 * decides what is visible and where.
 */
#include "interface/preset_browser/PresetBrowser.h"

#include "engine/files/Expansion.h"
#include "engine/files/FileHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/presets/PresetMetadata.h"
#include "interface/preset_browser/PresetCollection.h"
#include "engine/presets/UserPresetFiles.h"

namespace orva
{

//==============================================================================
PresetBrowserChildComponentBase::PresetBrowserChildComponentBase (PresetBrowser* b) : browser (b) {}
PresetBrowserChildComponentBase::~PresetBrowserChildComponentBase() = default;

// The cast gives null for a null component, so callers have to check the result, as
// getDrawingMethods() does.
PresetBrowser* PresetBrowserChildComponentBase::getPresetBrowser() const
{
    return dynamic_cast<PresetBrowser*> (browser.getComponent());
}

// Takes the browser's look and feel if it implements the drawing methods, else the browser's own
// default. The reference is to a shared object: what applyDisplaySettings() writes through it is
// what the child components read in their refreshLook().
PresetBrowserLookAndFeelMethods& PresetBrowserChildComponentBase::getDrawingMethods()
{
    if (auto* b = getPresetBrowser())
    {
        if (auto* m = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&b->getLookAndFeel()))
            return *m;

        return b->getDefaultLookAndFeel();
    }

    // Only while the browser is being torn down.
    static DefaultPresetBrowserLookAndFeel fallback;
    return fallback;
}

//==============================================================================
static juce::Colour white() { return juce::Colours::white; }

PresetBrowser::PresetBrowser (MainController* mc)
    : ControlledObject (mc)
{
    setName ("Preset Browser");

    rootFolder = FrontendHandler::getUserPresetFolder();
    // Stays at the start folder, while rootFolder can move to an expansion's presets.
    favoritesFolder = rootFolder;

    auto& handler = mc->getUserPresetHandler();
    handler.getTagDataBase().setRoot (rootFolder);

    juce::String error;
    favoritesDatabase = PresetMetadata::loadFavoritesFile (rootFolder, &error);

    // Goes straight to the console, since showMessage() needs the modal window, which is created
    // further down.
    if (error.isNotEmpty())
        handler.writeToConsole (error);

    handler.addListener (this);

    // The second number is the column index used throughout: 0 for banks, 1 for categories, 2 for
    // presets and -1 for the optional expansion column.
    bankColumn = std::make_unique<PresetBrowserColumn> (mc, this, 0, rootFolder, this);
    categoryColumn = std::make_unique<PresetBrowserColumn> (mc, this, 1, rootFolder, this);
    presetColumn = std::make_unique<PresetBrowserColumn> (mc, this, 2, rootFolder, this);

    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        addAndMakeVisible (c);

    searchBar = std::make_unique<PresetBrowserSearchBar> (this);
    addAndMakeVisible (*searchBar);

    notesLabel = std::make_unique<BetterLabel> (this);
    addAndMakeVisible (*notesLabel);
    notesLabel->addListener (this);
    // The last false means that losing the focus keeps the typed text instead of discarding it, so
    // it reaches labelTextChanged() and is written to the preset.
    notesLabel->setEditable (true, true, false);
    notesLabel->setEditColours();
    notesLabel->setJustificationType (juce::Justification::centred);

    tagList = std::make_unique<TagList> (mc, this);
    addAndMakeVisible (*tagList);

    favoriteButton = std::make_unique<juce::ShapeButton> ("Show Favorites", white(), white(), white());
    addAndMakeVisible (*favoriteButton);
    favoriteButton->addListener (this);

    modalWindow = std::make_unique<ModalWindow> (this);
    addChildComponent (*modalWindow);
    modalWindow->setVisible (false);

    searchBar->getInputLabel().addListener (this);
    searchBar->getInputLabel().addListener (presetColumn.get());
    tagList->addListener (presetColumn.get());
    tagList->addListener (this);

    presetColumn->getModel().recursive = true;
    presetColumn->getListBox().updateContent();

    bankColumn->setNewRootDirectory (rootFolder);

    saveButton = std::make_unique<juce::TextButton> ("Save Preset");
    moreButton = std::make_unique<juce::TextButton> ("More");

    for (auto* b : { saveButton.get(), moreButton.get() })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // Calls resized() at once, which uses the columns, buttons, labels, tag list and modal window
    // without null checks. All of them must exist by now.
    setSize (810, 500);

    // Remembered so that deselecting an expansion in columnEntrySelected() can go back to it; must
    // be taken before an expansion replaces the root below.
    defaultRootFolder = rootFolder;

    auto* expansions = mc->getExpansionHandler();

    if (expansions != nullptr)
        if (auto* e = expansions->getCurrentExpansion())
        {
            rootFolder = e->getFolderOfType (FileHandlerBase::UserPresets);
            selectedExpansion = e;
        }

    // The order matters: the list is read from the final root, and revealing the current preset
    // needs the index found in that list.
    refreshPresetList();
    revealCurrentPreset();
    applyFavoriteFilter();
    setOpaque (false);
    setLookAndFeel (&lookAndFeel);

    if (expansions != nullptr && expansions->isEnabled())
    {
        expansions->addListener (this);
        // Tells the destructor whether there is a registration to undo, whatever the handler's
        // enabled state is by then.
        listeningToExpansions = true;
    }
}

PresetBrowser::~PresetBrowser()
{
    auto& handler = getMainController()->getUserPresetHandler();
    handler.removeListener (this);

    // Where it was read, whatever the browser shows now.
    if (auto r = PresetMetadata::saveFavoritesFile (favoritesDatabase, favoritesFolder); r.failed())
        handler.writeToConsole (r.getErrorMessage());

    // The label and the tag list hold plain pointers to their listeners, so both the browser and
    // the preset column are taken off before anything is destroyed.
    searchBar->getInputLabel().removeListener (this);
    searchBar->getInputLabel().removeListener (presetColumn.get());
    tagList->removeListener (this);
    tagList->removeListener (presetColumn.get());

    modalWindow = nullptr;
    tagList = nullptr;
    searchBar = nullptr;
    expansionColumn = nullptr;
    bankColumn = nullptr;
    categoryColumn = nullptr;
    presetColumn = nullptr;

    // Detaches the look and feel member before it is destroyed; a component must not go on
    // pointing to it.
    setLookAndFeel (nullptr);

    if (listeningToExpansions)
        if (auto* expansions = getMainController()->getExpansionHandler())
            expansions->removeListener (this);
}

// Index -1 without an expansion column falls through to the preset column, as does an index other
// than 0 and 1. Callers that must not hit the wrong column check the range first.
PresetBrowserColumn& PresetBrowser::getColumn (int columnIndex)
{
    if (columnIndex == -1 && expansionColumn != nullptr)
        return *expansionColumn;

    return columnIndex == 0 ? *bankColumn : columnIndex == 1 ? *categoryColumn : *presetColumn;
}

//==============================================================================
void PresetBrowser::applyDisplaySettings (const DisplaySettings& s)
{
    auto* mc = getMainController();

    if (s.showExpansionsAsColumn)
    {
        auto* expansions = mc->getExpansionHandler();
        const auto folder = expansions != nullptr ? expansions->getExpansionFolder() : juce::File();
        // Built anew on each call with this setting on, and removed with it off, so pointers to
        // the expansion column don't outlive a change of settings.
        expansionColumn = std::make_unique<PresetBrowserColumn> (mc, this, -1, folder, this);
        expansionColumn->setNewRootDirectory (folder);
        addAndMakeVisible (*expansionColumn);
        auto* model = new PresetBrowserColumn::ExpansionColumnModel (mc, this, this);
        model->setFolder (folder);
        expansionColumn->setModel (model, folder);
        expansionColumn->refreshLook();
        revealCurrentPreset();
    }
    else
    {
        expansionColumn = nullptr;
    }

    // The shared drawing methods are changed before the refreshLook() calls below, because
    // components copy from them: the notes label, for example, takes its font and highlight colour
    // there.
    auto& m = getColumn (2).getDrawingMethods();
    m.backgroundColour = s.backgroundColour;
    m.font = s.font;
    m.highlightColour = s.highlightColour;

    const auto h = s.highlightColour;
    // Normal, hovered and pressed alpha: 0xb3 is 179 of 255, about 70 %, 0x7f about 50 % and 0x99
    // 60 %.
    favoriteButton->setColours (h.withAlpha ((juce::uint8) 0xb3), h.withAlpha ((juce::uint8) 0x7f), h.withAlpha ((juce::uint8) 0x99));
    // An opaque component promises to cover its whole area, and what lies behind it isn't painted.
    // A translucent background therefore mustn't set this.
    setOpaque (s.backgroundColour.getAlpha() == 255);
    m.textColour = s.textColour;

    const auto newNumColumns = juce::jlimit (1, 3, s.numColumns);

    if (newNumColumns != numColumns)
    {
        numColumns = newNumColumns;
        resized();

        // With a single column there is no bank to choose, so the preset column has to get the
        // root folder from here.
        if (numColumns == 1)
            refreshPresetList();
    }

    columnWidthRatios = s.columnWidthRatios;

    moreButton->setVisible (s.showFolderButton);
    saveButton->setVisible (s.showSaveButton);
    resized();

    for (auto* c : { expansionColumn.get(), bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        if (c != nullptr)
            c->setShowButtons (s.showEditButtons);

    tagList->getEditButton().setVisible (s.showEditButtons);
    tagList->resized();

    // The notes' visibility and the star flag both take part in the layout, so the resized() at
    // the end must come after them.
    notesLabel->setVisible (s.showNotes);
    showFavoriteStars = s.showFavoriteIcon;

    searchBar->refreshLook();
    bankColumn->refreshLook();
    categoryColumn->refreshLook();
    presetColumn->refreshLook();
    notesLabel->refreshLook();
    tagList->refreshLook();
    modalWindow->refreshLook();

    resized();
    repaint();
}

// Works from top to bottom by cutting strips off a rectangle: the button bar, the notes if
// visible, the tags if there are any, and the columns in what is left. It also sets the visibility
// of the columns, so a change of filterActive or numColumns shows only after a call.
void PresetBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();

    modalWindow->setBounds (getLocalBounds());

    // At the default width of 810 the bar is 804 wide; two buttons of 100, the star of 30 and the
    // gap of 10 leave 564 for the search bar.
    juce::Rectangle<int> top (3, 6, w - 6, 30);
    saveButton->setBounds (top.removeFromRight (100));
    moreButton->setBounds (top.removeFromLeft (100));
    favoriteButton->setVisible (showFavoriteStars);

    if (showFavoriteStars)
        favoriteButton->setBounds (top.removeFromLeft (30));

    top.removeFromLeft (10);
    searchBar->setBounds (top);

    // One column shows presets alone, two show banks and presets, three add the categories between
    // them. An active filter hides both folder columns.
    bankColumn->setVisible (! filterActive && numColumns > 1);
    categoryColumn->setVisible (! filterActive && numColumns > 2);
    presetColumn->setResultMode (filterActive);
    presetColumn->updateButtonStates();

    // At 810 x 500 this is 804 x 457, starting at y = 40 and leaving a margin of 3 at the bottom.
    juce::Rectangle<int> content (3, 40, w - 6, h - 43);

    if (notesLabel->isVisible())
        notesLabel->setBounds (content.removeFromTop (40).reduced (3, 5));

    if (tagList->getNumTags() > 0)
        tagList->setBounds (content.removeFromTop (30));
    else
        tagList->setBounds (content.getX(), content.getY(), content.getWidth(), 0);

    // Results aren't tied to a bank or category, so the preset column takes the whole area and the
    // widths below aren't needed.
    if (filterActive)
    {
        presetColumn->setBounds (content);
        return;
    }

    const auto n = juce::jlimit (1, 4, numColumns + (expansionColumn != nullptr ? 1 : 0));
    juce::Array<int> widths;

    for (int i = 0; i < n; ++i)
    {
        // The ratios count only if there is exactly one for each shown column, the expansion
        // column included. Three ratios with four columns are ignored, and each column asks for a
        // quarter of the width.
        if (columnWidthRatios.size() == n)
            widths.add (juce::roundToInt (juce::jlimit (0.0, 1.0, (double) columnWidthRatios[i]) * w));
        else
            widths.add (juce::roundToInt ((double) w / n));
    }

    // Widths are shares of the full width, but the content is 6 narrower. Three equal columns at
    // 810 ask for 270 each; the first two get it and the last is cut to the remaining 264. Each is
    // then inset by 2.
    const auto place = [&content] (PresetBrowserColumn& c, int width)
    {
        c.setBounds (content.removeFromLeft (juce::jmin (width, content.getWidth())).reduced (2));
    };

    if (expansionColumn != nullptr)
        place (*expansionColumn, widths[0]);

    if (numColumns > 1)
        place (*bankColumn, widths[expansionColumn != nullptr ? 1 : 0]);

    // Counting from the right end gives the correct width with and without the expansion column:
    // index 1 of three, or index 2 of four.
    if (numColumns > 2)
        place (*categoryColumn, widths[n - 2]);

    place (*presetColumn, widths[n - 1]);
}

void PresetBrowser::paint (juce::Graphics& g)
{
    getColumn (2).getDrawingMethods().drawPresetBrowserBackground (g, *this);
}

//==============================================================================
void PresetBrowser::refreshPresetList()
{
    // Searches all subfolders; links are followed, but not round in circles.
    allPresets = rootFolder.findChildFiles (juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles);
    allPresets.removeIf ([] (const juce::File& f) { return ! PresetMetadata::isListedPresetFile (f); });

    const auto current = getMainController()->getUserPresetHandler().getCurrentFile().getFullPathName();
    // Stays -1 if the current file isn't below this root, for instance after a switch to another
    // expansion; revealCurrentPreset() then does nothing.
    currentPresetIndex = -1;

    for (int i = 0; i < allPresets.size(); ++i)
        if (allPresets.getReference (i).getFullPathName().equalsIgnoreCase (current))
        {
            currentPresetIndex = i;
            break;
        }

    if (numColumns == 1)
    {
        presetColumn->setNewRootDirectory (rootFolder);
        presetColumn->repaintList();
        presetColumn->selectFile (getCurrentPreset(), juce::dontSendNotification);
        bankColumn->repaintList();
        presetColumn->updateButtonStates();
    }
}

// Reads the folders off the path: for "A/B/x.preset" below the root, B is the category and A the
// bank. Nothing is notified, since this shows a preset that is already current and mustn't load it
// again. Each column gets its folder before an entry in it is selected.
void PresetBrowser::revealCurrentPreset()
{
    if (currentPresetIndex == -1)
        return;

    const auto f = getCurrentPreset();
    const auto category = f.getParentDirectory();
    const auto bank = category.getParentDirectory();

    bankColumn->selectFile (bank, juce::dontSendNotification);
    categoryColumn->setNewRootDirectory (bank);
    categoryColumn->selectFile (category, juce::dontSendNotification);
    presetColumn->setNewRootDirectory (category);
    presetColumn->selectFile (f, juce::dontSendNotification);

    currentBankFolder = bank;
    currentCategoryFolder = category;

    if (expansionColumn != nullptr)
        if (auto* expansions = getMainController()->getExpansionHandler())
            if (auto* e = expansions->getCurrentExpansion())
                expansionColumn->selectFile (e->getRootDirectory(), juce::dontSendNotification);
}

// Any one of the three filters is enough. This sets the flag only; the callers follow it with
// resized(), which shows the effect.
void PresetBrowser::updateFilterState()
{
    filterActive = ! selectedTags.isEmpty() || searchBar->getInputLabel().getText().isNotEmpty()
                   || favoriteButton->getToggleState();
}

void PresetBrowser::applyFavoriteFilter()
{
    const bool on = favoriteButton->getToggleState();
    updateFilterState();

    // The first false keeps the button at the size resized() gave it instead of fitting it to the
    // new shape.
    favoriteButton->setShape (on ? PresetBrowserLookAndFeelMethods::createStarPath()
                                 : PresetBrowserLookAndFeelMethods::createStarOutlinePath(),
                              false, true, true);

    presetColumn->getModel().favoritesOnly = on;
    presetColumn->getListBox().updateContent();
    resized();
}

//==============================================================================
void PresetBrowser::requestAction (int kind, const juce::String& text, const juce::File& file, int columnIndex, int rowIndex)
{
    // A deletion needs no typed text and gets its own question. The other kinds share the input
    // field, which is filled before the action is pushed.
    if (kind == deleteAction)
    {
        modalWindow->askToDelete (columnIndex, file);
        return;
    }

    modalWindow->getInputLabel().setText (text, juce::dontSendNotification);
    // Only a rename carries the file along; other kinds get an empty one.
    modalWindow->pushAction (kind, columnIndex, rowIndex, kind == renameAction ? file : juce::File());
}

void PresetBrowser::showMessage (const juce::String& title, const juce::String& message)
{
    getMainController()->getUserPresetHandler().writeToConsole (title + ": " + message);
    modalWindow->showMessage (title, message);
}

// Shows the message itself, so on false a caller has nothing to do but return.
bool PresetBrowser::checkName (const juce::String& name, const juce::String& what)
{
    if (UserPresetFiles::isSafeFileName (name))
        return true;

    showMessage ("Invalid name", "\"" + name + "\" can't be the name of a " + what
                                     + ": use no path separators, no \":\" and not \".\" or \"..\"");
    return false;
}

//==============================================================================
void PresetBrowser::buttonClicked (juce::Button* b)
{
    auto* mc = getMainController();

    if (b == saveButton.get())
    {
        const auto current = mc->getUserPresetHandler().getCurrentFile();

        // The temporary file is written beside the current preset, so without an existing one
        // there is no place to save to.
        if (! current.existsAsFile())
            return;

        // Saving under a temporary name leaves the current preset as it was until the question
        // about replacing it is answered.
        const auto temp = current.getSiblingFile (getTemporaryFileName());

        if (auto r = UserPresetFiles::savePresetFile (mc->getMainSynthChain(), temp, false); r.failed())
            showMessage ("Can't save the preset", r.getErrorMessage());
        else if (temp.existsAsFile())
            modalWindow->askToReplace (temp, current);
    }
    else if (b == moreButton.get())
    {
        showMoreMenu();
    }
    else if (b == favoriteButton.get())
    {
        // The button's toggle state is the record of the favourite filter, read by
        // updateFilterState() and applyFavoriteFilter(). It changes without notification because
        // the filter is applied directly below.
        favoriteButton->setToggleState (! favoriteButton->getToggleState(), juce::dontSendNotification);
        applyFavoriteFilter();
    }
}

juce::PopupMenu PresetBrowser::createMoreMenu() const
{
    // Affects the wording alone: performMoreMenuItem() passes the category folder on in either
    // case.
    const bool inCategory = currentCategoryFolder != juce::File() && currentCategoryFolder.isDirectory();
    const auto what = inCategory ? "presets in " + currentCategoryFolder.getFileName() : juce::String ("all presets");

    juce::PopupMenu m;
    // The ids must match the cases in performMoreMenuItem(); they don't follow the order in the
    // menu.
    m.addItem (1, "Show Preset Folder");
    m.addSeparator();
    m.addItem (2, "Import " + what + " from Clipboard");
    m.addItem (4, "Export " + what + " to Clipboard");
    m.addSeparator();
    m.addItem (3, "Import " + what + " from Collection");
    m.addItem (5, "Export " + what + " as Collection");
    return m;
}

void PresetBrowser::performMoreMenuItem (int itemId)
{
    // Items that leave the files below the root unchanged return at once, while the two imports
    // break out to the refresh. A menu closed without a choice gives 0, which lands in the default
    // case.
    switch (itemId)
    {
        case 1: rootFolder.revealToUser(); return;
        case 2: PresetCollection::importPresetsFromClipboard (rootFolder, currentCategoryFolder); break;
        case 3: PresetCollection::importPresetsFromCollectionFile (rootFolder, currentCategoryFolder); break;
        case 4: PresetCollection::exportPresetsToClipboard (rootFolder, currentCategoryFolder); return;
        case 5: PresetCollection::exportPresetsToCollectionFile (rootFolder, currentCategoryFolder); return;
        default: return;
    }

    // The imported files show at once.
    refreshPresetList();
}

void PresetBrowser::showMoreMenu()
{
    auto m = createMoreMenu();
    m.setLookAndFeel (getMainController()->getGlobalLookAndFeel());

    // The menu is asynchronous, so the browser can be deleted while it is open; the safe pointer
    // is null by then and the result is dropped.
    juce::Component::SafePointer<PresetBrowser> safe (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (moreButton.get()), [safe] (int result)
    {
        if (safe != nullptr)
            safe->performMoreMenuItem (result);
    });
}

void PresetBrowser::labelTextChanged (juce::Label* l)
{
    if (l == &searchBar->getInputLabel())
    {
        updateFilterState();
        resized();
    }
    else if (l == notesLabel.get())
    {
        // Notes belong to the current preset, not to a folder selected since. If it has no file,
        // the text isn't stored anywhere.
        const auto f = getCurrentPreset();

        if (! f.existsAsFile())
            return;

        if (auto r = PresetMetadata::writeNotes (f, notesLabel->getText()); r.failed())
            showMessage ("Can't write the notes", r.getErrorMessage());
    }
}

void PresetBrowser::selectedTagsChanged (const juce::StringArray& tags)
{
    selectedTags = tags;
    updateFilterState();
    resized();
}

//==============================================================================
juce::File PresetBrowser::getPresetColumnParent() const
{
    // Must agree with what columnEntrySelected() gives the preset column: the category with three
    // columns, the bank with two, the root with one.
    return numColumns == 3 ? currentCategoryFolder : numColumns == 2 ? currentBankFolder : rootFolder;
}

// Handles a selection by column. -1 switches the root and gives the three columns new models, 0
// and 1 pass the chosen folder to the right, and any other index loads the file. The row and the
// last flag aren't used.
void PresetBrowser::columnEntrySelected (int columnIndex, int, const juce::File& file, bool)
{
    auto* mc = getMainController();
    auto* expansions = mc->getExpansionHandler();

    if (columnIndex == -1)
    {
        currentBankFolder = juce::File();
        currentCategoryFolder = juce::File();

        if (file != juce::File())
        {
            if (rootFolder.isAChildOf (file))
                return;

            rootFolder = file.getChildFile ("UserPresets");
            selectedExpansion = expansions != nullptr ? expansions->getExpansionFromRootFile (file) : nullptr;
        }
        else
        {
            // An empty file stands for no expansion and leads back to the folder the browser
            // started with.
            rootFolder = defaultRootFolder;
            selectedExpansion = nullptr;
        }

        if (expansionColumn != nullptr)
            expansionColumn->repaintList();

        for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        {
            // The models are set up before they are handed over. Banks and categories list
            // directories, the preset column files. All three start without a folder; the bank
            // column gets the new root after the loop, and the others fill as selections are made,
            // or in refreshPresetList() with a single column.
            auto* model = new PresetBrowserColumn::ColumnListModel (this, c->getColumnIndex(), this);
            model->favoritesDatabase = favoritesDatabase;
            model->listsDirectories = c->getColumnIndex() != 2;
            c->setModel (model, rootFolder);
            c->setNewRootDirectory (juce::File());
        }

        bankColumn->setNewRootDirectory (rootFolder);
        refreshPresetList();
        return;
    }

    if (columnIndex == 0)
    {
        currentBankFolder = file;

        if (numColumns == 3)
        {
            // A new bank makes the old category meaningless, so the preset column stays empty
            // until a category is picked.
            categoryColumn->setNewRootDirectory (file);
            currentCategoryFolder = juce::File();
            presetColumn->setNewRootDirectory (juce::File());
            categoryColumn->repaintList();
            presetColumn->repaintList();
            bankColumn->updateButtonStates();
        }
        else
        {
            presetColumn->setNewRootDirectory (file);
            presetColumn->repaintList();
            // The refilled list marks the current preset again if it holds it; without
            // notification, so that it isn't loaded a second time.
            presetColumn->selectFile (getCurrentPreset(), juce::dontSendNotification);
            bankColumn->repaintList();
            bankColumn->updateButtonStates();
            presetColumn->updateButtonStates();
        }

        // Cleared without notification: labelTextChanged() would otherwise write the empty text
        // into the notes of the current preset.
        notesLabel->setText ({}, juce::dontSendNotification);
        return;
    }

    if (columnIndex == 1)
    {
        currentCategoryFolder = file;
        presetColumn->setNewRootDirectory (file);
        presetColumn->repaintList();
        presetColumn->selectFile (getCurrentPreset(), juce::dontSendNotification);
        bankColumn->repaintList();
        categoryColumn->updateButtonStates();
        presetColumn->updateButtonStates();
        notesLabel->setText ({}, juce::dontSendNotification);
        return;
    }

    // Comes before the load, so that the chosen expansion is already current when the preset is
    // read. It is null when no expansion is selected.
    if (expansions != nullptr)
        expansions->setCurrentExpansion (selectedExpansion.get(), juce::sendNotificationSync);

    loadPresetAndShowNotes (file);

    bankColumn->repaintList();
    categoryColumn->repaintList();
    presetColumn->updateButtonStates();
}

// Returns true only after a successful load. A missing file gives false without a message, a
// failed load gives false with one.
bool PresetBrowser::loadPresetAndShowNotes (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    auto* mc = getMainController();

    if (auto r = UserPresetFiles::loadPresetFile (mc->getMainSynthChain(), file); r.failed())
    {
        // The sound and the current file stay; the list shows the loaded one again.
        showMessage ("Can't load the preset", r.getErrorMessage());
        presetColumn->selectFile (getCurrentPreset(), juce::dontSendNotification);
        return false;
    }

    // Becomes -1 if the file isn't in the list last read by refreshPresetList().
    currentPresetIndex = allPresets.indexOf (file);
    notesLabel->setText (PresetMetadata::readNotes (file), juce::dontSendNotification);
    return true;
}

void PresetBrowser::addEntryToColumn (int columnIndex, const juce::String& name)
{
    // The expansion column (-1) takes no entries.
    if (juce::isPositiveAndBelow (columnIndex, 3))
        getColumn (columnIndex).createEntry (name);
}

// Banks and categories are deleted with all their contents. The columns are reloaded even after a
// failure, because a recursive deletion may have removed a part by then. Columns to the right of a
// deleted folder are emptied, as their folder may be gone.
void PresetBrowser::deleteColumnEntry (int columnIndex, const juce::File& file)
{
    const auto failed = [this, &file]
    {
        showMessage ("Can't delete", file.getFullPathName() + " can't be deleted");
    };

    if (columnIndex == 1 && numColumns == 3)
    {
        if (! file.deleteRecursively())
            failed();

        categoryColumn->setNewRootDirectory (currentBankFolder);
        presetColumn->setNewRootDirectory (juce::File());
    }
    else if (columnIndex == 0 && numColumns > 1)
    {
        if (! file.deleteRecursively())
            failed();

        bankColumn->setNewRootDirectory (rootFolder);
        categoryColumn->setNewRootDirectory (juce::File());
        presetColumn->setNewRootDirectory (juce::File());
    }
    else if (columnIndex == 2)
    {
        if (! file.deleteFile())
            failed();

        presetColumn->setNewRootDirectory (getPresetColumnParent());
    }

    refreshPresetList();
}

// Turns the row into a file before renameColumnFile() does the work, so the row must still belong
// to the list as it is now. A column outside 0 to 2 gives an empty file.
void PresetBrowser::renameColumnEntry (int columnIndex, int rowIndex, const juce::String& newName)
{
    renameColumnFile (columnIndex, juce::isPositiveAndBelow (columnIndex, 3) ? getColumn (columnIndex).getModel().getFileForIndex (rowIndex)
                                                                             : juce::File(),
                      newName);
}

void PresetBrowser::renameColumnFile (int columnIndex, const juce::File& chosen, const juce::String& newName)
{
    // Checked before a path is built, because getSiblingFile() resolves separators and ".." and
    // could lead to another folder. An empty name passes here and is treated as no rename below.
    if (newName.isNotEmpty() && ! checkName (newName, columnIndex == 2 ? "preset" : "folder"))
        return;

    const auto moveFailed = [this] (const juce::File& from, const juce::File& to)
    {
        showMessage ("Can't rename", from.getFullPathName() + " can't be renamed to " + to.getFileName());
    };

    if (columnIndex == 1 && numColumns == 3)
    {
        currentCategoryFolder = chosen;

        if (newName.isEmpty() || ! currentCategoryFolder.isDirectory())
        {
            refreshPresetList();
            return;
        }

        const auto target = currentCategoryFolder.getSiblingFile (newName);

        // A folder that already has the name is left alone: nothing is merged or replaced.
        if (target.isDirectory())
            return;

        if (! currentCategoryFolder.moveFileTo (target))
        {
            moveFailed (currentCategoryFolder, target);
            return;
        }

        // Updated only after the move has succeeded, so on a failure the member still names the
        // folder that exists.
        currentCategoryFolder = target;
        categoryColumn->setNewRootDirectory (currentBankFolder);
        presetColumn->setNewRootDirectory (target);
        refreshPresetList();
    }
    else if (columnIndex == 0 && numColumns > 1)
    {
        // An empty file means that the selected bank is to be renamed.
        if (chosen != juce::File())
            currentBankFolder = chosen;

        if (newName.isEmpty() || ! currentBankFolder.isDirectory())
        {
            refreshPresetList();
            return;
        }

        const auto target = currentBankFolder.getSiblingFile (newName);

        if (target.isDirectory())
            return;

        if (! currentBankFolder.moveFileTo (target))
        {
            moveFailed (currentBankFolder, target);
            return;
        }

        currentBankFolder = target;
        // The bank's path has changed, so its column is read again, and the two others drop
        // folders that lay below the old path.
        bankColumn->setNewRootDirectory (rootFolder);
        categoryColumn->setNewRootDirectory (juce::File());
        presetColumn->setNewRootDirectory (juce::File());
        refreshPresetList();
    }
    else if (columnIndex == 2)
    {
        // The row that was chosen, not the loaded preset.
        const auto file = chosen;

        if (! file.existsAsFile() || newName.isEmpty())
            return;

        // The name comes without its extension: "Lead" becomes "Lead.preset" in the same folder.
        const auto target = file.getSiblingFile (newName + ".preset");

        // A preset of that name isn't overwritten here; the modal window asks first and this call
        // ends without moving anything.
        if (target.existsAsFile())
        {
            modalWindow->askToReplace (file, target);
            return;
        }

        auto& handler = getMainController()->getUserPresetHandler();
        const bool wasCurrent = handler.getCurrentFile() == file;

        if (! file.moveFileTo (target))
        {
            moveFailed (file, target);
            return;
        }

        // Otherwise the handler would keep a path that no longer exists, and refreshPresetList()
        // below wouldn't find the current preset.
        if (wasCurrent)
            handler.setCurrentFile (target);

        presetColumn->setNewRootDirectory (getPresetColumnParent());
        refreshPresetList();
        revealCurrentPreset();
    }
}

// Puts the source file in the target's place while the target keeps its own notes and tags.
// Returns true once the file has been moved, even if those couldn't be written back.
bool PresetBrowser::replacePreset (const juce::File& source, const juce::File& target)
{
    auto& handler = getMainController()->getUserPresetHandler();
    // Must be read before the move, after which the target's path holds the content of the source.
    const auto notes = PresetMetadata::readNotes (target);
    const auto tags = PresetMetadata::scanTags (target);
    const bool sourceWasCurrent = handler.getCurrentFile() == source;

    if (! source.moveFileTo (target))
    {
        showMessage ("Can't replace the preset", target.getFileName() + " can't be replaced; both files are kept, the new one as "
                                                     + source.getFullPathName());
        refreshPresetList();
        return false;
    }

    // Notes and tags are tried independently and their errors collected, so that one message can
    // name both.
    juce::StringArray problems;

    if (notes.isNotEmpty())
        if (auto r = PresetMetadata::writeNotes (target, notes); r.failed())
            problems.add (r.getErrorMessage());

    if (! tags.isEmpty())
        if (auto r = PresetMetadata::writeTags (target, tags); r.failed())
            problems.add (r.getErrorMessage());

    if (sourceWasCurrent)
        handler.setCurrentFile (target);

    if (! problems.isEmpty())
        showMessage ("Notes or tags were lost", problems.joinIntoString ("; "));

    refreshPresetList();
    return true;
}

//==============================================================================
void PresetBrowser::currentPresetChanged (const juce::File& preset)
{
    // The lists already match this preset, so marking its row is enough.
    if (preset == getCurrentPreset())
    {
        presetColumn->selectFile (getCurrentPreset(), juce::dontSendNotification);
        return;
    }

    // With three columns "A/B/x.preset" gives category B and bank A; with two, "A/x.preset" gives
    // bank A. With one column neither is used.
    const auto category = numColumns > 2 ? preset.getParentDirectory() : juce::File();
    const auto bank = numColumns == 2 ? preset.getParentDirectory() : category.getParentDirectory();

    // Notifies, unlike revealCurrentPreset(), so that the columns to the right follow the
    // selection. The bank goes first, because columnEntrySelected() resets the category when a
    // bank is chosen.
    if (numColumns > 1)
        bankColumn->selectFile (bank, juce::sendNotificationSync);

    if (numColumns > 2)
        categoryColumn->selectFile (category, juce::sendNotificationSync);

    // Brings the index up to date, which until now pointed to the previous preset.
    refreshPresetList();
    presetColumn->selectFile (preset, juce::dontSendNotification);
    saveButton->setEnabled (true);
    notesLabel->setText (PresetMetadata::readNotes (preset), juce::dontSendNotification);
}

void PresetBrowser::expansionListChanged (Expansion*)
{
    if (expansionColumn != nullptr)
    {
        expansionColumn->refreshLook();
        expansionColumn->getListBox().updateContent();
    }
}

void PresetBrowser::currentExpansionChanged (Expansion* e)
{
    // Treated like a click on that expansion's row. Without the column, or when no expansion is
    // current any more, the browser keeps the root it shows.
    if (expansionColumn != nullptr && e != nullptr)
        columnEntrySelected (-1, -1, e->getRootDirectory(), false);
}

} // namespace orva
