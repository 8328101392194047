#pragma once

// The expression node: every sample of every channel becomes the value of a
// one-line formula of "input", the node's "Code" property, compiled when the
// property changes (on the thread that changes it, never the audio thread).
//
// A compiled formula reaches the audio thread through a hand-off: the audio
// thread swaps it in at the start of a block or frame, and the formula it
// replaced is freed on the next change or with the node, never while the
// audio thread may still run it.

#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/dsp_language/api/CodeSeams.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace core
{

class simple_jit : public OrvaDspBase,
                   private juce::Value::Listener
{
public:
    simple_jit();
    ~simple_jit() override;

    void createParameters (juce::Array<ParameterData>&) override {}
    int getExtraWidth() const override { return 384; }
    int getExtraHeight() const override { return 50; }
    void initialise (NodeBase* node) override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* updater) override;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept {}

    /** The formula compiled last, compiled or not; null before any. Message thread. */
    tamo::ExpressionFunction::Ptr getExpression() const { return latest; }

    /** Compiles the code value's text again. Message thread. */
    void recompile() { compile (codeValue.toString()); }

    /** Stores the text into the code value and compiles it before it
        returns, also when it is the stored text already. Message thread. */
    void setCode (const juce::String& text);

    /** The stored "Code" value once bound to a node; before, a value of its
        own, whose changes compile (a display without a network). */
    juce::Value& getCodeValue() noexcept { return codeValue; }

private:
    struct Compiled
    {
        tamo::ExpressionFunction::Ptr function;
    };

    void compile (const juce::String& text);
    void valueChanged (juce::Value& v) override;
    void takeNewest() noexcept;

    Compiled active;
    orva::AudioThreadHandoff<Compiled> handoff;
    tamo::ExpressionFunction::Ptr latest;
    NodePropertyT<juce::String> code { "Code", juce::String ("input") };
    juce::Value codeValue { juce::var ("input") };
    juce::String compiledText;
    bool boundToNode = false;
};

void registerExpressionNode (NodeFactory& f);

} // namespace core
} // namespace nodeloom
