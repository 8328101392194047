#pragma once

#include "interface/floating_tiles/PanelWithProcessorConnection.h"

namespace nodeloom
{

/** "DspNetworkGraph": the node editor of one network of a script module.
    The module list holds every script module of the tree, the index list the
    network ids of the connected module; an index picks the network by its
    position and shows it in a scrollable graph window. An index past the
    list, or a module that holds no networks, shows nothing. The product
    registers no such panel: a layout adds it to its tiles' factories.
    Message thread.

    @see DspNetworkGraph::ScrollableParent
*/
class NetworkEditorPanel : public orva::PanelWithProcessorConnection
{
public:
    explicit NetworkEditorPanel (orva::FloatingTile* parent);

    static juce::Identifier getPanelId() { return "DspNetworkGraph"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    juce::Identifier getProcessorTypeId() const override { return "ScriptProcessor"; }

    /** A DspNetworkGraph::ScrollableParent over the network, or nullptr. */
    juce::Component* createContentComponent (int index) override;
    void fillModuleList (juce::StringArray& ids) override;
    void fillIndexList (juce::StringArray& names) override;
    bool hasSubIndex() const override { return true; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkEditorPanel)
};

} // namespace nodeloom
