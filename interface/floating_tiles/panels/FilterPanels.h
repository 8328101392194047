#pragma once

#include "interface/floating_tiles/PanelWithProcessorConnection.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva {

class FilterGraph;

/** "FilterDisplay": the response of one curve equaliser or polyphonic filter
    of the tree. An equaliser is followed through its change messages (one
    graph band per equaliser band), a polyphonic filter through a 30 ms timer
    that redraws only when the filter's bypass state or its coefficients
    changed. Drawn flat in the panel's colours: background, item colours 1
    to 3 and text go to the graph; opaque when the background is. Message thread.

    @see FilterGraph
*/
class FilterGraphPanel : public PanelWithProcessorConnection,
                         public SafeChangeListener,
                         public juce::Timer
{
public:
    explicit FilterGraphPanel (FloatingTile* parent);
    ~FilterGraphPanel() override;

    static juce::Identifier getPanelId() { return "FilterDisplay"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "PolyphonicFilter"; }

    /** A graph for the shown module; nothing without one. */
    juce::Component* createContentComponent (int index) override;

    /** The curve equalisers, then the polyphonic filters. */
    void fillModuleList (juce::StringArray& ids) override;

    /** Without a graph the panel stops following the module. */
    void contentChanged() override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override;

    /** The graph shown, or nullptr. */
    FilterGraph* getGraph() const;

    /** How often the timer changed what the graph shows. */
    int getNumFilterRedraws() const noexcept { return numFilterRedraws; }

private:
    void stopListening();

    juce::WeakReference<Processor> listenedTo;
    juce::IIRCoefficients lastShown;
    bool hasShown = false;
    int numFilterRedraws = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraphPanel)
};

/** "DraggableFilterPanel": the editable face of one curve equaliser of the
    tree, with its bands as handles over its spectrum. Colours: background
    and handle colour of the overlay, item colours 1 and 2 as the graph's
    fill and line, item colour 3 as the spectrum; the panel font on the
    handles. Message thread.

    @see FilterDragOverlay
*/
class FilterDragOverlayPanel : public PanelWithProcessorConnection
{
public:
    explicit FilterDragOverlayPanel (FloatingTile* parent);

    static juce::Identifier getPanelId() { return "DraggableFilterPanel"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "CurveEq"; }

    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterDragOverlayPanel)
};

} // namespace orva
