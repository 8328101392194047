/*
 * Shows the project's tags as a row of buttons and keeps two sets of names behind them: the tags
 * of the loaded preset file and the tags chosen as filter. Because both sets are held by name,
 * rebuildTags() can delete the buttons and restore their marks from the sets. A click ends in
 * toggleTag(), which either writes the file or changes the filter, and then tells the listeners.
 * The edit button switches between these two modes and runs the timer that makes the tags blink.
 */
#include "interface/preset_browser/TagList.h"

#include "engine/presets/PresetMetadata.h"

namespace orva
{

void TagList::Tag::paint (juce::Graphics& g)
{
    list.getDrawingMethods().drawPresetBrowserTag (g, list.getBlinkPhase(), onPreset, selected, name, getLocalBounds());
}

TagList::TagList (MainController* mc, PresetBrowser* browser)
    : PresetBrowserChildComponentBase (browser),
      ControlledObject (mc)
{
    addAndMakeVisible (editButton);
    editButton.addListener (this);
    getMainController()->getUserPresetHandler().addListener (this);
    // The buttons must exist before currentPresetChanged() runs, since that call marks them for
    // the file already loaded.
    rebuildTags();
    currentPresetChanged (getMainController()->getUserPresetHandler().getCurrentFile());
}

TagList::~TagList()
{
    // Unregistering comes first, so no preset callback can reach the list while its tags are being
    // deleted.
    getMainController()->getUserPresetHandler().removeListener (this);
    stopTimer();
    tags.clear();
    listeners.clear();
}

void TagList::addListener (Listener* l)
{
    // Adding a listener twice has no effect, so one change never calls it twice.
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void TagList::removeListener (Listener* l)
{
    // Runs backwards so that a removal doesn't shift entries still to be looked at. Entries whose
    // listener has been deleted are dropped on the way.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l || listeners.getReference (i).get() == nullptr)
            listeners.remove (i);
}

TagList::Tag* TagList::getTagNamed (const juce::String& name) const
{
    for (auto* t : tags)
        if (t->name == name)
            return t;

    return nullptr;
}

void TagList::rebuildTags()
{
    // Deletes the Tag components, so a pointer from getTag() or getTagNamed() must not be kept
    // across this call.
    tags.clear();

    for (const auto& name : getMainController()->getUserPresetHandler().getTagDataBase().tagNames)
    {
        auto* t = tags.add (new Tag (*this, name));
        addAndMakeVisible (t);
        t->onPreset = currentFileTags.contains (name);
        t->selected = selectedTags.contains (name);
        t->repaint();
    }

    resized();
}

void TagList::currentPresetChanged (const juce::File& file)
{
    currentFile = file;
    editButton.setVisible (file.existsAsFile());
    currentFileTags = file.existsAsFile() ? PresetMetadata::scanTags (file) : juce::StringArray();

    for (auto* t : tags)
    {
        t->onPreset = currentFileTags.contains (t->name);
        t->repaint();
    }

    // The edit button may just have appeared or gone, which changes the width left for the tags.
    resized();
}

void TagList::toggleTag (Tag* t)
{
    auto& database = getMainController()->getUserPresetHandler().getTagDataBase();

    if (editMode)
    {
        if (! currentFile.existsAsFile())
            return;

        const bool added = ! currentFileTags.contains (t->name);

        if (added)
            currentFileTags.add (t->name);
        else
            currentFileTags.removeString (t->name);

        t->onPreset = added;
        t->repaint();

        if (auto r = PresetMetadata::writeTags (currentFile, currentFileTags); r.failed())
        {
            // What the file holds is what the tags show.
            currentFileTags = PresetMetadata::scanTags (currentFile);
            t->onPreset = currentFileTags.contains (t->name);
            getMainController()->getUserPresetHandler().writeToConsole (r.getErrorMessage());
        }

        database.rebuild();
        callListeners ([] (Listener& l) { l.tagDataChanged(); });
        return;
    }

    database.rebuildIfNeeded (false);

    t->selected = ! t->selected;
    t->repaint();

    if (selectedTags.contains (t->name))
        selectedTags.removeString (t->name);
    else
        selectedTags.add (t->name);

    // Listeners get a copy, so the names they are reading stay the same even if one of them
    // changes the selection during the call.
    const auto tagsNow = selectedTags;
    callListeners ([&tagsNow] (Listener& l) { l.selectedTagsChanged (tagsNow); });
}

void TagList::buttonClicked (juce::Button*)
{
    editMode = ! editButton.getToggleState();
    // The toggle state is set by hand and without notification, which would otherwise bring the
    // click back into this method.
    editButton.setToggleState (editMode, juce::dontSendNotification);

    if (editMode)
    {
        startTimer (500);
    }
    else
    {
        // Leaves the tags in the steady phase, whichever half of the blink the timer had reached.
        blinkPhase = false;
        stopTimer();

        for (auto* t : tags)
            t->repaint();
    }
}

void TagList::timerCallback()
{
    blinkPhase = ! blinkPhase;

    for (auto* t : tags)
        t->repaint();
}

void TagList::resized()
{
    auto remaining = getWidth();
    const auto h = getHeight();

    if (editButton.isVisible())
    {
        const auto w = juce::jmin (getWidth(), 80);
        remaining -= w;
        editButton.setBounds (juce::Rectangle<int> (getWidth() - w, 0, w, h).reduced (3));
    }

    const auto font = getDrawingMethods().font;
    int x = 0;

    for (auto* t : tags)
    {
        // Each tag takes its text width plus 20 pixels, of which 10 are margin. In a list 300 wide
        // with the edit button shown, 220 remain; a 40-pixel name takes 60, is drawn 50 wide at x
        // = 5, and leaves 160. Once the space is used up, further tags get width 0.
        const auto f = juce::jmin (remaining, (int) font.getStringWidthFloat (t->name) + 20);
        t->setBounds (x + 5, 5, juce::jmax (0, f - 10), juce::jmax (0, h - 10));
        x += f;
        remaining -= f;
    }
}

//==============================================================================
PresetBrowserSearchBar::PresetBrowserSearchBar (PresetBrowser* browser)
    : PresetBrowserChildComponentBase (browser),
      inputLabel (browser)
{
    addAndMakeVisible (inputLabel);
    // One click or a double click starts editing, and losing the focus keeps the typed text.
    inputLabel.setEditable (true, true, false);
    inputLabel.setEditColours();
}

void PresetBrowserSearchBar::paint (juce::Graphics& g)
{
    getDrawingMethods().drawPresetBrowserSearchBar (g, getLocalBounds());
}

} // namespace orva
