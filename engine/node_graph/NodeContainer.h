#pragma once

// The part every container shares: the child list that follows the
// "Nodes" tree, the preparation it hands on, the macro parameters of its
// "Parameters" tree, and the two kinds of container built on it.

#include <optional>
#include <vector>

#include "engine/node_graph/NodeParameter.h"

namespace nodeloom
{

/** The network's write lock for the scope (nothing without a network). */
class ScopedNetworkWriteLock
{
public:
    explicit ScopedNetworkWriteLock (DspNetwork* n);

private:
    std::optional<orva::SpinReadWriteLock::ScopedWriteLock> held;

    JUCE_DECLARE_NON_COPYABLE (ScopedNetworkWriteLock)
};

/** The mix-in of every container node.

    The child list holds weak references in the order of the child trees in
    "Nodes" (the processing order); the network owns the nodes. It follows
    additions to and removals from "Nodes" synchronously, on the thread that
    edits the tree, and changes only under the network's write lock, which
    the audio thread tries before it reads it. A change of "NumChannels" of
    the container or of a child prepares the container again once it has
    been prepared.

    A script assigns a node to the container at an index (and a number
    removes the child tree there) and reads the child at an index.
*/
class NodeContainer : public orva::AssignableObject
{
public:
    class MacroParameter;

    NodeContainer() = default;
    ~NodeContainer() override;

    /** The node that is this container. */
    virtual NodeBase& getContainerNode() noexcept = 0;
    const NodeBase& getContainerNode() const noexcept { return const_cast<NodeContainer*> (this)->getContainerNode(); }

    // AssignableObject
    void storeAt (int index, const juce::var& newValue) override;
    juce::var loadAt (int index) const override;
    int indexForKey (const juce::var& key) const override { return (int) key; }

    /** The parent container's answer, else the network's polyphony. */
    virtual bool isInPolyphonicNetwork() const;

    virtual int getChildBlockSize() const { return incomingBlockSize; }
    virtual double getChildSampleRate() const { return incomingSampleRate; }

    /** After "NumChannels" of the container (changed: null) or of a direct child changed. */
    virtual void onChannelLayoutChange (NodeBase* changed) { juce::ignoreUnused (changed); }

    /** "Nodes", made when missing. */
    juce::ValueTree getChildNodeTree();

    /** Registers the tree listeners; the concrete container calls it once at
        the end of its constructor. */
    void startListening();

    /** Stores the incoming rate, block size and voice index, then writes the
        children's rate and block size into the record. */
    void rememberSpecs (PrepareSpecs& specs);

    /** rememberSpecs(), then each child prepared (its parameters given the
        voice index) and reset. Under the network's write lock. */
    void prepareChildren (PrepareSpecs specs);

    void resetChildren() noexcept;

    /** Every node below the container, depth first, each container before its children. */
    juce::Array<NodeBase*> collectAllChildren() const;

    bool hasPolyphonicContent() const;

    int getNumChildren() const noexcept { return children.size(); }
    NodeBase* getChild (int index) const noexcept { return children[index].get(); }

    double getIncomingSampleRate() const noexcept { return incomingSampleRate; }
    int getIncomingBlockSize() const noexcept { return incomingBlockSize; }
    VoiceIndex* getStoredVoiceIndex() const noexcept { return voiceIndex; }
    bool isPrepared() const noexcept { return incomingSampleRate > 0.0; }

    /** Every macro parameter's connections built anew (once the network has built all its nodes). */
    void rebuildMacroParameters();

    /** Prepares the container again with its stored specs and its own channel count. */
    void prepareAgain();

    /** Calls f (NodeBase&) for every live child in order. */
    template <class F>
    forcedinline void forEachChild (F&& f) noexcept
    {
        for (auto& c : children)
            if (auto* n = c.get())
                f (*n);
    }

protected:
    double incomingSampleRate = 0.0;
    int incomingBlockSize = 0;
    VoiceIndex* voiceIndex = nullptr;

private:
    void childTreeChanged (juce::ValueTree child, bool wasAdded);
    void parameterTreeChanged (juce::ValueTree child, bool wasAdded);
    void channelsChanged (juce::ValueTree tree);

    juce::Array<juce::WeakReference<NodeBase>> children;
    orva::valuetree::ChildListener childListener, parameterListener;
    orva::valuetree::RecursivePropertyListener channelListener;
    bool channelGuard = false;
};

/** A parameter of a container ("Parameters" of its tree). Its callback is
    what its connections make of it; without connections it keeps its value
    and changes nothing else. */
class NodeContainer::MacroParameter : public NodeBase::Parameter
{
public:
    class Connection;

    MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree);
    ~MacroParameter() override;

    /** "Connections" of the parameter's tree, made when missing. */
    juce::ValueTree getConnectionTree();

    /** The connection to the parameter: the one there is, else a new tree
        (the parameter's range, "SetValue", "Identity"). Not the audio thread. */
    juce::var addParameterTarget (NodeBase::Parameter* target);

    /** A bypass connection of the macro parameter that the description names
        ("ID" the container, "ParameterId" the parameter) to the node:
        window 0.5 to 1.1; the node gets "DynamicBypass". */
    static void connectToBypass (NodeBase* node, const juce::var& description);

    /** "SetValue", "Multiply" or "Add" of the first connection to the parameter; empty for none. */
    juce::String getOpTypeForParameter (NodeBase::Parameter* target) const;

    /** Builds the connections of "Connections" anew and installs the callback
        they make. A connection that reaches nothing is removed from the tree,
        but not while the network is still being built: the network rebuilds
        every macro parameter once all its nodes exist. Not the audio thread. */
    void rebuildCallback();

    int getNumConnections() const noexcept { return (int) connections.size(); }
    Connection* getConnection (int index) const noexcept;

private:
    juce::NormalisableRange<double> inputRange;
    orva::valuetree::ChildListener connectionListener;
    orva::valuetree::RecursivePropertyListener rangeListener, expressionListener;
    std::vector<juce::ReferenceCountedObjectPtr<Connection>> connections;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroParameter)
};

//==============================================================================
/** Runs the children of a container one after the other, each child on the
    output of the one before; no bypass test (each child honours its own). */
class DynamicSerialProcessor
{
public:
    void initialise (NodeContainer* c) noexcept { container = c; }

    void process (SignalBlock& block) noexcept
    {
        container->forEachChild ([&] (NodeBase& n) { n.process (block); });
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        container->forEachChild ([&] (NodeBase& n) { n.processFrame (frame, numChannels); });
    }

    void reset() noexcept { container->resetChildren(); }

    void handleEvent (orva::OrvaEvent& e) noexcept
    {
        container->forEachChild ([&] (NodeBase& n) { n.handleEvent (e); });
    }

private:
    NodeContainer* container = nullptr;
};

//==============================================================================
/** A container whose children run in series. */
class SerialNode : public NodeBase,
                   public NodeContainer
{
public:
    SerialNode (DspNetwork* n, juce::ValueTree t) : NodeBase (n, t) {}

    NodeBase& getContainerNode() noexcept override { return *this; }
    NodeContainer* asContainer() noexcept override { return this; }

    /** The whole class text of the container (empty when it can't be
        exported), or its type name: "ID" + "_". */
    juce::String getExportTypeName (bool outerClass = false) const override;

    /** The children stacked: width at least 128 (or 100 per parameter + 50),
        the header 58 (134 with "ShowParameters"), folded 128 x 24. */
    juce::Rectangle<int> getPositionInCanvas (juce::Point<int> topLeft) const override;

protected:
    /** The children stacked below the header, at least minWidth wide (not
        yet folded or moved for display). */
    juce::Rectangle<int> getStackedBounds (juce::Point<int> topLeft, int minWidth) const;

    /** Bypassed as the children were last prepared. The containers whose
        children are prepared for another block size while bypassed process
        by it, so that a child never gets a block it was not prepared for. */
    bool isProcessingBypassed() const noexcept { return processingBypass.load (std::memory_order_relaxed); }

    /** Each change of "Bypassed" prepares the container again (once it was
        prepared); its prepare() stores the state with storeProcessingBypass(). */
    void prepareAgainOnBypassChange();
    void storeProcessingBypass() noexcept { processingBypass.store (isBypassed()); }

    DynamicSerialProcessor serialProcessor;

private:
    std::atomic<bool> processingBypass { false };
    orva::valuetree::PropertyListener bypassListener;
};

/** A container whose children each see the same input. */
class ParallelNode : public NodeBase,
                     public NodeContainer
{
public:
    ParallelNode (DspNetwork* n, juce::ValueTree t) : NodeBase (n, t) {}

    NodeBase& getContainerNode() noexcept override { return *this; }
    NodeContainer* asContainer() noexcept override { return this; }

    /** As the serial containers' (see SerialNode). */
    juce::String getExportTypeName (bool outerClass = false) const override;

    /** The children side by side below the header. */
    juce::Rectangle<int> getPositionInCanvas (juce::Point<int> topLeft) const override;
};

} // namespace nodeloom
