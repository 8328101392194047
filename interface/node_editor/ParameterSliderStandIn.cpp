// stand-in: replaced by the real class at merge
#include "interface/node_editor/ParameterSlider.h"

namespace nodeloom
{

// Takes the parameter's name and value once and installs no listeners, so later changes in the
// tree do not reach the knob. A null node or missing parameter leaves parameterToControl null and
// pTree invalid.
ParameterSlider::ParameterSlider (NodeBase* n, int parameterIndex) : node (n)
{
    if (auto* p = n != nullptr ? n->getParameter (parameterIndex) : nullptr)
    {
        parameterToControl = p;
        pTree = p->getValueTree();
        setName (pTree[PropertyIds::ID].toString());
        setValue (p->getValue(), juce::dontSendNotification);
    }

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 18);
}

ParameterSlider::~ParameterSlider() = default;

NodeBase* ParameterSlider::getNode() const { return node.get(); }

} // namespace nodeloom
