#pragma once

// A node network, the holder that owns a script processor's networks, and
// the parameter handler through which the processor's host parameters reach
// the root node.

#include <memory>
#include <unordered_map>

#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/node_graph/NodeParameter.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva
{
class MainController;
class Processor;
}

namespace nodeloom
{

class NodeFactory;

/** The keys held while a node is clicked. */
struct SelectionKeys
{
    bool shift = false, command = false, alt = false;
};

/** One DSP node graph, defined by a "Network" tree (shared with its holder,
    never copied): one node object for every "Node" tree, all kept in a flat
    list in order of creation, and the root, the node of the tree's first
    child, which the holder prepares and processes.

    The network lock guards what the audio thread reads: processing and
    every change of a child list, a parameter list or a prepared state. The
    audio thread only tries it and leaves its buffers untouched while another
    thread holds it; every other thread takes it for writing (prepare, the
    containers' tree listeners), which it may take again inside.

    Script methods: "processBlock" (any thread), "prepareToPlay", "create",
    "get", "setForwardControlsToParameters".
*/
class DspNetwork : public orva::ConstScriptingObject,
                   private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspNetwork>;

    class Holder;

    /** The root's parameters as the processor's host parameters, by index. */
    class NetworkParameterHandler : public orva::ScriptParameterHandler
    {
    public:
        explicit NetworkParameterHandler (DspNetwork& n) : network (n) {}

        juce::Identifier getParameterId (int index) const override;

        /** The root's parameters now; 0 without a root. */
        int getNumParameters() const override;

        /** Ignored beyond the count or without a root. Any thread. */
        void setParameter (int index, float newValue) override;

        /** The current voice's value; 0 beyond the count or without a root. Any thread. */
        float getParameter (int index) const override;

        /** The root parameter's range, or a normalised one. Any thread. */
        juce::Range<float> getParameterRange (int index) const;

    private:
        DspNetwork& network;
    };

