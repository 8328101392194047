/*
 * Shows the loaded entries of one pool as a table, with previews, a context menu and dragging, for
 * four kinds of data. updatePool() picks the pool and registers the panel as its listener; row
 * counts, cell texts and row actions then ask that pool each time instead of keeping copies. Every
 * use first tests the pool pointer, so a panel without a pool is an empty table. The two sets of
 * overloads at the top hold what differs between the data types.
 */
#include "interface/floating_tiles/panels/PoolTables.h"

#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolMetadata.h"
#include "platform/PlatformServices.h"

namespace orva {

namespace {

// The current expansion wins over the project. The result is null without a main controller, and
// the caller also tests it.
FileHandlerBase* getShownFileHandler (MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    if (auto* handler = mc->getExpansionHandler())
        if (auto* e = handler->getCurrentExpansion())
            return e;

    return mc->getProjectFileHandler();
}

// Chosen by the pointer's type alone. The argument is never read, so getPanelId() can pass a null
// pointer.
juce::String getPanelIdText (const juce::AudioBuffer<float>*) { return "AudioFilePool"; }
juce::String getPanelIdText (const juce::Image*) { return "ImagePool"; }
juce::String getPanelIdText (const juce::ValueTree*) { return "SampleMapPool"; }
juce::String getPanelIdText (const SharedFileReference<juce::MidiFile>*) { return "MidiFilePool"; }

// These overloads let the template call one name for each data type. The image and sample map
// helpers take references, so a null pointer becomes an invalid object, for which they return the
// placeholder.
juce::Image previewOf (const juce::AudioBuffer<float>* d, int w) { return PoolTableHelpers::getPreviewImage (d, w); }
juce::Image previewOf (const SharedFileReference<juce::MidiFile>* d, int w) { return PoolTableHelpers::getPreviewImage (d, w); }
juce::Image previewOf (const juce::Image* d, int w) { return PoolTableHelpers::getPreviewImage (d != nullptr ? *d : juce::Image(), w); }
juce::Image previewOf (const juce::ValueTree* d, int w) { return PoolTableHelpers::getPreviewImage (d != nullptr ? *d : juce::ValueTree(), w); }

} // namespace

//==============================================================================
template <typename DataType>
ExternalFileTableBase<DataType>::CustomSnapshotTableListBox::CustomSnapshotTableListBox (ExternalFileTableBase& owner)
    : juce::TableListBox ({}, &owner), parent (&owner)
{
}

// Replaces the usual picture of the dragged rows with a preview of the first one, the same row
// that getDragSourceDescription() describes.
template <typename DataType>
juce::ScaledImage ExternalFileTableBase<DataType>::CustomSnapshotTableListBox::createSnapshotOfRows (const juce::SparseSet<int>& rows,
                                                                                                     int& x, int& y)
{
    // Both are output parameters and are set ahead of the first return, so every path leaves them
    // defined.
    x = 256;
    y = 128;

    const int row = rows.isEmpty() ? 0 : rows[0];
    const auto ref = parent->getReferenceOfRow (row);

    if (! ref.isValid())
        return juce::ScaledImage (createMissingImagePlaceholder (256, 128));

    if (auto* p = parent->getPool())
    {
        const auto item = p->getWeakItem (ref);

        // A valid reference may still have no data behind it; that case ends at the placeholder at
        // the bottom.
        if (auto* data = item.getData())
            return juce::ScaledImage (ExternalFileTableBase::getPreviewImage (data, 256));
    }

    return juce::ScaledImage (createMissingImagePlaceholder (256, 150));
}

//==============================================================================
template <typename DataType>
ExternalFileTableBase<DataType>::PreviewComponent::TypedImageProvider::TypedImageProvider (MarkdownParser* parser,
                                                                                          const typename PoolType::ItemPtr& item)
    : ImageProvider (parser), entry (item)
{
}

template <typename DataType>
juce::Image ExternalFileTableBase<DataType>::PreviewComponent::TypedImageProvider::getImage (const MarkdownLink&, float width)
{
    // The link is ignored, because the text holds a single image and that is always the entry's
    // own preview.
    if (auto* data = entry.getData())
        return ExternalFileTableBase::getPreviewImage (data, juce::roundToInt (width));

    return {};
}

template <typename DataType>
ExternalFileTableBase<DataType>::PreviewComponent::PreviewComponent (const typename PoolType::ItemPtr& item)
    : entry (item), text (createText (item)), renderer (juce::String())
{
    MarkdownStyleData style;
    style.fontSize = 14.0f;
    style.textColour = juce::Colours::white;
    renderer.setStyleData (style);
    // Style and image provider are set before the text, and the height is asked for last, so the
    // measured height can take both into account.
    renderer.setImageProvider (new TypedImageProvider (&renderer, entry));
    renderer.setNewText (text);

    const auto h = renderer.getHeightForWidth (256.0f);
    // The extra 20 pixels are the margins of 10 above and below that paint() leaves.
    setSize (256, juce::roundToInt (h) + 20);
}

template <typename DataType>
juce::String ExternalFileTableBase<DataType>::PreviewComponent::createText (const typename PoolType::ItemPtr& item)
{
    auto* e = item.get();

    if (e == nullptr)
        return {};

    // Two spaces before the line end are Markdown's hard line break; without them the lines would
    // run together into one paragraph.
    const juce::String nl ("  \n");
    juce::String s;
    s << "### File" << nl;
    // An embedded reference has no path to print, so a fixed word stands in for it.
    s << "**File:** " << (e->ref.isEmbeddedReference() ? juce::String ("Embedded") : e->ref.getFile().getFullPathName()) << nl;
    s << "**Reference:** `" << e->ref.getReferenceString() << "`" << nl;
    s << "**Hashcode:** " << juce::String (e->ref.getHashCode()) << nl;

    // The section is left out when the entry's additional data is not an object.
    if (auto* metadata = e->additionalData.getDynamicObject())
    {
        s << "### Metadata" << nl;

        for (const auto& p : metadata->getProperties())
            s << "**" << p.name.toString() << "**: " << p.value.toString() << nl;
    }

    s << "### Preview" << nl;
    // The renderer asks the image provider for this link, and TypedImageProvider answers with the
    // preview.
    s << "![preview](/images/preview)" << nl;
    return s;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::PreviewComponent::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().reduced (10).toFloat();
    renderer.draw (g, area);
}

//==============================================================================
template <typename DataType>
ExternalFileTableBase<DataType>::ExternalFileTableBase (FloatingTile* parent)
    : FloatingTileContent (parent),
      table (*this),
      reloadButton ("Reload", this, iconFactory),
      previewButton ("Preview", this, iconFactory),
      cellFont (PopupLookAndFeel::getRegularFont (13.0f)),
      headerLookAndFeel (std::make_unique<TableHeaderLookAndFeel>())
{
    addAndMakeVisible (previewButton);

    // The panel listens to the expansion handler as well as to the pool, because the pool it shows
    // depends on the current expansion.
    if (auto* mc = getMainController())
        if (auto* handler = mc->getExpansionHandler())
            handler->addListener (this);

    addAndMakeVisible (table);
    table.getHeader().setLookAndFeel (headerLookAndFeel.get());
    table.setHeaderHeight (22);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff808080));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff3d3d3d));
    table.setOutlineThickness (0);
    // Shows a vertical bar when needed and no horizontal one, but still lets the view scroll
    // vertically if the bar is absent.
    table.getViewport()->setScrollBarsShown (true, false, true, false);

    auto& header = table.getHeader();
    // The column ids matter: paintCell() takes id minus 1 as the index into the pool's texts. The
    // numbers are the width, the least width and -1 for no upper limit.
    header.addColumn ("File Name", FileName, 60, 30, -1);
    header.addColumn ("Size", Size, 50, 30, -1);
    header.addColumn ("References", References, 50, 30, -1);

    // Runs last because it makes the table count its rows, which needs the header and the columns
    // in place.
    updatePool();
}

