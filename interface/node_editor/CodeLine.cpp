#include "interface/node_editor/CodeLine.h"

#include "engine/node_graph/ExpressionNode.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace nodeloom
{
namespace core
{

SimpleJitComponent::SimpleJitComponent (simple_jit& n) : node (n)
{
    editor.setFont (orva::PopupLookAndFeel::getCodeFont (14.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff333333));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1).withAlpha ((juce::uint8) 153));
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    editor.addListener (this);
    addAndMakeVisible (editor);
    editor.setText (node.getCodeValue().toString(), juce::dontSendNotification);
    editor.applyFontToAllText (orva::PopupLookAndFeel::getCodeFont (14.0f));
    setSize (width, height);
}

SimpleJitComponent::~SimpleJitComponent()
{
    editor.removeListener (this);
}

void SimpleJitComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Unchanged text still writes the value: the node compiles it again.
    node.setCode (editor.getText());
    repaint();
}

void SimpleJitComponent::resized()
{
    editor.setBounds (0, 0, getWidth(), juce::jmin (getHeight(), 24));
}

void SimpleJitComponent::paint (juce::Graphics& g)
{
    const auto e = node.getExpression();

    if (e == nullptr)
    {
        setTooltip ({});
        g.fillAll (juce::Colours::white);
        return;
    }

    if (e->isValid())
    {
        setTooltip ({});
        g.fillAll (juce::Colour (0xff008000).withSaturation (0.2f).withBrightness (0.4f));
        return;
    }

    const auto message = e->getErrorMessage();
    setTooltip (message);
    g.fillAll (juce::Colour (0xffff0000).withSaturation (0.2f).withBrightness (0.2f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.setFont (orva::PopupLookAndFeel::getBoldFont (14.0f));
    const int b = juce::jmin (getHeight(), 26);
    g.drawText (message, juce::Rectangle<int> (2, getHeight() - b + 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, b - 4)),
                juce::Justification::left, true);
}

ExtraDisplay* createCodeLine (OrvaDspBase& object)
{
    if (auto* n = dynamic_cast<simple_jit*> (&object))
        return new SimpleJitComponent (*n);

    return nullptr;
}

} // namespace core
} // namespace nodeloom
