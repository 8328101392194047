#pragma once

// A node whose value drives parameters of other nodes: its targets (the
// "ModulationTarget" trees of its "ModulationTargets"), the send of a value
// to them on the audio thread and the ring buffer of the values sent, which
// displays and scripts read.

#include <vector>

#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/node_graph/Connections.h"

namespace nodeloom
{

/** The base of every leaf node. The target list follows "ModulationTargets"
    on the thread that edits the tree and reaches the audio thread as a
    whole new list (built aside, taken in at the next send, the old one freed
    off the audio thread). The ring buffer is made in prepare() (under the
    network's write lock) and read by other threads through a reference, so
    a reader never sees it freed. */
class ModulationSourceNode : public NodeBase
{
public:
    class ModulationTarget;

    static constexpr int ringBufferSize = 65536;

    ModulationSourceNode (DspNetwork* parentNetwork, juce::ValueTree nodeTree);
    ~ModulationSourceNode() override;

    /** A new ring buffer, the recording rate for the sample rate, then the targets checked. */
    void prepare (PrepareSpecs specs) override;

    /** True for a node that sends modulation. */
    virtual bool isModulationSource() const { return false; }

    virtual bool isUsingModulation() const { return false; }

    /** "ModulationTargets", made when missing. */
    juce::ValueTree getModulationTargetTree();

    /** The target of the parameter there is, else a new "ModulationTarget"
        tree (the parameter's range, "SetValue", enabled). Not the audio thread. */
    juce::var addModulationTarget (NodeBase::Parameter* parameter);

    /** After the first prepare: drops every target whose node or parameter
        is not there (their trees stay). */
    void checkTargets();

    /** Records the value (for numSamples samples of audio) and applies it to
        every target. Audio thread: no allocation, no wait. */
    void sendValueToTargets (double value, int numSamples) noexcept;

    /** For a source that sends only when its value changed: the last value
        sent goes again to the targets when one of them skipped it (busy) or
        a new target list came in since. Audio thread: no allocation, no wait. */
    void resendLastValue() noexcept;

    /** The ring buffer, oldest value first, into the first channel of a
        buffer of ringBufferSize samples; the count of values written since
        the last call, 0 without a buffer or while a write goes on. Not the audio thread. */
    int fillAnalysisBuffer (juce::AudioSampleBuffer& b);

    bool copyModulationSignal (float* destination, int n) override;

    /** false: values go to the targets as they are, not mapped from 0..1. */
    void setScaleModulationValue (bool shouldScale) noexcept { scaleModulationValue.store (shouldScale); }
    bool isScalingModulationValue() const noexcept { return scaleModulationValue.load(); }

    int getNumTargets() const noexcept { return (int) targets.size(); }
    ModulationTarget* getTarget (int index) const noexcept;

private:
    struct RingBuffer : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<RingBuffer>;

        std::atomic<bool> writing { false };
        std::atomic<int> numAvailable { 0 };
        std::atomic<int> writeIndex { 0 };
        std::atomic<float> data[ringBufferSize] {};
    };

    using TargetList = std::vector<juce::ReferenceCountedObjectPtr<ModulationTarget>>;

    void targetTreeChanged (juce::ValueTree child, bool wasAdded);
    void publishTargets();
    RingBuffer::Ptr getRingBuffer() const;

    /** Takes a waiting target list in; true when one came. */
    bool takeTargets() noexcept;
    void sendToActiveTargets (double value) noexcept;

    double ringBufferFactor = 1.0;
    bool prepared = false;

    // The last value sent, and whether it must go again (audio thread).
    double lastSentValue = 0.0;
    bool hasSentValue = false, resendPending = false;
    std::atomic<bool> targetsTakenInPrepare { false };
    std::atomic<bool> scaleModulationValue { true };

    orva::valuetree::ChildListener targetListener;
    TargetList targets;

    // What the audio thread sends to, and the lists on their way there and back.
    TargetList activeTargets;
    orva::AudioThreadHandoff<TargetList> targetHandoff;

    std::atomic<RingBuffer*> ringBuffer { nullptr };
    RingBuffer::Ptr ringOwner;
    mutable juce::SpinLock ringLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSourceNode)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationSourceNode)
};

/** One target of a modulation source. What the audio thread reads (the
    resolved parameter, enabled, the op type) is atomic; the range, the
    inversion and the compiled expression change under the target's spin
    lock, which the send only tries (a busy target skips the value, which
    its source sends again with its next block). */
class ModulationSourceNode::ModulationTarget : public ConnectionBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulationTarget>;

    ModulationTarget (ModulationSourceNode* source, juce::ValueTree targetTree);
    ~ModulationTarget() override;

    bool isModulationTarget() const override { return true; }

    /** Finds the node and the parameter of the tree; a node that is not
        attached (and not being moved) disables the target. Not the audio thread. */
    bool findTarget();

    bool isResolved() const noexcept { return resolved.load() != nullptr; }
    bool isEnabled() const noexcept { return enabled.load(); }

    /** Compiles the text (empty: none); a failing text leaves the last one in force. */
    void setExpression (const juce::String& text);
    const juce::String& getExpressionError() const noexcept { return expressionError; }

    /** The value mapped (scaled) or as it is, through the expression, to the
        parameter; false when it was skipped because the range or the
        expression was being changed. Audio thread. */
    bool send (double value, bool scaled) noexcept;

private:
    void readRange();

    orva::valuetree::PropertyListener expressionListener, rangeListener, enabledListener;
    juce::WeakReference<ModulationSourceNode> source;
    std::atomic<bool> enabled { true };
    std::atomic<NodeBase::Parameter*> resolved { nullptr };

    orva::SpinLock expressionLock;
    tamo::ExpressionFunction::Ptr expression;
    juce::NormalisableRange<double> connectionRange;
    bool inverted = false;
    juce::String expressionError;
};

} // namespace nodeloom
