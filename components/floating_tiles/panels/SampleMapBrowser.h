#pragma once

#include "components/floating_tiles/FloatingTileContent.h"
#include "ov_core/processors/Processor.h"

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
};

/** "SampleMapBrowser": lists of sample maps side by side in columns, whose
    chosen entry goes to the interface script. Nothing in the product adds
    columns yet: the panel stores its two properties ("SamplerId" and
    "SampleList", which stay empty), finds the script processor of the
    interface it sits in and lays out its columns. Message thread.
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

    const juce::String& getSamplerId() const noexcept { return samplerId; }
    const juce::Array<juce::var>& getSampleList() const noexcept { return sampleList; }
    Processor* getConnectedProcessor() const noexcept { return connectedProcessor.get(); }
    int getNumColumns() const noexcept { return columns.size(); }

private:
    juce::String samplerId;
    juce::Array<juce::var> sampleList;
    juce::WeakReference<Processor> connectedProcessor;
    juce::OwnedArray<juce::Component> columns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMapBrowser)
};

} // namespace orva
