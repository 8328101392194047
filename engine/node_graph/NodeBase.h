#pragma once

// The base of every node of a network: its "Node" tree, bypass, channel
// count, parameters, place among the nodes and script methods.

#include <atomic>
#include <functional>

#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/node_graph/NodeGraph.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace nodeloom
{

class DspNetwork;
class NodeContainer;
class HardcodedNode;
class RestorableNode;

/** One node of a network: at once a DSP object that the network drives on
    the audio thread, the owner of a "Node" tree inside the network's tree
    (shared, never copied), and a script object.

    The tree leads: bypass, channel count and parent follow its properties
    and its place; the values the audio thread reads (bypass, "NumChannels")
    are kept in atomics that listeners write on the thread that changes the
    tree. setBypassed() may be called on any thread: it only posts the change,
    which the message thread writes into "Bypassed".

    Script methods: "reset", "set", "get", "setBypassed", "isBypassed" (any
    thread), "setParent", "createRingBuffer", "writeModulationSignal",
    "getParameterReference".
*/
class NodeBase : public orva::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NodeBase>;
    using List = juce::ReferenceCountedArray<NodeBase>;

    class Parameter;

    /** The comment box the editor shows beside the node: "Comment",
        "CommentWidth" and "NodeColour" as they reach the message thread. */
    class HelpManager
    {
    public:
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void helpChanged (float newWidth, float newHeight) = 0;
            virtual void repaintHelp() = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** The height a text takes at a width; the node editor measures it. */
        using Measure = std::function<float (const juce::String& text, float width, juce::Colour colour)>;

        explicit HelpManager (juce::ValueTree nodeTree);

        /** Set once by the screen side, before any editor opens. */
        static void setMeasure (Measure m);

        void addHelpListener (Listener* l);
        void removeHelpListener (Listener* l);

        const juce::String& getText() const noexcept { return text; }
        juce::Colour getHighlightColour() const noexcept { return highlightColour; }
        float getWidth() const noexcept { return width; }
        float getHeight() const noexcept { return height; }

        static constexpr juce::uint32 defaultColour = 0xFF90FFB1;

    private:
        void rebuild();

        juce::String text;
        juce::Colour highlightColour { defaultColour };
        float width = 300.0f, height = 0.0f;
        juce::Array<juce::WeakReference<Listener>> listeners;
        orva::valuetree::PropertyListener propertyListener;

        JUCE_DECLARE_WEAK_REFERENCEABLE (HelpManager)
        JUCE_DECLARE_NON_COPYABLE (HelpManager)
    };

    NodeBase (DspNetwork* parentNetwork, juce::ValueTree nodeTree, int numConstants = 8);
    ~NodeBase() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    static juce::Identifier getStaticObjectName();
    juce::String valueText() const override { return getId(); }

    //==============================================================================
    // DSP. process(), processFrame(), handleEvent() and reset() run on the
    // audio thread; prepare() never does.

    virtual void process (SignalBlock& block) noexcept = 0;
    virtual void prepare (PrepareSpecs specs) = 0;

    /** One frame (one value per channel) as a block of one sample. */
    virtual void processFrame (float* frame, int numChannels) noexcept;

    virtual void handleEvent (orva::OrvaEvent& e) noexcept { juce::ignoreUnused (e); }
    virtual void reset() noexcept = 0;

    //==============================================================================
    /** "FactoryPath" with "::" for ".", and "_poly" for a polyphonic node. */
    virtual juce::String getExportTypeName (bool outerClass = false) const;

    /** The node's box in the graph editor at the top-left point. */
    virtual juce::Rectangle<int> getPositionInCanvas (juce::Point<int> topLeft) const;

    virtual HardcodedNode* getAsHardcodedNode() noexcept { return nullptr; }

    /** The node as a pre-built network that can hand out its editable network; null for every other. */
    virtual RestorableNode* getAsRestorableNode() noexcept { return nullptr; }
    virtual bool isPolyphonic() const { return false; }

    /** Called once on every node after the network built all of its tree. */
    virtual void reinitialiseIfNeeded() {}

    /** The container part of a container node, null for every other. */
    virtual NodeContainer* asContainer() noexcept { return nullptr; }
    const NodeContainer* asContainer() const noexcept { return const_cast<NodeBase*> (this)->asContainer(); }

    /** Copies the modulation ring buffer (oldest first) into n samples;
        false for a node that sends no modulation. */
    virtual bool copyModulationSignal (float* destination, int n) { juce::ignoreUnused (destination, n); return false; }

    //==============================================================================
    /** The network; null once it is gone. */
    DspNetwork* getRootNetwork() const noexcept;

    /** None: edits of a network are made without undo. */
    juce::UndoManager* getUndoManager() const noexcept;

    juce::ValueTree getValueTree() const { return data; }

    /** Whether the node's tree is that very tree (no copy of it is made). */
    bool hasTree (const juce::ValueTree& t) const noexcept { return data == t; }

    /** "ID" as the tree holds it now. */
    juce::String getId() const;

    /** The id the node had when the network last saw it change (the old id of a rename). */
    const juce::String& getKnownId() const noexcept { return knownId; }
    void setKnownId (const juce::String& newId) { knownId = newId; }

    /** Posts the change: "Bypassed" follows on the message thread. Any thread. */
    void setBypassed (bool shouldBeBypassed) noexcept;

    /** The last value of "Bypassed". Any thread. */
    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    /** The container that adopted the node, else the container whose "Nodes" holds its tree. */
    NodeBase* getParentNode() const;
    void setParentNode (NodeBase* newParent);

    /** The tree's index in its parent tree, -1 without one. */
    int getIndexInParent() const;

    /** False when this node or an ancestor is "Folded". */
    bool isBodyShown() const;

    /** True while this node or an ancestor is being moved (setParent()). */
    bool isBeingMoved() const;

    /** "NumChannels", 1 to maxChannels (0 only where a multi-channel
        container shares out fewer channels than children). Any thread. */
    int getNumChannelsToProcess() const noexcept { return numChannels.load (std::memory_order_relaxed); }
    bool hasFixedChannelAmount() const;

    /** "Value" of the child of "Properties" with that "ID"; void without one. */
    juce::var getNodeProperty (const juce::Identifier& id) const;

    /** Sets it; nothing happens without such a child. */
    void setNodeProperty (const juce::Identifier& id, const juce::var& value);

    void setValueTreeProperty (const juce::Identifier& id, const juce::var& value);

    /** Only when the tree lacks the property. */
    void setDefaultValue (const juce::Identifier& id, const juce::var& value);

    /** The "Value" of the "Code" property child (an empty value without one). */
    juce::Value getCodeValue();

    //==============================================================================
    // Parameters: added and removed off the audio thread, under the network's
    // write lock, so that a host reading one through the network never sees
    // the list change.

    /** Appends, then calls its callback once with its current value. */
    void addParameter (Parameter* p);

    /** Null at or beyond the count (a negative index too). */
    Parameter* getParameter (int index) const noexcept;
    Parameter* getParameter (const juce::String& id) const;
    int getNumParameters() const noexcept { return parameters.size(); }
    void removeParameter (int index);

    /** The parameters as a list (for the containers' macro parameters). */
    const juce::ReferenceCountedArray<Parameter>& getParameterList() const noexcept { return parameters; }

    //==============================================================================
    /** r widened by the comment box, or 128 x 24 when folded. */
    juce::Rectangle<int> getBoundsToDisplay (juce::Rectangle<int> r) const;

    /** Moves the node's tree into the container that parent names (a node,
        a node id, or the network for its root) at the index; a parent that
        is no container detaches it (and reports the text when it was one). */
    void setParent (const juce::var& parent, int index);

    HelpManager& getHelpManager() noexcept { return helpManager; }

    /** Reports a script error of a method (formed and dropped). */
    static void reportError (const juce::String& text) noexcept { orva::ScriptingObject::reportScriptError (text); }

protected:
    /** Adds the methods of a node; a subclass calls nothing of this itself. */
    void registerNodeMethods();

    /** Takes "Bypassed" into the cached state at once: for a listener of the
        property, which may be told of a change before the node's own one. */
    void readBypassFromTree() noexcept;

    juce::WeakReference<DspNetwork> network;
    juce::ValueTree data;

private:
    void writePendingBypass();

    bool moving = false;
    juce::String knownId;
    HelpManager helpManager;

    std::atomic<bool> bypassed { false };
    std::atomic<bool> pendingBypass { false };
    std::atomic<int> numChannels { 2 };
    orva::valuetree::PropertyListener ownPropertyListener;
    std::unique_ptr<orva::LockFreeUpdater> bypassUpdater;

    juce::ReferenceCountedArray<Parameter> parameters;
    juce::WeakReference<NodeBase> parentNode;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeBase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeBase)
};

} // namespace nodeloom
