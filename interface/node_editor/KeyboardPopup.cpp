/*
 * Offers nodes to insert in a searchable list and turns the chosen entry into a node of the target
 * container. Typing and tag clicks run through applySearchText(), which filters the list and
 * rebuilds its rows; the arrow keys run through moveSelection(), which leaves the filter alone. A
 * row click, Return and Escape all end in insertEntryAndClose(), which posts a job instead of
 * acting at once. That job holds only copies and weak references, since it outlives the popup. The
 * token picks its work: a snippet is pasted, another text names a detached node or a factory path,
 * and an empty one just closes.
 */
#include "interface/node_editor/KeyboardPopup.h"

#include <utility>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/node_editor/ContainerComponent.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{

namespace
{

constexpr juce::uint32 accentColour = 0xff90ffb1;

// A snippet's text longer than this can't be one the editor wrote within the limits.
constexpr int maxSnippetTextLength = 4 * 1024 * 1024;

juce::Font boldFont() { return orva::GlobalOrvaLookAndFeel::getBoldFont (14.0f); }

using ScrollableParent = DspNetworkGraph::ScrollableParent;

// Runs from posted jobs, by which time the window may be gone, hence the safe pointer. Showing a
// null component takes the popup away.
void closePopup (juce::Component::SafePointer<ScrollableParent> window)
{
    if (window != nullptr)
        window->showPopup (nullptr, {});
}

void selectOnly (DspNetwork& network, NodeBase* node)
{
    network.deselectAll();
    network.selectNode (node);
}

// Runs as a posted job, so the container is looked up again and may be null by now.
void createAndInsert (juce::Component::SafePointer<ScrollableParent> window, const juce::String& token,
                      juce::WeakReference<NodeBase> container, int index)
{
    auto* target = container.get();
    auto* network = target != nullptr ? target->getRootNetwork() : nullptr;

    if (token.isNotEmpty() && network != nullptr && target->asContainer() != nullptr)
    {
        // Existing nodes come first: the token of a detached node is its id, and only a token that
        // is no node's id is handed to create() as a factory path.
        auto* node = network->findNodeById (token);

        if (node == nullptr)
            node = dynamic_cast<NodeBase*> (network->create (token, {}).getObject());

        // The container can be found by its own id too; inserting it into itself would make a
        // cycle.
        if (node != nullptr && node != target)
        {
            node->setParent (juce::var (target), index);
            selectOnly (*network, node);
        }
    }

    // Reached on every path, so the popup also closes for an empty token, a container that has
    // gone or a creation that failed.
    closePopup (window);
}

// Visits the deepest trees first and leaves out the given tree itself. For a root holding A, which
// holds B, the calls are f (B), then f (A). A tree without a Nodes child ends the recursion.
template <class F>
void forEachNodeTreeBelow (const juce::ValueTree& tree, F&& f)
{
    for (auto child : tree.getChildWithName (PropertyIds::Nodes))
    {
        forEachNodeTreeBelow (child, f);
        f (child);
    }
}

// Closes the popup first, so that each early return below leaves it closed. The clipboard is read
// again here; the entry's token only decided that this job was posted.
void pasteAndInsert (juce::Component::SafePointer<ScrollableParent> window, juce::WeakReference<NodeBase> container, int index)
{
    closePopup (window);

    auto* target = container.get();
    auto* network = target != nullptr ? target->getRootNetwork() : nullptr;

    if (network == nullptr || target->asContainer() == nullptr)
        return;

    const auto tree = KeyboardPopup::decodeSnippet (juce::SystemClipboard::getTextFromClipboard());

    if (! tree.isValid())
        return;

    // Fresh ids: the copied node may still be in this very network.
    auto copy = network->copyTreeWithFreshIds (tree);

    // The container's polyphony decides how the node is made, whatever network the snippet was
    // copied from.
    if (auto* node = network->createNodeFromTree (target->asContainer()->isInPolyphonicNetwork(), copy, true))
    {
        node->setParent (juce::var (target), index);
        selectOnly (*network, node);
        return;
    }

    // No node for the root: the children made before it go again.
    forEachNodeTreeBelow (copy, [network] (const juce::ValueTree& t)
    {
        if (auto* made = network->findNodeForTree (t); made != nullptr && ! network->isNodeAttached (made))
            network->removeUnusedNode (made->getId());
    });
}

} // namespace

