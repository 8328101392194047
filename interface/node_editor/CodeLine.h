#pragma once

// The expression node's code field: the formula above a strip whose colour
// says whether the node's formula compiled, with the compiler's message
// when it did not.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{
namespace core
{

class simple_jit;

/** 384 x 32: the text field covers the top 24 pixels; Return stores the
    whole text into the node's code value (the node compiles it). Paints
    white before any compile, green when the node's formula compiled, red
    with the error text in the strip below the field when it did not. The
    error text is also the component's tooltip. Message thread. */
class SimpleJitComponent : public juce::Component,
                           public juce::SettableTooltipClient,
                           public ExtraDisplay,
                           private juce::TextEditor::Listener
{
public:
    static constexpr int width = 384;
    static constexpr int height = 32;

    explicit SimpleJitComponent (simple_jit& node);
    ~SimpleJitComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getEditor() noexcept { return editor; }

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    simple_jit& node;
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleJitComponent)
};

ExtraDisplay* createCodeLine (OrvaDspBase& object);

} // namespace core
} // namespace nodeloom