template <typename DataType>
ExternalFileTableBase<DataType>::~ExternalFileTableBase()
{
    // The pool and the expansion handler may outlive the panel, so both registrations have to end
    // here.
    if (auto* p = pool.get())
        p->removeListener (this);

    if (auto* mc = getMainController())
        if (auto* handler = mc->getExpansionHandler())
            handler->removeListener (this);

    // The header must let go of the look and feel before the panel destroys it, and the table must
    // forget the panel, which is its model.
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

template <typename DataType>
juce::Identifier ExternalFileTableBase<DataType>::getPanelId()
{
    // Each instantiation of the template has its own static, so the four panel types get four
    // separate ids.
    static const juce::Identifier id (getPanelIdText ((const DataType*) nullptr));
    return id;
}

template <typename DataType>
juce::Image ExternalFileTableBase<DataType>::getPreviewImage (const DataType* data, int width)
{
    return previewOf (data, width);
}

template <typename DataType>
void ExternalFileTableBase<DataType>::updatePool()
{
    // Has to come before the pointer is replaced. Afterwards the old pool could no longer be
    // reached, and it would go on calling this panel, even after its deletion.
    if (auto* old = pool.get())
        old->removeListener (this);

    pool = nullptr;

    if (auto* handler = getShownFileHandler (getMainController()))
        if (auto* collection = handler->getPoolCollection())
            pool = collection->template getPool<DataType>();

    if (auto* p = pool.get())
        p->addListener (this);

    // Also runs when no pool was found, so that the rows of the previous one disappear.
    refreshContent();
}

template <typename DataType>
void ExternalFileTableBase<DataType>::refreshContent()
{
    table.updateContent();
    // The table covers only the area below the bar, so the panel itself must be repainted to renew
    // the statistics text.
    repaint();
}

template <typename DataType>
bool ExternalFileTableBase<DataType>::revealInFileBrowser (const juce::File& file)
{
    // Not the framework's own reveal, which hands the path to a shell: a
    // pack's file names are outside data.
    return platform::revealInFileBrowser (file);
}

template <typename DataType>
juce::String ExternalFileTableBase<DataType>::getStatisticsText() const
{
    if (auto* p = pool.get())
        return p->getSummaryText();

    return {};
}

template <typename DataType>
PoolReference ExternalFileTableBase<DataType>::getReferenceOfRow (int row) const
{
    if (auto* p = pool.get())
        return p->getReference (row);

    return {};
}

template <typename DataType>
int ExternalFileTableBase<DataType>::getNumRows()
{
    // One row for each file the pool counts as loaded, so files that are merely in the folder are
    // not listed.
    if (auto* p = pool.get())
        return p->getNumLoadedFiles();

    return 0;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paintRowBackground (juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    // Both tints are translucent and drawn one after the other, so a selected odd row shows the
    // two together.
    if (row % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x0c));

    if (rowIsSelected)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x44));
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    auto* p = pool.get();

    if (p == nullptr)
        return;

    const auto texts = p->getTextDataForId (row);
    // Column id 1 shows text 0. If the pool returns fewer texts than there are columns, the
    // remaining cells stay blank.
    const int index = columnId - 1;

    if (! juce::isPositiveAndBelow (index, texts.size()))
        return;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (cellFont);
    g.drawText (texts[index], 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

template <typename DataType>
void ExternalFileTableBase<DataType>::cellClicked (int row, int, const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    juce::PopupMenu m;
    m.setLookAndFeel (&popupLookAndFeel);
    m.addItem (Properties, "Properties");
    m.addItem (ShowInExplorer, "Show in Explorer");
    m.addItem (ReloadFile, "Reload File");
    m.addItem (LoadAll, "Load all " + getPanelId().toString() + " into pool");

    // The menu returns at once and the choice arrives later, when the panel may already be
    // deleted; the weak reference then reads as null and nothing happens. Only the row number is
    // kept, and performRowAction() looks up its reference when the choice arrives.
    juce::WeakReference<ExternalFileTableBase> safeThis (this);
    m.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safeThis, row] (int result)
    {
        if (auto* panel = safeThis.get())
            panel->performRowAction (row, result);
    });
}