    /** An editor component that follows the selection. */
    struct SelectionListener
    {
        virtual ~SelectionListener() = default;
        virtual void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SelectionListener)
    };

    /** Builds every node of the tree (children before their parents) and the
        root from its first child. Reasons for what was left out or changed
        are added to restoreReasons when given. Not the audio thread. */
    DspNetwork (orva::ProcessorWithScriptingContent* scriptProcessor, juce::ValueTree networkTree, bool isPolyphonic,
                Holder* ownerHolder = nullptr, juce::StringArray* restoreReasons = nullptr);
    ~DspNetwork() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    static juce::Identifier getStaticObjectName();
    juce::String valueText() const override { return getId(); }

    juce::String getId() const { return data[PropertyIds::ID].toString(); }

    //==============================================================================
    // Lookups and creation (the thread that edits the network)

    /** A node object itself; the network's "ID" gives the root; another text
        the first node whose "ID" it is; otherwise (an empty text too) void. */
    juce::var get (const juce::var& idOrNode) const;

    NodeBase* findNodeById (const juce::String& id) const;

    /** The node whose tree is that very tree (not an equal copy). */
    NodeBase* findNodeForTree (const juce::ValueTree& tree) const;

    /** Builds the tree's children, then the node itself; without force an id
        that a node already has gives that node. Null when no factory knows
        the path. */
    NodeBase* createNodeFromTree (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreation);

    /** The node of that id, else a new detached one of the path. Void when
        no factory knows the path. */
    juce::var create (const juce::String& path, juce::String id);

    /** The id itself when it is free, else the first free one with the next
        trailing number (gain -> gain1, gain7 -> gain8, gain07 -> gain08),
        which is added to handedOut. */
    juce::String makeUniqueNodeId (const juce::String& id, juce::StringArray& handedOut) const;

    /** A deep copy in which every node id the network has is replaced by a
        free one, with the references inside the copy following. */
    juce::ValueTree copyTreeWithFreshIds (const juce::ValueTree& tree) const;

    /** "NodeId" of every "Connection" and "ModulationTarget" and "Value" of
        every "Connection" property from the old id to the new one. */
    static void renameNodeReferences (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId,
                                      juce::UndoManager* um);

    bool isNodeAttached (const NodeBase* node) const;

    /** Releases the first detached node of that id; true when one went. */
    bool removeUnusedNode (const juce::String& id);

    juce::Array<juce::WeakReference<NodeBase>> getDetachedNodes() const;
    juce::StringArray getDetachedNodeIds() const;

    juce::StringArray getAllFactoryPaths() const;
    juce::StringArray getFactoryIds() const;

    int getNumNodes() const noexcept { return nodes.size(); }
    NodeBase* getNode (int index) const noexcept { return nodes[index].get(); }

    //==============================================================================
    // Preparing and processing

    /** Prepares the root for the rate and block size (truncated); nothing
        for a rate that is not above 0 (or beyond Limits::maxSampleRate) or a
        block size outside 1..Limits::maxBlockSize. Not the audio thread. */
    void prepareToPlay (double sampleRate, double blockSize);

    /** The buffer's channels (at most maxChannels) through the root, with
        the events. Leaves the buffer as it is while the network is busy or
        has no root. Audio thread. */
    void process (juce::AudioSampleBuffer& buffer, const orva::OrvaEventBuffer* events) noexcept;

    /** The same for a block of channel pointers. */
    void process (SignalBlock& block) noexcept;

    /** The script's "processBlock": one buffer per channel, all of one
        length, at most maxChannels. Anything else is reported and processes
        nothing; a busy network leaves the buffers. Any thread. */
    void processBlock (const juce::var& buffers);

    /** The root's reset, event handling (of a copy) or processing for one
        voice, in the voice's scope (voice -1: outside any voice). Audio
        thread; a busy network, or one without a root, does nothing and
        answers false. */
    bool resetVoice (int voice) noexcept;
    bool handleVoiceEvent (int voice, const orva::OrvaEvent& e) noexcept;

    /** With clearFirst the block's samples are cleared before the root
        processes them, and left as they are when the network is busy. */
    bool processVoice (int voice, SignalBlock& block, bool clearFirst = false) noexcept;

    /** The root's "NumChannels", limited to 1..maxChannels. */
    void setNumChannels (int numChannels);

    //==============================================================================
    NodeBase* getRootNode() const noexcept { return root.get(); }
    juce::ValueTree getValueTree() const { return data; }
    bool isPolyphonic() const noexcept { return voiceIndex.isPolyphonic(); }
    VoiceIndex& getVoiceIndex() noexcept { return voiceIndex; }
    orva::SpinReadWriteLock& getNetworkLock() noexcept { return networkLock; }
    /** The undo manager while undo is on and it is not undoing or redoing
        itself; null otherwise. Message thread. */
    juce::UndoManager* getUndoManager() const noexcept;

    /** Off at first; the editor switches it on. Switching it off forgets
        every record. Message thread. */
    void setUndoEnabled (bool shouldBeEnabled);
    bool isUndoEnabled() const noexcept { return undoEnabled; }

    /** The manager itself, also while it is off or busy (for undo() and redo()). */
    juce::UndoManager& getUndoManagerObject() noexcept { return undoManager; }

    Holder* getHolder() const noexcept;
    orva::MainController* getMainController() const noexcept;
    NetworkParameterHandler& getParameterHandler() noexcept { return parameterHandler; }

    bool isForwardingControlsToParameters() const noexcept { return forwardControls.load (std::memory_order_relaxed); }
    void setForwardControlsToParameters (bool shouldForward);

    /** True while the constructor builds the nodes of the tree. */
    bool isBeingBuilt() const noexcept { return idsInConstruction != nullptr; }

    /** The last prepared rate and block size (0 before). */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

    //==============================================================================
    // Selection (message thread)

    /** With shift the node is added, with command it is toggled, otherwise
        it becomes the only one; with any of them held nothing happens while
        an ancestor of it is selected. */
    void selectNode (NodeBase* node, SelectionKeys keys = {});
    bool isSelected (const NodeBase* node) const;
    void deselect (NodeBase* node);
    void deselectAll();
    const juce::Array<juce::WeakReference<NodeBase>>& getSelection() const noexcept { return selection; }
    void addSelectionListener (SelectionListener* l);
    void removeSelectionListener (SelectionListener* l);

private:
    friend class NodeBase;

    bool isIdTaken (const juce::String& id) const;
    void idChanged (const juce::ValueTree& tree);
    void sendSelectionChange();
    void handleAsyncUpdate() override;
    void addReason (const juce::String& text);

    NetworkParameterHandler parameterHandler { *this };
    std::atomic<bool> forwardControls { true };
    VoiceIndex voiceIndex;

    juce::OwnedArray<NodeFactory> ownedFactories;
    juce::Array<NodeFactory*> factories;

    orva::valuetree::RecursivePropertyListener idListener;
    orva::SpinReadWriteLock networkLock;
    mutable juce::UndoManager undoManager;
    bool undoEnabled = false;
    juce::WeakReference<Holder> holder;
    juce::ValueTree data;
    float* channelPointers[maxChannels] = {};

    NodeBase::List nodes;
    NodeBase::Ptr root;

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    juce::Array<juce::WeakReference<NodeBase>> selection;
    juce::Array<juce::WeakReference<SelectionListener>> selectionListeners;

    // while the constructor builds the tree: the nodes by the ids handed out
    // (unique while it builds), and where the reasons go
    std::unique_ptr<std::unordered_map<juce::String, NodeBase*>> idsInConstruction;
    juce::StringArray* reasons = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspNetwork)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspNetwork)
};