//==============================================================================
orva::ParseLimits KeyboardPopup::getSnippetLimits()
{
    // Listing and pasting share these bounds, because both decode through decodeSnippet(). 2 MiB
    // in base64 come to about 2.8 million characters, which fits the text limit of 4194304.
    orva::ParseLimits limits;
    limits.maxBytes = 2 * 1024 * 1024;
    limits.maxDepth = 64;
    limits.maxTrees = 20000;
    return limits;
}

// Gives an invalid tree for anything but a node with a factory path. Callers may read a property
// from the result without a check, as an invalid tree answers with an empty value.
juce::ValueTree KeyboardPopup::decodeSnippet (const juce::String& clipboardText)
{
    // Tested before decoding, so that ordinary clipboard text and oversized snippets cost no
    // parsing.
    if (! clipboardText.startsWith (snippetPrefix) || clipboardText.length() > maxSnippetTextLength)
        return {};

    auto tree = orva::compressedBase64ToValueTree (clipboardText.fromFirstOccurrenceOf (snippetPrefix, false, false),
                                                   getSnippetLimits());

    // A failed decode ends here as well: an invalid tree has an empty type, which differs from
    // Node.
    if (tree.getType() != PropertyIds::Node || tree[PropertyIds::FactoryPath].toString().isEmpty())
        return {};

    return tree;
}

//==============================================================================
juce::Path KeyboardPopup::Factory::createPath (const juce::String& requested)
{
    const auto id = normaliseName (requested);
    addToIdList ("help");

    if (id != "help")
        return {};

    // A ring with a question mark in it.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 100.0f, 100.0f);
    // With the even-odd rule the inner circle cuts a hole into the outer one: diameters 100 and 80
    // leave a ring 10 thick.
    p.setUsingNonZeroWinding (false);
    p.addEllipse (10.0f, 10.0f, 80.0f, 80.0f);

    juce::Path mark;
    mark.startNewSubPath (35.0f, 38.0f);
    mark.cubicTo (35.0f, 22.0f, 65.0f, 22.0f, 65.0f, 38.0f);
    mark.cubicTo (65.0f, 50.0f, 50.0f, 50.0f, 50.0f, 62.0f);
    // The source and the destination may be the same path, so the curve is replaced by its
    // outline.
    juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (mark, mark);
    p.addPath (mark);
    // The dot must stay clear of the mark, because overlapping shapes would cancel out under the
    // even-odd rule. The stroke ends at 62 + 4.5 = 66.5, the dot starts at 70.
    p.addEllipse (44.0f, 70.0f, 12.0f, 12.0f);
    return p;
}

//==============================================================================
KeyboardPopup::Help::Help() : renderer ({}) {}

void KeyboardPopup::Help::setText (const juce::String& newText)
{
    text = newText;
    renderer.setNewText (text);
    repaint();
}

float KeyboardPopup::Help::getHeightForWidth (float width)
{
    return renderer.getHeightForWidth (juce::jmax (0.0f, width));
}

void KeyboardPopup::Help::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x4c262626));
    // This margin of 10 on each side is the 20 that KeyboardPopup::resized() takes off the width
    // and adds to the height.
    auto area = getLocalBounds().toFloat().reduced (10.0f);

    if (! area.isEmpty())
        renderer.draw (g, area);
}

//==============================================================================
KeyboardPopup::PopupList::Item::Item (const PopupEntry& e, bool isSelected)
    : selected (isSelected),
      entry (e),
      deleteButton ("delete", this, iconFactory)
{
    // Indexed by the entry's kind, so the order has to follow the kinds in PopupEntry. The help
    // texts in toggleHelpPanel() depend on the same order.
    static const char* iconNames[] = { "clipboard", "oldnode", "newnode" };
    icon = iconFactory.createPath (juce::isPositiveAndBelow (entry.kind, 3) ? iconNames[entry.kind] : "");

    addChildComponent (deleteButton);
    // Only a detached node can be removed from the network; the other kinds stand for no node yet.
    deleteButton.setVisible (entry.kind == PopupEntry::existingNode);
}

