#pragma once

// The knob of a container's macro parameter: a parameter knob with a connect
// mode, in which a drag on the knob carries a connection to another knob,
// and Delete or Backspace removes the macro parameter.

#include "interface/node_editor/ParameterSlider.h"

namespace nodeloom
{

class MacroParameterSlider : public juce::Component
{
public:
    MacroParameterSlider (NodeBase* containerNode, int parameterIndex);
    ~MacroParameterSlider() override;

    /** Connect mode: the knob is disabled and its drags start connection drags. */
    void setEditEnabled (bool shouldBeEnabled);
    bool isEditEnabled() const noexcept { return editEnabled; }

    /** The description a connection drag of this macro parameter carries. */
    juce::var createDragDescription() const;

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    ParameterSlider slider;

private:
    bool editEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroParameterSlider)
};

} // namespace nodeloom
