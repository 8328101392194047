#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "interface/floating_tiles/panels/PoolTableHelpers.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/Pool.h"
#include "interface/markdown/MarkdownRenderer.h"

namespace orva {

/** A panel that lists the loaded entries of one resource pool: the pool of
    the current expansion when one is set, else the product's own; it follows
    the expansion as it changes. A bar on top holds the pool's totals; each
    row shows an entry's reference, size and use count. A right click offers
    "Properties", "Show in Explorer", "Reload File" and "Load all ... into
    pool"; rows drag their reference with a preview image. The bar's
    "Preview" button shows the selected row's "Properties". Sorting is
    not offered: rows keep the pool's order.

    Instantiated for the four pools: "MidiFilePool", "SampleMapPool",
    "ImagePool" and "AudioFilePool". Message thread only.
*/
template <typename DataType>
class ExternalFileTableBase : public juce::Component,
                              public FloatingTileContent,
                              public juce::TableListBoxModel,
                              public PoolBase::Listener,
                              public juce::DragAndDropContainer,
                              public juce::Button::Listener,
                              public ExpansionHandler::Listener
{
public:
    using PoolType = SharedPoolBase<DataType>;

    enum ColumnIds { FileName = 1, Size, References };

    enum MenuResults { Properties = 1, ShowInExplorer = 2, LoadAll = 3, ReloadFile = 4 };

    /** The table's list box, whose drag image is the dragged entry's preview. */
    class CustomSnapshotTableListBox : public juce::TableListBox
    {
    public:
        explicit CustomSnapshotTableListBox (ExternalFileTableBase& owner);
        juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;

    private:
        ExternalFileTableBase* parent;
    };

    /** The "Properties" call-out: the entry's file, reference, hash code,
        metadata and preview, as markdown. Holds the entry weakly. */
    class PreviewComponent : public juce::Component
    {
    public:
        class TypedImageProvider : public MarkdownParser::ImageProvider
        {
        public:
            TypedImageProvider (MarkdownParser* parser, const typename PoolType::ItemPtr& item);

            int getPriority() const override { return 2; }
            juce::Image getImage (const MarkdownLink& url, float width) override;
            ImageProvider* clone (MarkdownParser* newParser) const override { return new TypedImageProvider (newParser, entry); }
            juce::Identifier getId() const override { return "PoolPreviewImageProvider"; }

        private:
            typename PoolType::ItemPtr entry;
        };

        explicit PreviewComponent (const typename PoolType::ItemPtr& item);

        /** The markdown text of an entry; empty once it is gone. */
        static juce::String createText (const typename PoolType::ItemPtr& item);

        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics& g) override;

    private:
        typename PoolType::ItemPtr entry;
        juce::String text;
        MarkdownRenderer renderer;
    };

    explicit ExternalFileTableBase (FloatingTile* parent);
    ~ExternalFileTableBase() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    /** The entry's preview image at width w ("Missing" without an entry). */
    static juce::Image getPreviewImage (const DataType* data, int width);

    /** The shown pool; null when it has gone. */
    PoolType* getPool() const noexcept { return pool.get(); }

    /** The pool's summary ("Size: n (x.xx MB)"); empty without a pool. */
    juce::String getStatisticsText() const;

    /** Points the panel at the pool of the current expansion, or the product's. */
    void updatePool();

    juce::TableListBox& getTable() noexcept { return table; }
    juce::Button& getPreviewButton() noexcept { return previewButton; }
    juce::Button& getReloadButton() noexcept { return reloadButton; }

    /** Opens the folder of a file in the desktop's file browser: "xdg-open"
        started with the folder as its one argument, which no shell reads.
        False when the folder doesn't exist or nothing could be started. */
    static bool revealInFileBrowser (const juce::File& file);

    /** Runs a menu result on a row (what the right-click menu does). */
    void performRowAction (int row, int result);

    /** The reference of a row; the empty reference without a pool. */
    PoolReference getReferenceOfRow (int row) const;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override { lastSelectedRow = lastRowSelected; }
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    // PoolBase::Listener
    void entryAdded() override { refreshContent(); }
    void entryRemoved() override { refreshContent(); }
    void entryChanged (PoolReference) override { refreshContent(); }

    // ExpansionHandler::Listener
    void currentExpansionChanged (Expansion*) override { updatePool(); }

    /** "Preview" shows the "Properties" call-out of the last selected row. */
    void buttonClicked (juce::Button* b) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The area of the bar above the table. */
    juce::Rectangle<int> getBarArea() const noexcept { return barArea; }

private:
    void refreshContent();
    juce::Rectangle<int> getContentArea() const;

    PopupLookAndFeel popupLookAndFeel;
    juce::WeakReference<PoolType> pool;
    CustomSnapshotTableListBox table;
    PoolTableHelpers::Factory iconFactory;
    OrvaShapeButton reloadButton, previewButton;
    juce::Font cellFont;
    std::unique_ptr<TableHeaderLookAndFeel> headerLookAndFeel;
    juce::Rectangle<int> barArea;
    int lastSelectedRow = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalFileTableBase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalFileTableBase)
};

using MidiFilePoolTable = ExternalFileTableBase<SharedFileReference<juce::MidiFile>>;
using SampleMapPoolTable = ExternalFileTableBase<juce::ValueTree>;
using ImagePoolTable = ExternalFileTableBase<juce::Image>;
using AudioFilePoolTable = ExternalFileTableBase<juce::AudioBuffer<float>>;

} // namespace orva