void KeyboardPopup::PopupList::Item::mouseDown (const juce::MouseEvent&)
{
    if (auto* list = findParentComponentOfClass<PopupList>())
    {
        // Moves the highlight through the rows' flags alone. A rebuild would delete this row in
        // the middle of its own mouse callback.
        for (auto* r : list->rows)
        {
            r->selected = r == this;
            r->repaint();
        }
    }
}

void KeyboardPopup::PopupList::Item::mouseUp (const juce::MouseEvent& e)
{
    // Dragging scrolls the list, so letting go after a drag is no choice.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    if (auto* popup = findParentComponentOfClass<KeyboardPopup>())
        popup->insertEntryAndClose (entry.token);
}

void KeyboardPopup::PopupList::Item::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (w, h);

    if (selected)
    {
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 51));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 25));
        g.drawRect (getLocalBounds(), 1);
    }

    const juce::Rectangle<float> iconArea (6.0f, 6.0f, (float) juce::jmax (0, m - 12), (float) juce::jmax (0, h - 12));

    // Scales the member itself. Fitting an icon that already fits changes nothing, so repeated
    // paints are harmless and a new row size is followed.
    if (! icon.isEmpty() && ! iconArea.isEmpty())
        icon.applyTransform (icon.getTransformToScaleToFit (iconArea, true));

    // The icon takes a square of side m, then comes a gap of up to 10. In a row of 200 by 32 the
    // text starts at 45 and is 152 wide.
    const int d = juce::jmin (w - m, 10);
    g.setFont (boldFont());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 204));
    g.drawText (entry.label, juce::Rectangle<int> (m + d + 3, 3, w - m - d - 6, h - 6), juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 76));
    g.fillPath (icon);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 25));
    g.fillRect (0, h - 1, w, 1);
}

void KeyboardPopup::PopupList::Item::resized()
{
    const int m = juce::jmin (getWidth(), getHeight());
    deleteButton.setBounds (getWidth() - m + 3, 3, juce::jmax (0, m - 6), juce::jmax (0, getHeight() - 6));
}

void KeyboardPopup::PopupList::Item::buttonClicked (juce::Button*)
{
    auto* list = findParentComponentOfClass<PopupList>();

    if (list == nullptr)
        return;

    // The button shows on detached nodes only, and for these the token is the node's id.
    if (auto* n = list->network.get())
        n->removeUnusedNode (entry.token);

    // The rebuild deletes this row: after the click.
    juce::Component::SafePointer<PopupList> safeList (list);
    juce::MessageManager::callAsync ([safeList]
    {
        if (safeList != nullptr)
            safeList->collectEntries();
    });
}

//==============================================================================
KeyboardPopup::PopupList::PopupList (DspNetwork* n) : network (n)
{
    collectEntries();
}

void KeyboardPopup::PopupList::collectEntries()
{
    // The order here is the order of the rows: a snippet comes first and is thus the default
    // choice, then the detached nodes, then the factory paths.
    entries.clear();

    const auto clip = juce::SystemClipboard::getTextFromClipboard();

    // The whole clipboard text becomes the token; its prefix is what later makes
    // insertEntryAndClose() choose pasting.
    if (clip.startsWith (snippetPrefix))
        entries.add ({ PopupEntry::clipboard, clip, decodeSnippet (clip)[PropertyIds::ID].toString() });

    if (auto* n = network.get())
    {
        for (const auto& id : n->getDetachedNodeIds())
            entries.add ({ PopupEntry::existingNode, id, id });

        for (const auto& path : n->getAllFactoryPaths())
            entries.add ({ PopupEntry::factoryPath, path, path });
    }

    // Passing the current width keeps the list from getting narrower when entries vanish.
    rebuildRows (getWidth());
}

