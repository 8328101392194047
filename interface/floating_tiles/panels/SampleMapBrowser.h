#pragma once

#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/core/processors/Processor.h"

namespace orva {

/** A component that shows the interface of a script processor; panels
    inside it find that processor through it. The scripted interface's view
    implements it. Message thread. */
class ScriptInterfaceHost
{
public:
    virtual ~ScriptInterfaceHost() = default;

    /** The script processor of the shown interface, or nullptr once it is gone. */
    virtual Processor* getInterfaceProcessor() const = 0;

    /** The interface component shown as that widget takes the value and the
        script's control callback runs for it, as for a user's change. False
        when no interface component is shown as that widget, or the script
        is gone. */
    virtual bool sendValueFromWidget (juce::Component* widget, const juce::var& value)
    {
        juce::ignoreUnused (widget, value);
        return false;
    }
};

/** "SampleMapBrowser": lists of sample maps side by side in columns, whose
    chosen entry goes to the interface script. Nothing in the product adds
    columns yet: the panel stores its two properties ("SamplerId" and
    "SampleList", which stay empty), finds the script processor of the
    interface it sits in and lays out its columns. A column lists the
    children of its tree by their "Name"; choosing one shows its children in
    the next column and hands its "ID" to the interface component of the
    panel's tile (of the control a popup points at, inside a popup).
    Message thread.
*/
class SampleMapBrowser : public juce::Component,
                         public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        SamplerId = FloatingTileContent::numPropertyIds,
        SampleList,
        numSpecialPanelIds
    };

    /** One list: the children of its tree, drawn by "Name". */
    class Column : public juce::ListBox,
                   private juce::ListBoxModel
    {
    public:
        Column (SampleMapBrowser& owner, juce::Colour selectionColour);
        ~Column() override;

        /** Lists the children of that tree (none for an invalid one). */
        void setTree (const juce::ValueTree& t);
        const juce::ValueTree& getTree() const noexcept { return tree; }
        juce::Colour getSelectionColour() const noexcept { return colour; }

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        SampleMapBrowser& browser;
        juce::Colour colour;
        juce::ValueTree tree;
    };

    explicit SampleMapBrowser (FloatingTile* parent);
    ~SampleMapBrowser() override;

    static juce::Identifier getPanelId() { return "SampleMapBrowser"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;

    /** Reads nothing: the panel keeps its state whatever the layout says. */
    void fromDynamicObject (const juce::var&) override {}

    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Looks for the interface's script again while none is connected. */
    void parentHierarchyChanged() override;

    const juce::String& getSamplerId() const noexcept { return samplerId; }
    const juce::Array<juce::var>& getSampleList() const noexcept { return sampleList; }
    Processor* getConnectedProcessor() const noexcept { return connectedProcessor.get(); }
    int getNumColumns() const noexcept { return columns.size(); }
    Column* getColumn (int index) const noexcept { return columns[index]; }

    /** Adds a column on the right, listing the tree's children. */
    Column& addColumn (juce::Colour selectionColour, const juce::ValueTree& tree = {});

    /** Row i of the column was chosen: the next column lists child i's
        children, and child i's "ID" goes to the script. */
    void rowChosen (Column& column, int row);

    /** Hands the value to the interface component that stands for the panel
        (see the class notes). False when there is none. */
    bool sendValueToScript (const juce::var& value);

private:
    /** The script of the nearest interface around the component, when there is one. */
    void findConnectedProcessor (juce::Component* start);

    juce::String samplerId;
    juce::Array<juce::var> sampleList;
    juce::WeakReference<Processor> connectedProcessor;
    juce::OwnedArray<Column> columns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMapBrowser)
};

} // namespace orva
