/*
 * Shows the documentation database as a tree whose rows open pages in the preview. A rebuilt
 * database leads to a posted rebuild, which replaces the root row. Rows create their children when
 * they open and delete them when they close, so a search has to open rows as it goes. A link that
 * is set before the first root exists waits in pendingLink and is applied by the next rebuild.
 */
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/script_view/MarkdownPreview.h"

namespace orva
{

using Treeview = MarkdownPreview::MarkdownDatabaseTreeview;

Treeview::MarkdownDatabaseTreeview (MarkdownPreview& p) : parent (p)
{
    parent.getHolder().addDatabaseListener (this);
    addAndMakeVisible (tree);
    tree.setColour (juce::TreeView::backgroundColourId, backgroundColour);
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colours::transparentBlack);
    tree.setColour (juce::TreeView::linesColourId, juce::Colour (0xFFFF0000));
    // The root only holds the rows together, so its children appear as the top level.
    tree.setRootItemVisible (false);
    tree.getViewport()->setScrollBarsShown (true, false, true, false);
    // The first fill takes the posted route too. Until the message loop gets to it there is no
    // root, and the methods that use rootItem must cope with null.
    databaseWasRebuilt();
}

Treeview::~MarkdownDatabaseTreeview()
{
    parent.getHolder().removeDatabaseListener (this);
    // The tree doesn't own its root, so it has to let go of it before the rows are deleted.
    tree.setRootItem (nullptr);
    rootItem.reset();
}

void Treeview::databaseWasRebuilt()
{
    // The view may be gone by the time the message is delivered; the weak reference then makes the
    // call do nothing.
    juce::WeakReference<Treeview> self (this);

    juce::MessageManager::callAsync ([self]
    {
        if (auto* t = self.get())
            t->rebuild();
    });
}

void Treeview::rebuild()
{
    tree.setRootItem (nullptr);
    auto newRoot = std::make_unique<Item> (parent.getHolder().getDatabase().getRootItem(), parent);
    rootItem = std::move (newRoot);
    tree.setRootItem (rootItem.get());
    // Opening the root creates the top rows through itemOpennessChanged. The count below would be
    // 0 without it.
    rootItem->setOpen (true);
    resized();

    if (rootItem->getNumSubItems() == 1)
    {
        auto* only = rootItem->getSubItem (0);
        // A single top row is shown opened. Closing it first makes sure that the opening is a real
        // change, as setOpen does nothing on a row that is already open.
        only->setOpen (false);
        only->setOpen (true);
    }

    if (pendingLink.isValid() && pendingLink.toString (MarkdownLink::UrlFull) != "/")
    {
        // The copy is needed because setCurrentLink takes a reference and clears pendingLink,
        // which would leave nothing to take the anchor from.
        const auto link = pendingLink;
        setCurrentLink (link);
        scrollToLink (link.toString (MarkdownLink::AnchorWithoutHashtag));
        repaint();
    }

    // The browser takes the root item's width once there is one.
    if (auto* p = getParentComponent())
        p->resized();
}

namespace
{

using Item = MarkdownPreview::MarkdownDatabaseTreeview::Item;

// Opens the row to search its rows; closes it again unless one holds the link.
bool searchRow (juce::TreeViewItem& row, const MarkdownLink& link)
{
    bool found = false;

    for (int i = 0; i < row.getNumSubItems() && ! found; ++i)
    {
        auto* sub = dynamic_cast<Item*> (row.getSubItem (i));

        if (sub == nullptr)
            continue;

        if (sub->item.url == link)
        {
            found = true;
            break;
        }

        // The children don't exist until the row is open, so this must come before the recursive
        // search.
        sub->setOpen (true);

        if (searchRow (*sub, link))
            found = true;
        else
            sub->setOpen (false);
    }

    return found;
}

void selectOnly (juce::TreeView& tree, Item& row)
{
    // The selection is also what the return key acts on, so exactly one row should hold it.
    tree.clearSelectedItems();
    row.setSelected (true, true);
    row.repaintItem();
}

} // namespace

void Treeview::setCurrentLink (const MarkdownLink& link)
{
    if (! link.isValid())
        return;

    if (rootItem == nullptr)
    {
        // A second link that arrives before the tree exists replaces the first one.
        pendingLink = link;
        return;
    }

    bool contained = false;

    // The loop doesn't stop at a hit: the remaining top rows are still visited, so that those
    // without the link end up closed.
    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
    {
        auto* row = dynamic_cast<Item*> (rootItem->getSubItem (i));

        if (row == nullptr)
            continue;

        if (row->item.url == link)
        {
            contained = true;
            continue;
        }

        row->setOpen (true);

        if (searchRow (*row, link))
            contained = true;
        else
            row->setOpen (false);
    }

    if (contained)
    {
        // The row is looked up again, now that the searching is over and the branches without the
        // link have been closed, which deletes their rows.
        if (auto* row = rootItem->findItem (link))
        {
            selectOnly (tree, *row);
            row->setOpen (true);
            tree.scrollToKeepItemVisible (row);
        }
    }

    // Cleared even if no row matched, so a later rebuild doesn't jump back to an old link.
    pendingLink = {};
}