void KeyboardPopup::PopupList::rebuildRows (int minimumWidth)
{
    rows.clear();
    rowWidth = minimumWidth;
    const auto font = orva::GlobalOrvaLookAndFeel::getCodeFont (14.0f);

    for (const auto& e : entries)
    {
        if (filterText.isNotEmpty() && ! e.label.contains (filterText))
            continue;

        // The number of rows so far is the index this entry is about to get. A match changes
        // selectedRow after earlier rows have been made, which is why applySearchText() rebuilds
        // twice.
        if (selectExactMatch && e.label == filterText)
            selectedRow = rows.size();

        auto* row = rows.add (new Item (e, rows.size() == selectedRow));
        addAndMakeVisible (row);
        rowWidth = juce::jmax (rowWidth, (int) std::ceil (font.getStringWidthFloat (e.label)) + 20);
    }

    setSize (rowWidth, rowHeight * rows.size());
    // Needed even after setSize(), which doesn't lay out when the size is unchanged; the new rows
    // would then have no bounds.
    resized();
}

void KeyboardPopup::PopupList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 51));
}

void KeyboardPopup::PopupList::resized()
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, getWidth(), rowHeight);
}

//==============================================================================
KeyboardPopup::TagList::Tag::Tag (const juce::String& name)
{
    setName (name);
    setRepaintsOnMouseActivity (true);
    // With the top offset of 2 set in TagList::resized(), a height of 28 leaves 2 free at the
    // bottom of the bar, which is 32 high.
    setSize ((int) std::ceil (boldFont().getStringWidthFloat (name)) + 15, 28);
}

void KeyboardPopup::TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    if (auto* list = findParentComponentOfClass<TagList>())
        list->toggleTag (getName());
}

void KeyboardPopup::TagList::Tag::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> area (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, getHeight() - 4));
    const juce::Colour accent (accentColour);

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (alpha), 0.0f, area.getY(), accent.withAlpha (alpha * 0.8f),
                                             0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, 3.0f);

    // Hovering gives 0.1, and pressing with the mouse over the tag 0.3.
    float highlight = isMouseOver() ? 0.1f : 0.0f;

    if (isMouseButtonDown())
        highlight += 0.2f;

    g.setColour (juce::Colours::white.withAlpha (highlight));
    g.fillRoundedRectangle (area, 3.0f);

    g.setColour (juce::Colours::black);
    g.setFont (boldFont());
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
}

KeyboardPopup::TagList::TagList (DspNetwork* network)
{
    if (network != nullptr)
    {
        for (const auto& id : network->getFactoryIds())
        {
            auto* t = tags.add (new Tag (id));
            addAndMakeVisible (t);
            totalWidth += t->getWidth();
        }
    }

    // The sum of the tag widths also determines how wide the popup is.
    setSize (totalWidth, 32);
}

void KeyboardPopup::TagList::toggleTag (const juce::String& tag)
{
    // Clicking the active tag again clears it, and the empty search text then lets every entry
    // through. At most one tag is active.
    activeTag = tag == activeTag ? juce::String() : tag;

    if (auto* popup = findParentComponentOfClass<KeyboardPopup>())
        popup->applySearchText (activeTag);

    for (auto* t : tags)
    {
        // Without an active tag all are at half strength; otherwise the active one stands out and
        // the rest fade.
        t->alpha = activeTag.isEmpty() ? 0.5f : (t->getName() == activeTag ? 1.0f : 0.2f);
        t->repaint();
    }
}

void KeyboardPopup::TagList::resized()
{
    int x = 0;

    for (auto* t : tags)
    {
        t->setTopLeftPosition (x, 2);
        x += t->getWidth();
    }
}

