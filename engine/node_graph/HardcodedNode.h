#pragma once

// The base of the pre-built networks: a fixed tree of node implementations
// compiled into one implementation class. The registry lists the children
// by id and their parameters by "child.parameter" paths; combiners drive one
// child parameter from three inputs; the network hands out the text of the
// editable network it stands for.

#include <atomic>
#include <memory>

#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

/** A node that can hand out the editable network it was built from. */
class RestorableNode
{
public:
    virtual ~RestorableNode() = default;

    /** The network tree as compressed base64 text ("<bytes>.<chars>"), empty when there is none. */
    virtual juce::String getSnippetText() const { return {}; }
};

//==============================================================================
/** Drives one internal parameter from three inputs: the target gets
    SetValue * Multiply + Add, each input passed through its converter and,
    when set, its range (mapped from 0..1). update() may run on any thread
    that sets a network parameter; the inputs are atomics, so no lock. */
class ParameterCombiner
{
public:
    enum Input
    {
        SetValue = 0,
        Multiply,
        Add,
        numInputs
    };

    ParameterCombiner (const juce::String& parameterId, ParameterData::Callback targetCallback, double initialSetValue);

    /** The input of "SetValue", "Multiply" or "Add"; -1 for any other id. */
    static int getInputIndex (const juce::Identifier& inputId) noexcept;

    /** Recomputes the result and calls the target (nothing without one). */
    void update() noexcept;

    void setInput (int input, double value) noexcept;
    double getInput (int input) const noexcept;

    /** The converter of the named input becomes the named conversion ("Identity" or an unknown id: none). Message thread. */
    void addConversion (const juce::Identifier& conversionId, const juce::Identifier& inputId);

    /** The named input uses the range unless it is 0..1 with skew 1. Message thread. */
    void setInputRange (const juce::Identifier& inputId, const juce::NormalisableRange<double>& range);

    bool isUsingRange (int input) const noexcept;
    const juce::String& getId() const noexcept { return id; }

private:
    using Converter = double (*) (double);

    struct InputState
    {
        std::atomic<double> value { 0.0 };
        juce::NormalisableRange<double> range { 0.0, 1.0 };
        Converter converter = nullptr;
        bool useRange = false;
    };

    double read (int input) const noexcept;

    ParameterData::Callback target;
    juce::String id;
    InputState inputs[numInputs];

    JUCE_DECLARE_NON_COPYABLE (ParameterCombiner)
};

//==============================================================================
/** The registry of a pre-built network: its children with their ids, the
    parameters of all of them ("child.parameter"), the combiners, and the
    tree and undo manager of the node that wraps the network. Filled once,
    on the message thread, while the node is built. */
class HardcodedNode : public RestorableNode
{
public:
    struct ChildEntry
    {
        OrvaDspBase* child = nullptr;
        juce::String id;
    };

    HardcodedNode();
    ~HardcodedNode() override;

    /** Registers a child under an id; a nested network brings its own children along. Null is ignored. */
    void registerNode (OrvaDspBase* child, const juce::String& id);

    /** The child's declarations with every id as prefix + "." + id (unchanged for an empty prefix). */
    static juce::Array<ParameterData> getPrefixedParameters (OrvaDspBase* child, const juce::String& prefix);
    void addPrefixedParameters (OrvaDspBase* child, const juce::String& prefix);
    void appendChildren (const HardcodedNode& other);

    /** The first record of the path keeps the value as default and its callback gets it; no record: nothing. */
    void setParameterDefault (const juce::String& path, double value);

    /** A copy of the path's record (an "undefined" one without callback when
        there is none) with the connection range; call it with callRecord(). */
    ParameterData getParameter (const juce::String& path, const juce::NormalisableRange<double>& range) const;

    /** The combiner of the path (made on first use, owned here) with the range set on the named input. */
    ParameterCombiner* getCombinedParameter (const juce::String& path, const juce::NormalisableRange<double>& range,
                                             const juce::Identifier& inputId);

    /** "Value" of the first "Property" of the node tree with that id ("Public" false); no record: nothing. */
    void setNodeProperty (const juce::String& id, const juce::var& value);

    /** The first child registered under the id, or null. */
    OrvaDspBase* findChild (const juce::String& id) const;

    /** The id a child object is registered under (the first), empty when it is not a child. */
    juce::String getChildId (const OrvaDspBase* child) const;

    /** A record's callback with x, clamped to 0..1 and mapped into the record's range unless it is 0..1 with skew 1. */
    static void callRecord (const ParameterData& record, double x);

    /** Keeps the wrapping node's tree and undo manager (the networks' initialise step). */
    void setWrappingNode (NodeBase* node);

    const juce::Array<ParameterData>& getInternalParameterList() const noexcept { return internalParameterList; }
    const juce::Array<ChildEntry>& getChildren() const noexcept { return children; }
    const juce::OwnedArray<ParameterCombiner>& getCombiners() const noexcept { return combiners; }
    juce::ValueTree getNodeTree() const { return nodeTree; }
    juce::UndoManager* getNodeUndoManager() const noexcept { return undoManager; }

    const juce::StringArray& getDisplayIds() const noexcept { return displayIds; }
    void setDisplayIds (const juce::StringArray& ids) { displayIds = ids; }

protected:
    juce::Array<ParameterData> internalParameterList;
    juce::OwnedArray<ParameterCombiner> combiners;
    juce::ValueTree nodeTree;
    juce::UndoManager* undoManager = nullptr;
    juce::StringArray displayIds;
    juce::Array<ChildEntry> children;

    JUCE_DECLARE_NON_COPYABLE (HardcodedNode)
};

//==============================================================================
/** The display of a network made of its children's displays, built by the
    interface (HardcodedNodeComponent); without an installed maker (a
    headless engine) there is none. */
struct HardcodedNodeDisplays
{
    /** A new display for the ids (or null); size gets its width and height. */
    using Maker = std::function<ExtraDisplay* (HardcodedNode&, const juce::StringArray& displayIds,
                                               orva::PooledUIUpdater* updater, juce::Point<int>& size)>;

    static void setMaker (Maker m);
    static ExtraDisplay* create (HardcodedNode& node, const juce::StringArray& ids, orva::PooledUIUpdater* updater,
                                 juce::Point<int>& size);
};

/** The implementation base of the pre-built networks. */
class hardcoded_base : public OrvaDspBase,
                       public HardcodedNode
{
public:
    hardcoded_base() = default;

    int getExtraWidth() const override { return extraWidth == -1 ? 0 : extraWidth; }
    int getExtraHeight() const override { return extraHeight == -1 ? 0 : extraHeight; }
    bool needsReinitialise() const override { return false; }
    HardcodedNode* getAsHardcodedNode() noexcept override { return this; }
    RestorableNode* getAsRestorableNode() noexcept override { return this; }
    bool isPolyphonic() const override { return false; }

    /** The children's displays of displayIds stacked, or null when the list is empty. */
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* updater) override;

protected:
    int extraHeight = -1;
    int extraWidth = -1;
};

/** A pre-built network owning its network object N: a plain aggregate of
    the child implementations (and the containers' buffers), built
    value-initialised by the constructor and destroyed before the registry. */
template <class N>
class hardcoded_pimpl : public hardcoded_base
{
public:
    hardcoded_pimpl() : network (std::make_unique<N>()) {}
    ~hardcoded_pimpl() override { network.reset(); }

    N& getNetwork() noexcept { return *network; }
    const N& getNetwork() const noexcept { return *network; }

protected:
    std::unique_ptr<N> network;
};

} // namespace nodeloom
