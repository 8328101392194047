/*
 * Compiles the formula text when it changes and runs the result over every sample. Before a node
 * is bound, a change of the code value starts the compile; afterwards the property's callback
 * does. Each compile publishes a fresh function to the handoff, and the audio side picks it up
 * before it works on a block or frame.
 */
#include "engine/node_graph/ExpressionNode.h"

#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace core
{

simple_jit::simple_jit()
{
    codeValue.addListener (this);
}

simple_jit::~simple_jit()
{
    codeValue.removeListener (this);
    // The callback captures this, so it is cleared before the object goes.
    code.setAdditionalCallback ({});
}

// JUCE delivers this call asynchronously, so text that setCode() has compiled already turns up
// here again; the comparison with compiledText keeps it from compiling twice.
void simple_jit::valueChanged (juce::Value& v)
{
    // Bound, the property's callback compiles.
    if (! boundToNode && v.toString() != compiledText)
        compile (v.toString());
}

void simple_jit::setCode (const juce::String& text)
{
    // Compared before the store, which makes the two equal. Storing the same text raises no
    // change, so that case has to compile below.
    const bool unchanged = codeValue.toString() == text;
    codeValue.setValue (text);

    // A bound value compiled it in its property's callback.
    if (unchanged || ! boundToNode)
        compile (text);
}

void simple_jit::initialise (NodeBase* node)
{
    code.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) { compile (v.toString()); });
    code.initialise (node, this);

    const bool firstBinding = node != nullptr && ! boundToNode;

    if (node != nullptr)
    {
        boundToNode = true;
        codeValue.referTo (node->getCodeValue());
    }

    // A second binding (the network asked again) keeps what it compiled.
    if (firstBinding || latest == nullptr)
        compile (code.getValue());
}

void simple_jit::compile (const juce::String& text)
{
    compiledText = text;
    auto next = std::make_unique<Compiled>();
    next->function = tamo::ExpressionFunction::create (text);
    latest = next->function;

    // What the audio thread replaced last goes first, so it takes the new one.
    auto replaced = handoff.collectReplaced();
    auto superseded = handoff.publish (std::move (next));
}

void simple_jit::takeNewest() noexcept
{
    handoff.take ([this] (Compiled& next) noexcept
    {
        // The swap leaves the old function in next, so handing next back lets compile() release it
        // instead of this thread.
        std::swap (active.function, next.function);
        return &next;
    });
}

void simple_jit::process (SignalBlock& d) noexcept
{
    takeNewest();
    auto* f = active.function.get();

    // Without a valid function the signal passes through unchanged.
    if (f == nullptr || ! f->isValid())
        return;

    for (int c = 0; c < d.numChannels; ++c)
        for (auto* s = d.data[c], *e = s + d.numSamples; s != e; ++s)
            *s = (float) f->getValue ((double) *s);
}

void simple_jit::processSingle (float* frame, int numChannels) noexcept
{
    takeNewest();
    auto* f = active.function.get();

    if (f == nullptr || ! f->isValid())
        return;

    for (int c = 0; c < numChannels; ++c)
        frame[c] = (float) f->getValue ((double) frame[c]);
}

ExtraDisplay* simple_jit::createExtraComponent (orva::PooledUIUpdater* updater)
{
    return NodeDisplays::create (NodeDisplays::Kind::codeLine, *this, updater);
}

void registerExpressionNode (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<simple_jit>> ("simple_jit"));
}

} // namespace core
} // namespace nodeloom