//==============================================================================
KeyboardPopup::KeyboardPopup (NodeBase* container, int index)
    : insertIndex (index),
      targetNode (container),
      network (container != nullptr ? container->getRootNetwork() : nullptr),
      tagBar (network),
      entryList (network),
      helpToggle ("help", this, iconFactory)
{
    helpToggle.enableToggleMode();
    addAndMakeVisible (helpToggle);
    setName ("Create Node");

    addAndMakeVisible (tagBar);
    addAndMakeVisible (searchField);

    searchField.setFont (orva::GlobalOrvaLookAndFeel::getCodeFont (14.0f));
    searchField.applyFontToAllText (orva::GlobalOrvaLookAndFeel::getCodeFont (14.0f));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 153));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accentColour));
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::black.withAlpha (0.8f));
    searchField.setColour (juce::TextEditor::highlightColourId, juce::Colour (accentColour).withAlpha (0.5f));
    searchField.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    searchField.setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
    searchField.setSelectAllWhenFocused (true);
    searchField.addListener (this);

    addAndMakeVisible (entryViewport);
    addChildComponent (helpView);
    // The viewport only borrows the list, which is a member of the popup; false keeps it from
    // deleting it.
    entryViewport.setViewedComponent (&entryList, false);
    entryViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    helpView.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);

    setSize (tagBar.getWidth(), 264);
    // Key listeners are asked before the text editor itself, so the arrow keys and Return reach
    // keyPressed() while the field has the focus.
    searchField.addKeyListener (this);
    entryList.rebuildRows (getListMinimumWidth());
}

KeyboardPopup::~KeyboardPopup()
{
    // Everything that points to this popup or its members is let go before the members are
    // destroyed, so their order of destruction doesn't matter.
    searchField.removeKeyListener (this);
    searchField.removeListener (this);
    helpView.setViewedComponent (nullptr, false);
    entryViewport.setViewedComponent (nullptr, false);
}

int KeyboardPopup::getListMinimumWidth() const
{
    // Beside an open help panel the list is only as wide as its labels need; alone it fills the
    // popup up to the scroll bar.
    return helpPanel != nullptr ? 0 : tagBar.getWidth() - entryViewport.getScrollBarThickness();
}

void KeyboardPopup::applySearchText (const juce::String& text)
{
    // No notification, as textEditorTextChanged() would call this method again.
    searchField.setText (text, juce::dontSendNotification);
    entryList.filterText = searchField.getText().toLowerCase();
    entryList.selectedRow = 0;
    entryList.selectExactMatch = true;
    // The first pass may highlight row 0 before it meets an exact match at, say, row 3. The second
    // starts with selectedRow at 3 and marks only that row; its smaller minimum also lets the list
    // get narrower again.
    entryList.rebuildRows (entryList.getWidth());
    entryList.rebuildRows (getListMinimumWidth());

    const int top = tagBar.getBottom();

    // The tag bar normally ends at 64. A list 200 high then gives a popup of 64 + 210 = 274, and
    // one 500 high is capped at 64 + 300 = 364.
    if (helpPanel != nullptr)
        setSize (tagBar.getWidth(), top + 400);
    else
        setSize (tagBar.getWidth(), top + juce::jmin (entryList.getHeight() + 10, 300));

    // Lays out the fresh rows even when the popup kept its size and setSize() did nothing.
    resized();
}

void KeyboardPopup::insertEntryAndClose (const juce::String& token)
{
    // One insertion per popup: a second Return before the job ran does nothing.
    if (std::exchange (insertionPosted, true))
        return;

    // The window is found while the popup is still inside it, and all the job needs is copied to
    // locals, so that the lambdas don't capture this.
    juce::Component::SafePointer<ScrollableParent> window (findParentComponentOfClass<ScrollableParent>());
    auto container = targetNode;
    const int index = insertIndex;

    // After the current event: closing deletes this popup.
    if (token.startsWith (snippetPrefix))
        juce::MessageManager::callAsync ([window, container, index] { pasteAndInsert (window, container, index); });
    else
        juce::MessageManager::callAsync ([window, token, container, index] { createAndInsert (window, token, container, index); });
}

void KeyboardPopup::scrollRowIntoView (int y)
{
    const auto v = entryViewport.getViewArea();

    if (y >= v.getY() && v.getBottom() >= y + rowHeight)
        return;

    // Scrolls just far enough to show the whole row. Were rows 24 high and the view at 0 to 100, a
    // row at 96 would move the view to 96 + 24 + 0 - 100 = 20, with the row at its lower edge.
    if (v.getBottom() < y + rowHeight)
        entryViewport.setViewPosition (0, y + rowHeight + v.getY() - v.getBottom());
    else
        entryViewport.setViewPosition (0, y);
}

