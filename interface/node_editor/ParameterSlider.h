// stand-in: replaced by the real class at merge
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{

class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider (NodeBase* node, int parameterIndex);
    ~ParameterSlider() override;
    juce::WeakReference<NodeBase::Parameter> parameterToControl;
    juce::ValueTree pTree;
    NodeBase* getNode() const;

private:
    juce::WeakReference<NodeBase> node;
};

} // namespace nodeloom
