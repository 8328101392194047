#pragma once

// What drives a node's parameter (or its bypass) from another value of the
// network: the connection base both kinds share (a container's macro
// connections and a modulation source's targets), the value converters and
// the chain of range, inversion, converter and expression.

#include <atomic>
#include <functional>

#include "engine/core/services/ValueTreeHelpers.h"
#include "engine/dsp_language/api/CodeSeams.h"
#include "engine/node_graph/NodeContainer.h"

namespace nodeloom
{

/** One connection, bound to its "Connection" or "ModulationTarget" tree
    (never changed by it): the op type ("OpType"), the range and inversion
    and the target parameter it resolved.

    Script methods: "getLastValue" (any thread), "get" and "set" (a property
    of the tree by name; set without undo). Constants "Enabled", "MinValue",
    "MaxValue", "SkewFactor", "StepSize", "Expression".
*/
class ConnectionBase : public orva::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ConnectionBase>;
    using Callback = std::function<void (double)>;
    using ConverterFunction = double (*) (double);

    enum OpTypes
    {
        SetValue = 0,
        Multiply,
        Add
    };

    ConnectionBase (orva::ScriptObjectOwner* owner, juce::ValueTree connectionTree);
    ~ConnectionBase() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    static juce::Identifier getStaticObjectName();

    /** Deleted once the tree has no parent. */
    bool wasTargetDeleted() const override { return ! data.getParent().isValid(); }
    bool targetExists() const override { return data.getParent().isValid(); }

    virtual double getLastValue() const { return 0.0; }
    virtual bool isModulationTarget() const { return false; }

    juce::ValueTree getConnectionTree() const { return data; }
    NodeBase::Parameter* getTargetParameter() const noexcept { return targetParameter.get(); }
    int getOpType() const noexcept { return opType.load (std::memory_order_relaxed); }

    //==============================================================================
    /** The op type of a text, or previous for a text outside the table. */
    static int opTypeFromText (const juce::String& text, int previous) noexcept;
    static juce::String opTypeToText (int op);

    /** The value applied to the parameter by the op type. Any thread. */
    static void applyTo (NodeBase::Parameter& p, int op, double v) noexcept;

    /** The converter of an id; null for "Identity", an empty id or an unknown one. */
    static ConverterFunction getConverterFunction (const juce::String& id) noexcept;

    /** v mapped from 0..1 onto the range (inverted: 1 - v), or the target itself for the identity range. */
    static Callback createRangeCallback (const juce::NormalisableRange<double>& range, bool inverted, Callback target);

    static Callback createCallbackWithConverter (const juce::String& converterId, Callback target,
                                                 const juce::NormalisableRange<double>& range, bool inverted);

    /** The expression compiled (one expression over "input"); its error
        text is kept for the connection (getExpressionError()). */
    static tamo::ExpressionFunction::Ptr compileExpression (const juce::String& text, juce::String& error);

protected:
    /** Deleting the node that "NodeId" names removes this tree (a node being moved keeps it). */
    void initRemoveUpdater (NodeBase* sourceNode);

    juce::ValueTree data;
    std::atomic<int> opType { SetValue };
    NodeBase::Parameter::Ptr targetParameter;

private:
    orva::valuetree::PropertyListener opTypeListener;
    orva::valuetree::RemoveListener nodeRemoveListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionBase)
};

//==============================================================================
/** A connection of a container's macro parameter to a node's parameter or bypass. */
class NodeContainer::MacroParameter::Connection : public ConnectionBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Connection>;

    Connection (NodeBase* container, MacroParameter* parent, juce::ValueTree connectionTree);
    ~Connection() override;

    /** Neither a target parameter nor a live bypass node. */
    bool isDead() const noexcept { return targetParameter == nullptr && bypassNode.get() == nullptr; }

    /** What a normalised macro value does to the target. */
    Callback createCallback();

    const juce::String& getExpressionError() const noexcept { return expressionError; }

private:
    juce::WeakReference<NodeBase> bypassNode;
    double bypassScale = 1.0;
    orva::valuetree::PropertyListener opTypeResetListener;
    juce::NormalisableRange<double> connectionRange;
    bool inverted = false;
    juce::String converterId { "Identity" };
    juce::String expressionError;
};

} // namespace nodeloom