void KeyboardPopup::toggleHelpPanel()
{
    const int top = tagBar.getBottom();

    if (helpPanel != nullptr)
    {
        // The view lets go of the panel before it is deleted, and the panel is gone before
        // setSize(), so that resized() already lays out without help.
        helpView.setViewedComponent (nullptr, false);
        helpPanel.reset();
        setSize (tagBar.totalWidth, top + entryViewport.getHeight());
        helpView.setVisible (false);
    }
    else
    {
        helpPanel = std::make_unique<Help>();

        // An index outside the array gives null, so with an empty list the panel opens without
        // text.
        if (auto* row = entryList.rows[entryList.selectedRow])
        {
            static const char* kinds[] = { "The node tree on the clipboard, inserted with new ids.",
                                           "A node of this network that is in no container.",
                                           "A new node of the factory `" };
            const auto& e = row->entry;
            auto text = "### " + e.label + "\n\n" + (juce::isPositiveAndBelow (e.kind, 3) ? kinds[e.kind] : "");

            // The factory is the part before the first dot: for a label "math.add" the text ends
            // in "math".
            if (e.kind == PopupEntry::factoryPath)
                text << e.label.upToFirstOccurrenceOf (".", false, false) << "`.";

            helpPanel->setText (text);
        }

        helpView.setViewedComponent (helpPanel.get(), false);
        helpView.setVisible (true);
        setSize (tagBar.totalWidth + 100, top + 400);
    }

    helpToggle.setToggleStateAndShape (helpPanel != nullptr);
    // The layout depends on whether the panel exists, not on the size alone, so it runs even if
    // setSize() changed nothing.
    resized();
}

void KeyboardPopup::paint (juce::Graphics& g)
{
    // A magnifier, handle up: the icon turned by half a turn.
    juce::Path p;
    p.addEllipse (0.0f, 40.0f, 60.0f, 60.0f);
    p.setUsingNonZeroWinding (false);
    p.addEllipse (9.0f, 49.0f, 42.0f, 42.0f);
    juce::Path handle;
    handle.addLineSegment ({ 48.0f, 52.0f, 95.0f, 5.0f }, 12.0f);
    p.addPath (handle);
    // Turning about the origin moves the shape to negative coordinates; the fit that follows
    // brings it back, into the space resized() leaves to the left of the search field.
    p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    p.applyTransform (p.getTransformToScaleToFit ({ 8.0f, 8.0f, 16.0f, 16.0f }, true));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 127));
    g.fillPath (p);
}

void KeyboardPopup::resized()
{
    const int w = getWidth(), h = getHeight();
    // For a popup 400 wide the bar spans 3 to 397 and is 26 high. The help button gets 373 to 395,
    // the icon's space 3 to 29, and the search field the 342 in between.
    auto bar = juce::Rectangle<int> (0, 0, w, juce::jmin (h, 32)).reduced (3);
    bar.setSize (juce::jmax (0, bar.getWidth()), juce::jmax (0, bar.getHeight()));

    const int side = juce::jmin (bar.getHeight(), bar.getWidth());
    helpToggle.setBounds (bar.removeFromRight (side).reduced (2));
    bar.removeFromLeft (juce::jmin (bar.getHeight(), bar.getWidth()));
    searchField.setBounds (bar);

    const int t = juce::jmin (h, 32);
    tagBar.setBounds (0, t, w, juce::jmin (h - t, 32));

    // Has to follow the tag bar's bounds, from which the minimum width is taken, and precede the
    // viewport's, which depend on the list's width while help is open.
    entryList.rebuildRows (getListMinimumWidth());

    const auto below = juce::Rectangle<int> (0, tagBar.getBottom(), w, juce::jmax (0, h - tagBar.getBottom()));

    if (helpPanel != nullptr)
    {
        auto rest = below;
        entryViewport.setBounds (rest.removeFromLeft (juce::jmin (w, entryList.getWidth() + entryViewport.getScrollBarThickness())));
        helpView.setBounds (rest);
        const int helpWidth = juce::jmax (0, helpView.getWidth() - helpView.getScrollBarThickness());
        // The text is measured without its margins of 10 on each side. For a width of 200 it is
        // laid out at 180, and a text 300 high makes the panel 320 high.
        helpPanel->setSize (helpWidth, (int) helpPanel->getHeightForWidth ((float) helpWidth - 20.0f) + 20);
    }
    else
    {
        helpView.setVisible (false);
        entryViewport.setBounds (below);
    }
}