template <typename DataType>
void ExternalFileTableBase<DataType>::buttonClicked (juce::Button* b)
{
    // the selection may point past rows the pool has since dropped
    if (b == &previewButton && juce::isPositiveAndBelow (lastSelectedRow, getNumRows()))
        performRowAction (lastSelectedRow, Properties);
}

// Shared by the context menu and the preview button. The result is one of the menu's item ids.
template <typename DataType>
void ExternalFileTableBase<DataType>::performRowAction (int row, int result)
{
    auto* p = pool.get();

    if (p == nullptr)
        return;

    const auto ref = p->getReference (row);

    switch (result)
    {
        case Properties:
        {
            auto* preview = new PreviewComponent (p->getWeakItem (ref));
            // With false the position leaves out the scroll offset. The viewed component moves as
            // the list scrolls, so converting from its coordinates to the screen brings the offset
            // back in.
            auto rowArea = table.getRowPosition (row, false);
            auto* content = table.getViewport()->getViewedComponent();
            const auto topLeft = content != nullptr ? content->localPointToGlobal (juce::Point<int> (0, rowArea.getY()))
                                                    : table.localPointToGlobal (juce::Point<int>());
            const auto visibleWidth = table.getViewport()->getViewWidth();
            // The call-out box takes ownership of the preview. With no parent component the area
            // is in screen coordinates, which is why the point was converted to global ones.
            juce::CallOutBox::launchAsynchronously (std::unique_ptr<juce::Component> (preview),
                                                    { topLeft.x, topLeft.y, visibleWidth, table.getRowHeight() }, nullptr);
            break;
        }
        case ShowInExplorer:
            // Embedded entries have no file of their own to show.
            if (ref.isValid() && ! ref.isEmbeddedReference())
                revealInFileBrowser (ref.getFile());
            break;
        case LoadAll:
            // Concerns the whole pool, so neither the row nor its reference matters here.
            p->loadAllFilesFromFolder();
            break;
        case ReloadFile:
            if (ref.isValid())
                p->loadEntry (ref, ReloadOrLoadWeak);
            break;
        // Also reached when the menu is dismissed without a choice, which reports 0.
        default:
            break;
    }
}

