/*
 * Fills a tile with the graph of the network chosen by module and index. The index counts through
 * the same id list that fillIndexList shows, so both must keep one order.
 */
#include "interface/node_editor/NetworkEditorPanel.h"

#include "engine/script_processors/JavascriptProcessor.h"
#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{

NetworkEditorPanel::NetworkEditorPanel (orva::FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Component* NetworkEditorPanel::createContentComponent (int index)
{
    auto* holder = dynamic_cast<DspNetwork::Holder*> (getCurrentProcessor());

    if (holder == nullptr)
        return nullptr;

    // An index outside the list yields an empty string, which the next test turns into no content.
    const auto id = holder->getIdList()[index];

    if (id.isEmpty())
        return nullptr;

    auto* network = holder->getOrCreate (id);
    return network != nullptr ? new DspNetworkGraph::ScrollableParent (network) : nullptr;
}

void NetworkEditorPanel::fillModuleList (juce::StringArray& ids)
{
    fillModuleListWithType<orva::JavascriptProcessor> (getMainController(), ids);
}

void NetworkEditorPanel::fillIndexList (juce::StringArray& names)
{
    if (auto* holder = dynamic_cast<DspNetwork::Holder*> (getConnectedProcessor()))
        names.addArray (holder->getIdList());
}

} // namespace nodeloom
