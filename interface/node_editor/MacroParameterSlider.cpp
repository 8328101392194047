/*
 * Wraps a parameter knob so that, in connect mode, a drag on the knob starts a connection drag
 * instead of changing its value. setEditEnabled switches the mode by disabling the knob and
 * listening to its mouse events; mouseDrag and paintOverChildren then follow the editEnabled flag.
 * keyPressed works in either mode and posts the removal of the parameter's tree to the message
 * queue.
 */
#include "interface/node_editor/MacroParameterSlider.h"

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

MacroParameterSlider::MacroParameterSlider (NodeBase* containerNode, int parameterIndex)
    : slider (containerNode, parameterIndex)
{
    addAndMakeVisible (slider);
    setWantsKeyboardFocus (true);
}

MacroParameterSlider::~MacroParameterSlider()
{
    slider.removeMouseListener (this);
}

void MacroParameterSlider::setEditEnabled (bool shouldBeEnabled)
{
    slider.setEnabled (! shouldBeEnabled);
    editEnabled = shouldBeEnabled;

    // Both modes start from an unregistered listener, so leaving connect mode needs no further
    // step.
    slider.removeMouseListener (this);

    if (shouldBeEnabled)
        slider.addMouseListener (this, true);

    repaint();
}

juce::var MacroParameterSlider::createDragDescription() const
{
    auto* n = slider.getNode();
    auto* description = new juce::DynamicObject();
    description->setProperty (PropertyIds::ModulationTarget, false);
    description->setProperty (PropertyIds::ID, n != nullptr ? n->getValueTree()[PropertyIds::ID] : juce::var());
    description->setProperty (PropertyIds::ParameterId, slider.pTree[PropertyIds::ID]);
    return juce::var (description);
}

void MacroParameterSlider::resized()
{
    // The bottom 10 pixels stay free of the knob: a height of 58 gives it 48, and a height of 6
    // gives it 0 rather than a negative value.
    slider.setBounds (0, 0, getWidth(), getHeight() - juce::jmin (getHeight(), 10));
}

void MacroParameterSlider::paintOverChildren (juce::Graphics& g)
{
    if (! editEnabled)
        return;

    const auto area = juce::Rectangle<float> (2.0f, 2.0f, (float) juce::jmax (getWidth() - 4, 0), (float) juce::jmax (getHeight() - 4, 0));
    g.setColour (juce::Colour (0x3390FFB1));
    g.fillRoundedRectangle (area, 3.0f);

    // Passing true also counts focus held by a child, so the outline stays when the knob itself is
    // focused.
    if (hasKeyboardFocus (true))
    {
        g.setColour (juce::Colour (0xFF90FFB1));
        g.drawRect (area, 1.0f);
    }
}

void MacroParameterSlider::mouseDrag (const juce::MouseEvent&)
{
    if (! editEnabled)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (createDragDescription(), &slider);
}

bool MacroParameterSlider::keyPressed (const juce::KeyPress& key)
{
    const bool removeKey = key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey);
    const auto mods = key.getModifiers();

    // Returning false with a modifier held leaves the key to the other handlers.
    if (! removeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // The network is asked for its undo manager when the removal runs: it may be gone by then.
    auto tree = slider.pTree;
    juce::WeakReference<NodeBase> container (slider.getNode());

    // Removing the tree may delete this component, so it waits until the key callback has
    // returned, and the lambda captures no this.
    juce::MessageManager::callAsync ([tree, container]() mutable
    {
        auto parent = tree.getParent();

        // A tree without a parent was already removed, for instance by a second key press queued
        // before the first ran.
        if (! parent.isValid())
            return;

        auto* n = container.get();
        auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
        parent.removeChild (tree, network != nullptr ? network->getUndoManager() : nullptr);
    });

    return true;
}

void MacroParameterSlider::focusGained (FocusChangeType) { repaint(); }
void MacroParameterSlider::focusLost (FocusChangeType) { repaint(); }

} // namespace nodeloom