//==============================================================================
/** The side of a script processor that owns node networks: their list in
    order of creation or restore, the active one, which the processor
    renders, and their storage under "Networks" in the processor's state.

    The list and the active network change only while the audio is not
    rendered (under the engine's audio lock when the processor is live); the
    replaced networks are released afterwards, off the audio thread.
*/
class DspNetwork::Holder
{
public:
    Holder() = default;
    virtual ~Holder();

    /** Whether the networks this holder makes are polyphonic. */
    virtual bool isPolyphonic() const { return false; }

    /** The processor whose script objects the networks are. */
    virtual orva::ProcessorWithScriptingContent* getNetworkScriptProcessor() = 0;

    /** The module that holds the networks (for its id, the audio lock). */
    virtual orva::Processor* getNetworkProcessor() = 0;

    /** The modulation of the holder's own chains that its networks' nodes
        read (a script synthesiser's): false when it has none. Then, on the
        audio thread while it renders a voice, the value of chain chainIndex
        (1 pitch, 2 and 3 the extra chains) at a sample offset of its block. */
    virtual bool providesModulationForNodes() const noexcept { return false; }
    virtual double getModulationValueForNode (int chainIndex, int offset) const noexcept { juce::ignoreUnused (chainIndex, offset); return 1.0; }

    /** The rate and block size its chains are prepared for, and the offset in
        the block of the voice it starts now (audio thread). */
    virtual double getModulationSampleRate() const noexcept { return 0.0; }
    virtual int getModulationBlockSize() const noexcept { return 0; }
    virtual int getStartingVoiceOffset() const noexcept { return 0; }

    /** Prepares a network the holder is about to make active, before the
        audio thread can reach it (as the processor prepares its active
        network). Does nothing in the base. */
    virtual void prepareNetworkForPlayback (DspNetwork& network) { juce::ignoreUnused (network); }

    /** The held network of that id; else a new one (its root a chain), which
        becomes the active one. Not the audio thread. */
    DspNetwork* getOrCreate (const juce::String& id);

    juce::StringArray getIdList() const;

    /** The network the processor renders; any thread (the audio thread reads
        it at every block). */
    DspNetwork* getActiveNetwork() const noexcept { return activeNetwork.load (std::memory_order_acquire); }

    int getNumNetworks() const noexcept { return networks.size(); }
    DspNetwork* getNetwork (int index) const noexcept { return networks[index].get(); }

    /** Appends a "Networks" tree with a copy of every network's tree; nothing without networks. */
    void saveNetworks (juce::ValueTree& state) const;

    /** With a "Networks" child, replaces every network by the ones it holds,
        the last one active. What a stored network may hold is bounded
        (Limits): nesting, node and tree counts, "NumChannels" 1..maxChannels,
        finite numbers (others read as the defaults), texts; what exceeds them
        is left out or limited and each reason logged ("Restoring <id>: ...").
        Returns the reasons. Not the audio thread. */
    juce::StringArray restoreNetworks (const juce::ValueTree& state);

    /** What restoreNetworks() takes of a "Networks" tree: the bounded copies
        of its networks, with a reason for everything left out or limited. */
    static juce::Array<juce::ValueTree> sanitiseNetworks (const juce::ValueTree& networksTree, juce::StringArray& reasons);

    /** The active network's parameter handler, which the processor's
        attributes address: when the network forwards controls to parameters,
        or whenever there is one (evenWhenNotForwarding); null otherwise. */
    NetworkParameterHandler* getForwardingHandler (bool evenWhenNotForwarding) const noexcept;

private:
    /** Replaces the list (and the active network) while the audio is not
        rendered; next holds the old list afterwards, for the caller to release. */
    void exchangeNetworks (juce::ReferenceCountedArray<DspNetwork>& next, DspNetwork* nextActive);

    /** Logs the reasons, the first ones in full. */
    void logReasons (const juce::StringArray& reasons);

    juce::ReferenceCountedArray<DspNetwork> networks;
    std::atomic<DspNetwork*> activeNetwork { nullptr };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    JUCE_DECLARE_NON_COPYABLE (Holder)
};

} // namespace nodeloom
