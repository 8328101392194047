// stand-in: replaced by the real class at merge
#include "interface/node_editor/MacroParameterSlider.h"

namespace nodeloom
{

MacroParameterSlider::MacroParameterSlider (NodeBase* containerNode, int parameterIndex) : slider (containerNode, parameterIndex)
{
    addAndMakeVisible (slider);
}

void MacroParameterSlider::setEditEnabled (bool shouldBeEnabled) { slider.setEnabled (shouldBeEnabled); }

void MacroParameterSlider::resized() { slider.setBounds (getLocalBounds()); }

} // namespace nodeloom
