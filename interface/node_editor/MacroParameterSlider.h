// stand-in: replaced by the real class at merge
#pragma once

#include "interface/node_editor/ParameterSlider.h"

namespace nodeloom
{

class MacroParameterSlider : public juce::Component
{
public:
    MacroParameterSlider (NodeBase* containerNode, int parameterIndex);
    void setEditEnabled (bool shouldBeEnabled);
    ParameterSlider slider;

    void resized() override;
};

} // namespace nodeloom
