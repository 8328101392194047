/*
 * Builds the viewer's top bar, its vector icons and the search list that opens below the search
 * field. Button clicks go straight to the parent viewer, with its undo manager serving as the page
 * history. Opening the field's editor creates the list; typing restarts a short timer, whose
 * callback searches the current page for matches and the database for entries. Keys in the editor
 * move the list's selection, step through matches or open a page. Choosing an entry opens its page
 * and closes the list afterwards, by a message.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/dialogs/DocUpdaterDialog.h"
#include "interface/script_view/MarkdownPreview.h"

namespace orva
{

using Topbar = MarkdownPreview::Topbar;
using SearchResults = MarkdownPreview::Topbar::SearchResults;

namespace
{

// The arrow is drawn in a box of 100 by 100. The right-pointing one is its mirror image, with each
// x replaced by 100 - x: 60 becomes 40 and 25 becomes 75.
juce::Path arrow (bool pointsLeft)
{
    juce::Path p;
    p.startNewSubPath (pointsLeft ? 60.0f : 40.0f, 15.0f);
    p.lineTo (pointsLeft ? 25.0f : 75.0f, 50.0f);
    p.lineTo (pointsLeft ? 60.0f : 40.0f, 85.0f);
    p.lineTo (pointsLeft ? 70.0f : 30.0f, 75.0f);
    p.lineTo (pointsLeft ? 45.0f : 55.0f, 50.0f);
    p.lineTo (pointsLeft ? 70.0f : 30.0f, 25.0f);
    p.closeSubPath();
    return p;
}

// Shapes use a box of about 100 by 100 and are scaled when used, so only their proportions matter.
// An id that isn't known gives an empty path.
juce::Path makeIcon (const juce::String& id)
{
    juce::Path p;

    if (id == "back" || id == "forward")
        return arrow (id == "back");

    if (id == "search")
    {
        p.addEllipse (10.0f, 10.0f, 55.0f, 55.0f);
        p.addEllipse (20.0f, 20.0f, 35.0f, 35.0f);
        // With the even-odd rule the inner circle cuts a hole into the outer one, which makes a
        // ring.
        p.setUsingNonZeroWinding (false);
        juce::Path handle;
        handle.addRoundedRectangle (-6.0f, 0.0f, 12.0f, 40.0f, 4.0f);
        // The handle hangs down from the origin, so the turn by -45 degrees points it to the lower
        // right. Its far end, 40 units away, lands near (88, 88).
        handle.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (60.0f, 60.0f));
        p.addPath (handle);
    }
    else if (id == "home")
    {
        p.addTriangle (50.0f, 10.0f, 10.0f, 50.0f, 90.0f, 50.0f);
        p.addRectangle (22.0f, 50.0f, 56.0f, 40.0f);
    }
    else if (id == "drag")
    {
        p.addTriangle (50.0f, 5.0f, 38.0f, 20.0f, 62.0f, 20.0f);
        p.addTriangle (50.0f, 95.0f, 38.0f, 80.0f, 62.0f, 80.0f);
        p.addTriangle (5.0f, 50.0f, 20.0f, 38.0f, 20.0f, 62.0f);
        p.addTriangle (95.0f, 50.0f, 80.0f, 38.0f, 80.0f, 62.0f);
        p.addRectangle (45.0f, 20.0f, 10.0f, 60.0f);
        p.addRectangle (20.0f, 45.0f, 60.0f, 10.0f);
    }
    else if (id == "select")
    {
        p.startNewSubPath (25.0f, 10.0f);
        p.lineTo (75.0f, 55.0f);
        p.lineTo (52.0f, 58.0f);
        p.lineTo (65.0f, 85.0f);
        p.lineTo (55.0f, 90.0f);
        p.lineTo (42.0f, 63.0f);
        p.lineTo (25.0f, 78.0f);
        p.closeSubPath();
    }
    else if (id == "sun")
    {
        p.addEllipse (30.0f, 30.0f, 40.0f, 40.0f);

        for (int i = 0; i < 8; ++i)
        {
            juce::Path ray;
            ray.addRoundedRectangle (-4.0f, -48.0f, 8.0f, 14.0f, 3.0f);
            // Each ray is drawn above the origin, turned by a multiple of 45 degrees and then
            // moved to the centre. It covers the distances 34 to 48, which leaves a gap around the
            // disc of radius 20.
            ray.applyTransform (juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::pi / 4.0f).translated (50.0f, 50.0f));
            p.addPath (ray);
        }
    }
    else if (id == "night")
    {
        p.addEllipse (15.0f, 15.0f, 70.0f, 70.0f);
        p.addEllipse (35.0f, 5.0f, 60.0f, 60.0f);
        // The even-odd rule empties the overlap of the two discs and fills the parts that lie in
        // just one of them.
        p.setUsingNonZeroWinding (false);
    }
    else if (id == "book")
    {
        p.startNewSubPath (50.0f, 25.0f);
        p.quadraticTo (30.0f, 12.0f, 8.0f, 18.0f);
        p.lineTo (8.0f, 82.0f);
        p.quadraticTo (30.0f, 76.0f, 48.0f, 88.0f);
        p.closeSubPath();
        p.startNewSubPath (52.0f, 25.0f);
        p.quadraticTo (70.0f, 12.0f, 92.0f, 18.0f);
        p.lineTo (92.0f, 82.0f);
        p.quadraticTo (70.0f, 76.0f, 52.0f, 88.0f);
        p.closeSubPath();
    }
    else if (id == "rebuild")
    {
        juce::Path ring;
        // The arc runs from 0.3 to 5.5 radians, clockwise from the top, and so leaves a gap of
        // about 1.1 radians. The triangle placed at its end makes the arrow head.
        ring.addCentredArc (50.0f, 50.0f, 35.0f, 35.0f, 0.0f, 0.3f, 5.5f, true);
        juce::PathStrokeType (10.0f).createStrokedPath (p, ring);
        const auto end = ring.getCurrentPosition();
        p.addTriangle (end.x - 14.0f, end.y - 6.0f, end.x + 8.0f, end.y - 12.0f, end.x + 2.0f, end.y + 12.0f);
    }
    else if (id == "edit")
    {
        juce::Path pencil;
        pencil.startNewSubPath (-8.0f, -45.0f);
        pencil.lineTo (8.0f, -45.0f);
        pencil.lineTo (8.0f, 30.0f);
        pencil.lineTo (0.0f, 45.0f);
        pencil.lineTo (-8.0f, 30.0f);
        pencil.closeSubPath();
        pencil.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f).translated (50.0f, 50.0f));
        p.addPath (pencil);
    }
    else if (id == "lock")
    {
        p.addRoundedRectangle (20.0f, 45.0f, 60.0f, 45.0f, 6.0f);
        juce::Path shackle;
        shackle.addCentredArc (50.0f, 45.0f, 20.0f, 25.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                               juce::MathConstants<float>::halfPi, true);
        // JUCE allows the source and the target of a stroke to be the same path, so the outline
        // replaces the line here.
        juce::PathStrokeType (8.0f).createStrokedPath (shackle, shackle);
        p.addPath (shackle);
    }

    return p;
}

// Holds the shapes in JUCE's binary path format. The entries in icons are bare pointers into names
// and data, so those two must stay unchanged and live as long as icons does.
struct StoredIcons
{
    StoredIcons()
    {
        for (const auto* id : { "back", "forward", "search", "home", "drag", "select", "sun", "night", "book", "rebuild", "edit", "lock" })
        {
            juce::MemoryOutputStream out (*data.add (new juce::MemoryBlock()), false);
            makeIcon (id).writePathToStream (out);
            out.flush();
            names.add (id);
        }

        // The pointers are collected in a second pass, when every stream has ended and the blocks
        // have their final sizes.
        for (int i = 0; i < names.size(); ++i)
            icons.push_back ({ names[i].toRawUTF8(), data[i]->getData(), data[i]->getSize() });
    }

    juce::StringArray names;
    juce::OwnedArray<juce::MemoryBlock> data;
    std::vector<PathFactory::Icon> icons;
};

const StoredIcons& getIcons()
{
    // Built at the first call and kept until the program ends, so the pointers handed out stay
    // valid between calls.
    static const StoredIcons icons;
    return icons;
}

} // namespace

juce::Path Topbar::TopbarPaths::createPath (const juce::String& name)
{
    const auto& stored = getIcons();
    // The caller's name is sanitised before the comparison: the bar asks for "Search" while the
    // stored id is "search".
    const auto id = MarkdownLink::sanitizeLinkPath (name);
    juce::Path path;

    // The loop has no early exit, because each call also puts every icon's id on the id list. The
    // isEmpty() test keeps the first shape found.
    for (const auto& icon : stored.icons)
    {
        const juce::String iconId (icon.name);
        addToIdList (iconId);

        if (iconId == id && path.isEmpty())
            path.loadPathFromData (icon.data, icon.numBytes);
    }

    return path;
}

//==============================================================================
Topbar::Topbar (MarkdownPreview& p) : parent (p)
{
    // The TOC button shows the book; the edit button a pencil, and a lock while editing is off.
    tocButton.onShape = tocButton.offShape = paths.createPath ("book");
    tocButton.setShape (tocButton.onShape, false, true, true);

    searchPath = paths.createPath ("Search");
    // The holder keeps a pointer to this bar from here on; the destructor takes it back, so the
    // holder must still exist then.
    parent.getHolder().addDatabaseListener (this);

    selectButton.enableToggleMode();
    editButton.enableToggleMode();

    for (auto* c : std::initializer_list<juce::Component*> { &homeButton, &tocButton, &backButton, &forwardButton, &lightSchemeButton,
                                                              &searchBar, &selectButton, &editButton, &refreshButton })
        addAndMakeVisible (c);

    lightSchemeButton.setClickingTogglesState (true);

    searchBar.setFont (parent.internalComponent.getStyleData().getFont().withHeight (parent.internalComponent.getStyleData().fontSize));
    // One click opens the editor. The last false means that losing the focus keeps the typed text,
    // so it can arrive in labelTextChanged without Return being pressed.
    searchBar.setEditable (true, false, false);
    searchBar.setColour (juce::Label::backgroundColourId, juce::Colour (0x22000000));
    searchBar.setColour (juce::Label::textColourId, juce::Colours::white);
    searchBar.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    searchBar.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchBar.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    searchBar.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFF90FFB1));
    searchBar.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    searchBar.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF90FFB1));
    searchBar.addListener (this);

    // The listener reports later rebuilds, so the present state is taken over here by a direct
    // call.
    databaseWasRebuilt();
}

Topbar::~Topbar()
{
    // The bar can be destroyed while the field is still being edited. The pointer is null if that
    // editor has already gone.
    if (auto* e = listenedEditor.getComponent())
    {
        e->removeListener (this);
        e->removeKeyListener (this);
    }

    parent.getHolder().removeDatabaseListener (this);
}

void Topbar::showSearchResults()
{
    // An open list stays as it is, so repeated calls neither reset the search nor stack up lists.
    if (parent.currentSearchResults != nullptr)
        return;

    parent.currentSearchResults = std::make_unique<SearchResults> (*this);
    auto* r = parent.currentSearchResults.get();
    parent.addAndMakeVisible (r);
    r->setSize (searchBar.getWidth(), 24);
    // The list is a child of the viewer, not of the bar, so that it can reach down over the page.
    // Its position therefore has to be converted to the viewer's coordinates.
    r->setTopLeftPosition (parent.getLocalPoint (this, searchBar.getBounds().getBottomLeft()));

    // During editing the label still returns its old text, so the open editor is asked first.
    const auto text = searchBar.getCurrentTextEditor() != nullptr ? searchBar.getCurrentTextEditor()->getText() : searchBar.getText();
    r->setSearchText (text);
    // A direct call fills the list at once instead of after the delay; it also stops the timer
    // that setSearchText has just started.
    r->timerCallback();

    if (r->isShowing())
        r->grabKeyboardFocus();

    if (auto* e = searchBar.getCurrentTextEditor())
    {
        juce::Component::SafePointer<juce::TextEditor> editor (e);

        // The list has just taken the keyboard focus, so the editor gets it back in a later
        // message. By then the editor may have closed, which the safe pointer detects.
        juce::MessageManager::callAsync ([editor]
        {
            if (editor != nullptr && editor->isShowing())
                editor->grabKeyboardFocus();
        });
    }
}

void Topbar::buttonClicked (juce::Button* b)
{
    if (b == &refreshButton)
    {
        auto* dialog = new DocUpdaterDialog (parent.getHolder(), parent.editingEnabled);
        dialog->showOnDesktop (this);
    }
    else if (b == &editButton)
    {
        parent.enableEditing (editButton.getToggleState());
    }
    else if (b == &forwardButton)
    {
        // Page changes are recorded as undoable steps, so Forward is a redo and Back is an undo.
        parent.renderer.getUndoManager().redo();
    }
    else if (b == &backButton)
    {
        parent.renderer.getUndoManager().undo();
    }
    else if (b == &tocButton)
    {
        parent.toc.setVisible (! parent.toc.isVisible());
        // Hiding or showing the table of contents changes the room left for the page, so the
        // viewer lays itself out again.
        parent.resized();
    }
    else if (b == &lightSchemeButton)
    {
        // The button flips its own state before this call, so the value read is the new one.
        const auto day = lightSchemeButton.getToggleState();
        parent.setDayScheme (day);
        lightSchemeButton.setShape (day ? lightSchemeButton.onShape : lightSchemeButton.offShape, false, true, true);
    }
    else if (b == &selectButton)
    {
        parent.internalComponent.setSelectMode (selectButton.getToggleState());
    }
}

void Topbar::labelTextChanged (juce::Label* l)
{
    const auto text = l->getText();

    // Ordinary search words end here; only text that starts with a slash is treated as a page
    // path.
    if (! text.startsWith ("/"))
        return;

    // Return on a path has shown the page already: no second step in the history.
    const MarkdownLink link (parent.getHolder().getDatabaseRootDirectory(), text);

    if (link != parent.renderer.getCurrentLink())
        parent.renderer.gotoLink (link);
}

void Topbar::editorShown (juce::Label*, juce::TextEditor& editor)
{
    // The label makes a new editor for each edit, so the listeners are attached every time and
    // removed again in editorHidden.
    editor.addListener (this);
    editor.addKeyListener (this);
    editor.addMouseListener (this, true);
    listenedEditor = &editor;
    showSearchResults();
}

void Topbar::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    editor.removeListener (this);
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);

    if (listenedEditor.getComponent() == &editor)
        listenedEditor = nullptr;
}

void Topbar::textEditorTextChanged (juce::TextEditor& editor)
{
    // Without an open list there is nothing to update; typing alone does not open one.
    if (auto* r = parent.currentSearchResults.get())
        r->setSearchText (editor.getText());
}

void Topbar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    parent.closeSearchResults();
}

// As a key listener this sees keys before the editor does. Returning true keeps a key from the
// editor, and false lets it type or move the caret as usual.
bool Topbar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    // This is tested before the check for modifiers, which would otherwise turn the shortcut away.
    if (key == juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0))
    {
        showSearchResults();
        return true;
    }

    if (! plain)
        return false;

    auto* results = parent.currentSearchResults.get();

    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        if (results != nullptr)
            results->selectNextItem (key.getKeyCode() == juce::KeyPress::downKey);

        // The arrow keys are used up even without a list, so they don't move the caret.
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        auto* editor = searchBar.getCurrentTextEditor();
        const auto text = editor != nullptr ? editor->getText() : searchBar.getText();

        if (text.startsWith ("/"))
        {
            // The page is opened before the editor is hidden. Hiding keeps the text and can
            // trigger labelTextChanged with the same path, which then finds the page already
            // current and adds no history step. The field is emptied afterwards, without a
            // notification.
            parent.renderer.gotoLink (MarkdownLink (parent.rootDirectory, text));
            searchBar.hideEditor (false);
            searchBar.setText ({}, juce::dontSendNotification);
            parent.closeSearchResults();
        }
        else if (results != nullptr)
        {
            if (auto* selected = results->getSelectedItem())
                selected->gotoLink();
        }

        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        // Tab steps to the next match on the page, just as a click on the button does.
        if (results != nullptr)
            results->getNextButton().triggerClick();

        return true;
    }

    return false;
}

void Topbar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF444444));
    // The cast selects the overload with alpha from 0 to 255 rather than the one from 0 to 1; 0xb3
    // is 179, about 70 percent.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
    g.fillPath (searchPath);
}

void Topbar::resized()
{
    for (auto* b : { &tocButton, &lightSchemeButton, &selectButton })
        b->setColours (juce::Colours::white.withAlpha ((juce::uint8) 0xcc), juce::Colours::white, juce::Colours::white);

    homeButton.setVisible (false);

    const auto options = parent.getViewOptions();
    auto area = getLocalBounds();
    const auto h = getHeight();

    // A cell is a square as high as the bar, or narrower when less width is left. Taking one
    // shrinks area, so the order of the place calls below is the order on screen.
    const auto takeCell = [&] (bool fromRight)
    {
        const auto cellWidth = juce::jmin (area.getWidth(), h);
        return fromRight ? area.removeFromRight (cellWidth) : area.removeFromLeft (cellWidth);
    };

    const auto place = [&] (juce::Button& b, bool shown, bool fromRight = false)
    {
        // A hidden button takes no cell, and the following ones move up. In a bar 48 high, a shown
        // button is 24 by 24 with a margin of 12 on all sides.
        b.setVisible (shown);

        if (shown)
        {
            const auto cell = takeCell (fromRight);
            b.setBounds (cell.getX() + 12, cell.getY() + 12, juce::jmax (0, cell.getWidth() - 24), juce::jmax (0, cell.getHeight() - 24));
        }
    };

    place (tocButton, (options & Toc) != 0);
    place (refreshButton, (options & Edit) != 0);
    place (backButton, (options & Back) != 0);
    place (forwardButton, (options & Back) != 0);
    place (lightSchemeButton, (options & (Night | ShowTopbar)) != 0);
    place (selectButton, true);
    // The edit button takes its cell at the right end before the search field is laid out, because
    // the field fills whatever remains.
    place (editButton, (options & Edit) != 0, true);

    if ((options & Search) != 0)
    {
        const auto cell = takeCell (false);
        const auto iconArea = juce::Rectangle<int> (cell.getX() + 12, cell.getY() + 12, juce::jmax (0, cell.getWidth() - 24),
                                                    juce::jmax (0, cell.getHeight() - 24));
        // A fresh copy is needed: the transform below changes the path in place, and the other
        // branch empties it.
        searchPath = paths.createPath ("Search");

        if (! iconArea.isEmpty() && ! searchPath.isEmpty())
            searchPath.applyTransform (searchPath.getTransformToScaleToFit (iconArea.toFloat(), true));

        searchBar.setVisible (true);
        // The icon's cell is already gone from area, so the field starts 5 pixels after it and
        // ends 5 before the remaining edge: 400 pixels left give a field of 390.
        searchBar.setBounds (cell.getRight() + 5, 5, juce::jmax (0, area.getWidth() - 10), juce::jmax (0, h - 10));
    }
    else
    {
        searchBar.setVisible (false);
        // With an empty path, paint() draws no magnifier.
        searchPath.clear();
    }

    repaint();
}

//==============================================================================
SearchResults::SearchResults (Topbar& p) : parent (p)
{
    nextButton.addListener (this);
    prevButton.addListener (this);

    textSearchResults.setEditable (false);
    textSearchResults.setColour (juce::Label::backgroundColourId, juce::Colour (0xFFFF0000).withSaturation (0.3f));
    const auto& style = parent.parent.internalComponent.getStyleData();
    textSearchResults.setFont (style.getFont().withHeight (style.fontSize));

    addAndMakeVisible (nextButton);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (textSearchResults);
    addAndMakeVisible (viewport);
    // The false leaves ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    shadower.setOwner (this);
}

SearchResults::~SearchResults()
{
    stopTimer();
    // The viewport lets go of content first. Then the list of plain pointers is emptied before
    // exactMatches, which owns the items.
    viewport.setViewedComponent (nullptr, false);
    displayedItems.clear();
    exactMatches.clear();
}

void SearchResults::setSearchText (const juce::String& s)
{
    searchString = s;
    // Starting a running timer again resets its countdown, so the search runs after a pause in
    // typing and not at every key.
    startTimer (searchDelayMs);
    itemIndex = 0;
}

void SearchResults::timerCallback()
{
    auto& preview = parent.parent;
    auto& renderer = preview.renderer;
    juce::Array<juce::Rectangle<float>> matches;
    float y = 0.0f;

    // Matches are relative to their element, so y adds up the page position: the margin before an
    // element's matches, its height after them. With a margin of 10 and a height of 100 for the
    // first element and a margin of 20 for the second, the second one's matches move down by 130.
    for (int i = 0; i < renderer.getNumElements(); ++i)
    {
        auto* e = renderer.getElement (i);
        e->searchInContent (searchString);
        y += (float) e->getTopMargin();

        for (const auto& r : e->searchResults)
            matches.add (r.translated (0.0f, y));

        y += e->cachedHeight;
    }

    pageMatches = matches;
    updateLabel();
    preview.repaint();
    preview.internalComponent.repaint();

    // This must come before the height is worked out, because it sets the height of content.
    rebuildItems();

    const auto listHeight = juce::jmin (content.getHeight(), maxListHeight);
    setSize (getWidth(), (pageMatches.isEmpty() ? 0 : matchRowHeight) + listHeight);
    // setSize() calls resized() only when the size changes, but the match row may have to appear
    // or vanish at an equal size.
    resized();
    // The timer would repeat by itself; stopping it makes this one run per change of the text.
    stopTimer();
}

void SearchResults::updateLabel()
{
    // The index counts from 0 and the label from 1: index 2 of 7 matches reads 3/7.
    if (pageMatches.isEmpty())
        textSearchResults.setText ("No matches", juce::dontSendNotification);
    else
        textSearchResults.setText ("Search in current page:" + juce::String (currentIndex + 1) + "/" + juce::String (pageMatches.size()),
                                   juce::dontSendNotification);
}

// Replaces the list's entries with those that fit the search text and stacks them in content.
// Without a database the present entries stay.
void SearchResults::rebuildItems()
{
    if (parent.database == nullptr)
        return;

    const auto width = viewport.getMaximumVisibleWidth();
    content.setSize (width, content.getHeight());

    // The selection and the plain pointers go before the items they refer to are deleted.
    const auto clear = [this]
    {
        currentSelection = nullptr;
        displayedItems.clear();
        exactMatches.clear();
    };

    if (searchString.isEmpty())
    {
        clear();
        // An empty search leaves a blank strip of 20 pixels as the list.
        content.setSize (width, 20);
        return;
    }

    // This is a local list, so sorting it below doesn't change the order in the database.
    auto list = parent.database->getFlatList();
    const auto& style = parent.parent.internalComponent.getStyleData();

    if (searchString.startsWith ("/"))
    {
        clear();
        const MarkdownLink link (parent.parent.rootDirectory, searchString);

        for (const auto& item : list)
        {
            // A path must match an entry's link exactly, and the first hit ends the search, so
            // this mode shows at most one entry.
            if (item.url == link)
            {
                displayedItems.add (exactMatches.add (new ItemComponent (item, style)));
                break;
            }
        }
    }
    else
    {
        // Sorting comes before the limit, so that the entries cut off are those of least weight.
        // Entries of equal weight have no fixed order among themselves.
        std::sort (list.begin(), list.end(), [] (const MarkdownDataBase::Item& a, const MarkdownDataBase::Item& b)
                   { return a.getWeight() > b.getWeight(); });
        clear();

        for (const auto& item : list)
        {
            if (exactMatches.size() >= maxResults)
                break;

            if (item.fits (searchString))
                displayedItems.add (exactMatches.add (new ItemComponent (item, style)));
        }
    }

    int y = 0;
    const auto keywordFont = juce::Font (14.0f);

    for (auto* item : displayedItems)
    {
        content.addAndMakeVisible (item);
        // The keyword column is as wide as its text plus 20, measured in the 14-point font that
        // the item's paint() uses. A text width of 61.3 gives 82, and in a list 400 wide that
        // leaves 308 for the description.
        const auto keywordWidth = (int) std::ceil (keywordFont.getStringWidthFloat (item->item.keywords[0])) + 20;
        const auto h = item->height != 0 ? item->height : item->calculateHeight (juce::jmax (0, width - 10 - keywordWidth));
        item->setBounds (0, y, width, h);
        item->kBounds = { 0, 0, keywordWidth, h };

        // An item without height adds no gap either. Heights of 40, 0 and 30 give the positions 0,
        // 42 and 42 and a total of 74.
        if (h != 0)
            y += h + 2;
    }

    content.setSize (width, y);
}

void SearchResults::selectNextItem (bool next)
{
    // Without a selection, both directions start at the first entry. After that the index wraps:
    // among five entries, down from 4 gives 0 and up from 0 gives 4.
    if (currentSelection == nullptr)
        itemIndex = 0;
    else if (next)
        itemIndex = displayedItems.isEmpty() ? 0 : (itemIndex + 1) % displayedItems.size();
    else
        itemIndex = itemIndex - 1 < 0 ? juce::jmax (0, displayedItems.size() - 1) : itemIndex - 1;

    // For an empty list the index is 0, and JUCE's checked array access gives null, so nothing is
    // highlighted or scrolled.
    currentSelection = displayedItems[itemIndex];

    if (auto* selected = currentSelection.get())
    {
        for (auto* item : displayedItems)
        {
            item->hover = item == selected;
            item->repaint();
        }

        const auto visible = viewport.getViewArea();
        const auto bounds = selected->getBounds();

        if (! visible.contains (bounds.getTopLeft()))
        {
            // An entry below the view is aligned with its bottom edge, one above with its top. In
            // a view 200 high, an entry from 300 to 340 moves the view to 140.
            if (visible.getBottom() <= bounds.getY())
                viewport.setViewPosition (0, bounds.getBottom() - visible.getHeight());
            else
                viewport.setViewPosition (0, bounds.getY());
        }
    }
}

void SearchResults::buttonClicked (juce::Button* b)
{
    const auto num = pageMatches.size();

    // Both directions wrap: with three matches, next goes from 2 to 0 and previous from 0 to 2.
    if (b == &nextButton)
    {
        ++currentIndex;

        if (currentIndex >= num)
            currentIndex = 0;
    }
    else
    {
        if (currentIndex <= 0)
            currentIndex = num - 1;
        else
            --currentIndex;
    }

    // The panel shrinks to the match row, so that the list of entries doesn't cover the match
    // being shown.
    setSize (getWidth(), matchRowHeight);

    // Without matches the index may be 0 or -1; the range test then passes on an empty rectangle
    // instead of reading the array.
    const auto area = juce::isPositiveAndBelow (currentIndex, num) ? pageMatches[currentIndex] : juce::Rectangle<float>();
    parent.parent.internalComponent.scrollToSearchResult (area);
    updateLabel();
}

void SearchResults::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x19));
}

void SearchResults::resized()
{
    auto area = getLocalBounds();
    // The row with the buttons and the label exists only while the page has matches; otherwise the
    // list gets the whole area.
    const bool showRow = ! pageMatches.isEmpty();

    nextButton.setVisible (showRow);
    prevButton.setVisible (showRow);
    textSearchResults.setVisible (showRow);

    if (showRow)
    {
        auto row = area.removeFromTop (juce::jmin (area.getHeight(), matchRowHeight));
        // Cells are cut from the right, so next is outermost, previous stands beside it and the
        // label gets the rest.
        nextButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), matchRowHeight)).reduced (6));
        prevButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), matchRowHeight)).reduced (6));
        textSearchResults.setBounds (row);
    }

    viewport.setBounds (area);
}

//==============================================================================
SearchResults::ItemComponent::ItemComponent (const MarkdownDataBase::Item& i, const MarkdownStyleData&)
    : renderer (i.description), item (i)
{
    // Parsing is done once here, before rebuildItems asks for the height and paint() draws the
    // description.
    renderer.parse();
}

int SearchResults::ItemComponent::calculateHeight (int width)
{
    // The fraction is dropped to get whole pixels, and the result is kept for rebuildItems to
    // reuse.
    height = (int) renderer.getHeightForWidth ((float) width);
    return height;
}

void SearchResults::ItemComponent::paint (juce::Graphics& g)
{
    // A pressed item looks pressed even under the mouse, since down is tested before hover.
    const auto alpha = down ? 0.6f : hover ? 0.3f : 0.1f;
    // The factor just below 256 spreads 0 to 1 over 0 to 255 when the fraction is cut: 0.3 gives
    // 76, and 1.0 would give 255 without overflowing.
    g.fillAll (juce::Colour (0xFF808080).withAlpha ((juce::uint8) (int) (alpha * 255.996f)));
    g.setColour (item.colour);
    g.fillRect (0, 0, 3, getHeight());
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x19));
    g.fillRect (kBounds);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText (item.keywords[0], kBounds, juce::Justification::centred, true);

    // The width must equal the one rebuildItems passes to calculateHeight, the item's width less
    // the keyword column and 10, or the lines would break differently from what was measured.
    auto area = juce::Rectangle<float> ((float) kBounds.getWidth() + 5.0f, 0.0f, (float) juce::jmax (0, getWidth() - kBounds.getWidth() - 10),
                                        (float) juce::jmax (0, getHeight() - 10));
    renderer.draw (g, area);
}

void SearchResults::ItemComponent::mouseEnter (const juce::MouseEvent&)
{
    // selectNextItem sets the same flag, so the mouse and the arrow keys share one highlight.
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void SearchResults::ItemComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SearchResults::ItemComponent::mouseDown (const juce::MouseEvent& e)
{
    down = true;
    repaint();

    if (e.mods.isPopupMenu())
    {
        if (auto* preview = findParentComponentOfClass<MarkdownPreview>())
        {
            juce::PopupMenu m;
            preview->addEditingMenuItems (m);
            // The menu answers later, when this item may have been replaced by a new search. The
            // link is therefore copied, and the viewer is held weakly.
            const auto link = item.url;
            juce::WeakReference<MarkdownPreview> p (preview);

            preview->showMenu (m, [p, link] (int result)
            {
                if (auto* live = p.get())
                    live->performEditingMenuItem (result, link);
            });
        }
    }
}

void SearchResults::ItemComponent::mouseUp (const juce::MouseEvent& e)
{
    down = false;
    repaint();

    // Dragging scrolls the list, so letting go after a drag must not open the page; neither must
    // the click that opened the menu.
    if (! e.mouseWasDraggedSinceMouseDown() && ! e.mods.isPopupMenu())
        gotoLink();
}

void SearchResults::ItemComponent::gotoLink()
{
    // The viewer is found through the parents, so an item that isn't inside one does nothing.
    auto* preview = findParentComponentOfClass<MarkdownPreview>();

    if (preview == nullptr)
        return;

    preview->renderer.gotoLink (MarkdownLink (preview->rootDirectory, item.url.toString (MarkdownLink::Everything)));

    juce::WeakReference<MarkdownPreview> p (preview);

    // Closing the list also ends this item, so it waits for a message that runs after the current
    // mouse or key call has returned. The viewer itself may be gone by then, hence the weak
    // reference.
    juce::MessageManager::callAsync ([p]
    {
        if (auto* live = p.get())
        {
            live->closeSearchResults();
            live->topbar.searchBar.setText ({}, juce::dontSendNotification);
        }
    });
}

} // namespace orva