void KeyboardPopup::textEditorTextChanged (juce::TextEditor&)
{
    applySearchText (searchField.getText());
}

void KeyboardPopup::moveSelection (int delta)
{
    // The moved selection stays, even when a row's label is the search term.
    entryList.selectExactMatch = false;
    const int numRows = entryList.rows.size();
    // Stops at both ends instead of wrapping: with 5 rows, Down on row 4 stays at 4. An empty list
    // keeps 0.
    entryList.selectedRow = numRows == 0 ? 0 : juce::jlimit (0, numRows - 1, entryList.selectedRow + delta);
    entryList.rebuildRows (entryList.getWidth());
    scrollRowIntoView (entryList.selectedRow * rowHeight);

    auto* row = entryList.rows[entryList.selectedRow];
    // Shows the row's label without a notification, so the filter and the rows stay as they were
    // and the next arrow key moves on in the same list.
    searchField.setText (row != nullptr ? row->entry.label : juce::String(), juce::dontSendNotification);
}

bool KeyboardPopup::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    // Combinations with these keys are left to the search field, for example selecting text with
    // Shift and an arrow key.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::F1Key))
    {
        toggleHelpPanel();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // An empty token inserts nothing and only closes the popup. The key counts as unhandled
        // and is passed on.
        insertEntryAndClose ({});
        return false;
    }

    if (key.isKeyCode (juce::KeyPress::upKey))
    {
        moveSelection (-1);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::downKey))
    {
        moveSelection (1);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        // Without a matching row this is null; the empty token then closes the popup without an
        // insertion.
        auto* row = entryList.rows[entryList.selectedRow];
        insertEntryAndClose (row != nullptr ? row->entry.token : juce::String());
        return true;
    }

    // Everything else goes on to the search field, which is how typed letters get there.
    return false;
}

void KeyboardPopup::buttonClicked (juce::Button* b)
{
    if (b == &helpToggle)
        toggleHelpPanel();
}

//==============================================================================
bool openCreationPopup (DspNetworkGraph& graph)
{
    auto* window = graph.findParentComponentOfClass<DspNetworkGraph::ScrollableParent>();
    auto* network = graph.getNetwork();

    if (window == nullptr || network == nullptr)
        return false;

    NodeBase* target = nullptr;
    // -1 stands for no index yet; the loop at the end then takes the position under the pointer.
    int index = -1;

    const auto& selection = network->getSelection();

    if (auto* s = selection.isEmpty() ? nullptr : selection.getLast().get())
    {
        // A selected container that has a parent receives the node itself. Any other selection
        // gets it as the next sibling: for a node at index 2 the new index is 3.
        if (s->asContainer() != nullptr && s->getParentNode() != nullptr)
            target = s;
        else
        {
            target = s->getParentNode();
            index = s->getIndexInParent() + 1;
        }
    }

    juce::Array<ContainerComponent*> containers;
    collectShowingChildren (containers, &graph);

    // The pointer over a container's marked position wins over the selection.
    if (graph.isMouseOver (true))
    {
        for (auto* c : containers)
        {
            if (c->getHoverPosition() != -1)
            {
                // Without a target, the loop below takes the first container that has a marked
                // position.
                target = nullptr;
                index = -1;
                break;
            }
        }
    }

    for (auto* c : containers)
    {
        auto* n = c->getNode();
        const int d = c->getHoverPosition();

        if (n == nullptr || ! (n == target || (target == nullptr && d != -1)))
            continue;

        // May stay -1 when the target comes from the selection and the pointer marks nothing in
        // it.
        if (index == -1)
            index = d;

        const auto marker = c->getInsertRuler (index).toNearestInt();
        // The marker is in the container's coordinates and the popup is placed in the window's,
        // hence the conversion.
        window->showPopup (new KeyboardPopup (n, index), window->getLocalArea (c, marker));
        break;
    }

    // The key counts as handled even if no showing container fitted and no popup was opened.
    return true;
}

} // namespace nodeloom