void Treeview::scrollToLink (const juce::String& anchor)
{
    if (rootItem == nullptr)
        return;

    // findItem sees just the rows that exist now, so the page's branch must have been opened
    // before, as setCurrentLink does. Without a match the selection stays as it was.
    if (auto* row = rootItem->findItem (parent.getRenderer().getCurrentLink().withAnchor (anchor)))
    {
        selectOnly (tree, *row);
        tree.scrollToKeepItemVisible (row);
    }
}

void Treeview::setBackgroundColour (juce::Colour c)
{
    backgroundColour = c;
    tree.setColour (juce::TreeView::backgroundColourId, c);
    repaint();
}

int Treeview::getPreferredWidth() const
{
    // A width of -1 means that the rows are measured; any other value is taken as it is.
    if (fixedWidth != -1)
        return fixedWidth;

    if (rootItem == nullptr)
        return MarkdownPreview::defaultTocWidth;

    return juce::jmax (MarkdownPreview::defaultTocWidth, rootItem->getItemWidth());
}

void Treeview::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void Treeview::resized()
{
    tree.setBounds (getLocalBounds());
}

//==============================================================================
Item::Item (const MarkdownDataBase::Item& i, MarkdownPreview& p) : item (i), parent (p)
{
    auto& t = parent.getToc().getTreeView();
    t.addKeyListener (this);
    // Kept so that the destructor can unregister from the same tree, or skip that if the tree is
    // already gone.
    registeredTree = &t;
}

Item::~Item()
{
    if (auto* t = registeredTree.getComponent())
        t->removeKeyListener (this);
}

void Item::itemOpennessChanged (bool isNowOpen)
{
    if (item.alwaysOpen && ! isNowOpen)
    {
        // Closing is refused: the rows stay.
        setOpen (true);
        return;
    }

    // The rows are made anew on each opening. Pointers to child rows are therefore invalid once
    // their parent has been closed or reopened.
    clearSubItems();

    if (! isNowOpen)
        return;

    const auto current = parent.getRenderer().getCurrentLink().toString (MarkdownLink::UrlWithoutAnchor);

    for (const auto& child : item.children)
    {
        // Entries without a title get no row, and their children are left out with them.
        if (child.tocString.isEmpty())
            continue;

        auto* sub = new Item (child, parent);
        addSubItem (sub);

        const auto type = child.url.getType();
        // Opens the folders that lead to the current page. For "/manual/setup/install" the folder
        // "/manual/setup" is a prefix and opens, which runs this method again one level down.
        const bool onPath = (type == MarkdownLink::Folder || type == MarkdownLink::Rootless)
                            && current.startsWith (child.url.toString (MarkdownLink::UrlWithoutAnchor));

        if (child.alwaysOpen || onPath)
            sub->setOpen (true);
    }
}

int Item::getItemWidth() const
{
    const auto font = parent.getPageComponent().getStyleData().getFont().withHeight (16.0f);
    // Indentation, text and 30 pixels of slack: a row at x 20 with a text 99.2 wide needs 20 + 100
    // + 30 = 150. The font height must match the one in paintItem.
    auto w = getItemPosition (false).getX() + (int) std::ceil (font.getStringWidthFloat (item.tocString)) + 30;

    for (int i = 0; i < getNumSubItems(); ++i)
        w = juce::jmax (w, getSubItem (i)->getItemWidth());

    return w;
}

void Item::paintItem (juce::Graphics& g, int width, int height)
{
    if (isSelected())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), 2.0f);
    }

    const auto bar = juce::jmin (width, 3);
    g.setColour (item.colour);
    g.fillRect (0, 1, bar, juce::jmax (0, height - 2));

    // The two limits keep the text start inside the row. A width of 100 gives 3 + 5 = 8, a width
    // of 6 gives 3 + 3 = 6 with no room left for text.
    const auto x = bar + juce::jmin (width - bar, 5);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (parent.getPageComponent().getStyleData().getFont().withHeight (16.0f));
    g.drawText (item.tocString, x, 0, juce::jmax (0, width - x), height, juce::Justification::centredLeft, true);
}

void Item::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu m;
        parent.addEditingMenuItems (m);
        // The menu answers later, when a rebuild may have deleted this row, so the link is copied
        // and the row itself isn't captured.
        const auto link = item.url;
        juce::WeakReference<MarkdownPreview> preview (&parent);

        parent.showMenu (m, [preview, link] (int result)
        {
            if (auto* p = preview.get())
                p->performEditingMenuItem (result, link);
        });

        return;
    }

    // A click opens a closed row but doesn't close an open one.
    if (! isOpen())
        setOpen (true);

    gotoLink();
}

bool Item::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return false;

    // Every row listens to the tree; whichever is asked first opens the selected row.
    if (auto* t = registeredTree.getComponent())
        if (auto* selected = dynamic_cast<Item*> (t->getSelectedItem (0)))
            selected->gotoLink();

    // Reporting the key as handled keeps it from the remaining rows, which would otherwise open
    // the link once more each.
    return true;
}

Item* Item::findItem (const MarkdownLink& link)
{
    if (item.url == link)
        return this;

    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<Item*> (getSubItem (i)))
            if (auto* found = sub->findItem (link))
                return found;

    return nullptr;
}

void Item::gotoLink()
{
    parent.closeSearchResults();
    parent.getRenderer().gotoLink (MarkdownLink (parent.getRootDirectory(), item.url.toString (MarkdownLink::Everything)));
}

} // namespace orva