template <typename DataType>
juce::var ExternalFileTableBase<DataType>::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    auto* p = pool.get();

    // An empty description tells the list box not to start a drag.
    if (p == nullptr || selectedRows.isEmpty())
        return {};

    // Only the first selected row is dragged, even if several are selected.
    return p->getReference (selectedRows[0]).createAdditionalDataObject();
}

template <typename DataType>
juce::Rectangle<int> ExternalFileTableBase<DataType>::getContentArea() const
{
    auto* tile = getParentShell();

    if (tile == nullptr)
        return getLocalBounds();

    // Uses the size of the tile, not of the panel. A foldable tile of 300 x 200 gives an area of
    // 300 x 184 starting at y 16, which leaves its top strip free.
    juce::Rectangle<int> area (0, 0, tile->getWidth(), tile->getHeight());

    if (tile->canBeFolded())
        area = area.withTrimmedTop (16);

    return area;
}

template <typename DataType>
void ExternalFileTableBase<DataType>::resized()
{
    auto* tile = getParentShell();

    if (tile != nullptr && tile->getLayoutData().isFolded())
    {
        // A folded tile gives its children no area at all, and the bar is cleared too because
        // paint() places its text by it.
        for (auto* c : getChildren())
            c->setBounds ({});

        barArea = {};
        return;
    }

    auto area = getContentArea();
    // A panel lower than 32 pixels gives all its height to the bar and leaves none for the table.
    const int b = juce::jmin (32, area.getHeight());
    barArea = area.removeFromTop (b);

    // The lower limit of 0 prevents negative sizes in a very small panel. With a bar of 300 x 32
    // at y 16, the preview button lands at x 268, y 20 and is 28 x 24.
    const int buttonWidth = juce::jmax (0, juce::jmin (28, barArea.getWidth() - 8));
    const int buttonHeight = juce::jmax (0, b - 8);
    previewButton.setBounds (barArea.getRight() - 4 - buttonWidth, barArea.getY() + 4, buttonWidth, buttonHeight);
    reloadButton.setBounds (previewButton.getX() - buttonWidth, barArea.getY() + 4, buttonWidth, buttonHeight);

    table.setBounds (area);

    auto& header = table.getHeader();
    // The name column takes what the two fixed columns of 50 leave, but at least 30: a panel 300
    // wide gives it 200.
    header.setColumnWidth (FileName, juce::jmax (30, getWidth() - 100));
    header.setColumnWidth (Size, 50);
    header.setColumnWidth (References, 50);
}

template <typename DataType>
void ExternalFileTableBase<DataType>::paint (juce::Graphics& g)
{
    // The text is empty without a pool. Its place comes from barArea, which the last resized() has
    // set.
    const auto text = getStatisticsText();

    if (text.isEmpty())
        return;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb3));
    g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    g.drawText (text, juce::Rectangle<int> (4, barArea.getY() + 4, getWidth() - 8, barArea.getHeight() - 8),
                juce::Justification::centredLeft, true);
}

// The member functions are defined in this source file, so only the types instantiated here can be
// linked from elsewhere. A further type needs its own line here and its own overloads of
// getPanelIdText() and previewOf().
template class ExternalFileTableBase<SharedFileReference<juce::MidiFile>>;
template class ExternalFileTableBase<juce::ValueTree>;
template class ExternalFileTableBase<juce::Image>;
template class ExternalFileTableBase<juce::AudioBuffer<float>>;

} // namespace orva
