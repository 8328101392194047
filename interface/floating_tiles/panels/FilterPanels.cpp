#include "interface/floating_tiles/panels/FilterPanels.h"

#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "interface/widgets/FilterDragOverlay.h"
#include "interface/widgets/FilterGraph.h"

namespace orva {

namespace {

using Colours = FloatingTileContent::ColourHolder;

bool sameCoefficients (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b) noexcept
{
    for (int i = 0; i < 5; ++i)
        if (a.coefficients[i] != b.coefficients[i])
            return false;

    return true;
}

} // namespace

//==============================================================================
FilterGraphPanel::FilterGraphPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

FilterGraphPanel::~FilterGraphPanel()
{
    stopTimer();
    stopListening();
}

void FilterGraphPanel::stopListening()
{
    if (auto* p = listenedTo.get())
        p->removeChangeListener (this);

    listenedTo = nullptr;
}

FilterGraph* FilterGraphPanel::getGraph() const
{
    return dynamic_cast<FilterGraph*> (getContent());
}

juce::Component* FilterGraphPanel::createContentComponent (int)
{
    stopTimer();
    stopListening();
    hasShown = false;

    auto* shown = getCurrentProcessor();

    if (shown == nullptr)
        return nullptr;

    shown->addChangeListener (this);
    listenedTo = shown;

    // Flat, so that the panel's background is what the graph shows.
    auto* graph = new FilterGraph (1);
    graph->setUseFlatDesign (true);

    const auto& c = getColourHolder();
    graph->setColour (FilterGraph::bgColour, c.getColour (Colours::bgColour));
    graph->setColour (FilterGraph::textColour, c.getColour (Colours::textColour));
    graph->setColour (FilterGraph::lineColour, c.getColour (Colours::itemColour1));
    graph->setColour (FilterGraph::fillColour, c.getColour (Colours::itemColour2));
    graph->setColour (FilterGraph::gridColour, c.getColour (Colours::itemColour3));
    graph->setOpaque (c.getColour (Colours::bgColour).isOpaque());

    if (dynamic_cast<PolyFilterEffect*> (shown) != nullptr)
    {
        graph->addFilter (0);
        startTimer (30);
    }
    else if (auto* eq = dynamic_cast<CurveEq*> (shown))
    {
        graph->clearBands();

        for (int i = 0; i < eq->getNumFilterBands(); ++i)
        {
            graph->addGainFilter (2);

            if (auto* band = eq->getFilterBand (i))
            {
                graph->setBandEnabled (i, band->enabled);
                graph->setFilterParameters (i, eq->getSampleRate(), band->getDisplayCoefficients());
            }
        }

        graph->repaint();
    }
    else
    {
        // Another kind of module: a graph without bands.
        graph->clearBands();
    }

    return graph;
}

void FilterGraphPanel::contentChanged()
{
    if (getGraph() != nullptr)
        return;

    stopTimer();
    stopListening();
}

void FilterGraphPanel::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* eq = dynamic_cast<CurveEq*> (b);
    auto* graph = getGraph();

    if (eq == nullptr || graph == nullptr || eq != getCurrentProcessor())
        return;

    const int n = eq->getNumFilterBands();

    // Bands added or removed elsewhere (the draggable panel): one graph band each again.
    if (graph->getNumBands() != n)
    {
        graph->clearBands();

        for (int i = 0; i < n; ++i)
            graph->addGainFilter (2);
    }

    for (int i = 0; i < n; ++i)
    {
        if (auto* band = eq->getFilterBand (i))
        {
            graph->setBandEnabled (i, band->enabled);
            graph->repaint();
            graph->setFilterParameters (i, eq->getSampleRate(), band->getDisplayCoefficients());
        }
    }
}

void FilterGraphPanel::timerCallback()
{
    auto* filter = getProcessorAs<PolyFilterEffect>();
    auto* graph = getGraph();

    if (filter == nullptr || graph == nullptr || graph->getNumBands() < 1)
        return;

    if (graph->isBypassed() != filter->isBypassed())
    {
        graph->setBypassed (filter->isBypassed());
        graph->repaint();
        ++numFilterRedraws;
    }

    // Those of the voice its synth started last while the filter runs per
    // voice, else the module's own.
    const auto coefficients = filter->getApproximateCoefficients();

    if (hasShown && sameCoefficients (coefficients, lastShown))
        return;

    lastShown = coefficients;
    hasShown = true;
    graph->setFilterParameters (0, filter->getSampleRate(), coefficients);
    ++numFilterRedraws;
}

void FilterGraphPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<CurveEq> (getMainController(), ids);
    fillModuleListWithType<PolyFilterEffect> (getMainController(), ids);
}

//==============================================================================
FilterDragOverlayPanel::FilterDragOverlayPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* FilterDragOverlayPanel::createContentComponent (int)
{
    auto* eq = getProcessorAs<CurveEq>();

    if (eq == nullptr)
        return nullptr;

    auto* overlay = new FilterDragOverlay (eq);
    const auto& c = getColourHolder();

    overlay->setColour (FilterDragOverlay::bgColour, c.getColour (Colours::bgColour));
    overlay->setColour (FilterDragOverlay::dragColour, c.getColour (Colours::textColour));
    overlay->getGraph().setColour (FilterGraph::fillColour, c.getColour (Colours::itemColour1));
    overlay->getGraph().setColour (FilterGraph::lineColour, c.getColour (Colours::itemColour2));
    overlay->getSpectrum().setColour (FFTDisplayBase::fillColour, c.getColour (Colours::itemColour3));
    overlay->setOpaque (c.getColour (Colours::bgColour).isOpaque());
    overlay->setHandleFont (getFont());
    return overlay;
}

void FilterDragOverlayPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<CurveEq> (getMainController(), ids);
}

} // namespace orva
