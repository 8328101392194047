/*
 * Turns "Connection" trees into functions that carry a macro value to node parameters or bypass
 * switches. A macro parameter makes one connection object per child of its "Connections" tree,
 * asks each for its callback and joins these into one function that first normalises the macro's
 * value. Changes of ranges, inversion, expressions or the child list arrive through synchronous
 * tree listeners and rebuild the whole set. The finished callback is installed under the network's
 * write lock, and the old connections are released after that. Code that adds a connection
 * therefore appends a complete child and leaves the rest to the listener.
 */
#include "engine/node_graph/Connections.h"

#include <cmath>

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;

ConnectionBase& connectionOf (orva::ApiClass* o) noexcept { return *static_cast<ConnectionBase*> (o); }


// -100 dB counts as silence and gives exactly 0 instead of 0.00001; -20 dB gives 0.1.
double decibelToGain (double x) { return x > -100.0 ? std::pow (10.0, x * 0.05) : 0.0; }
// The test for x > 0 keeps zero and negative gains away from the logarithm; they get the same -100
// dB floor as tiny ones.
double gainToDecibel (double x) { return x > 0.0 ? juce::jmax (20.0 * std::log10 (x), -100.0) : -100.0; }
double subtractFromOne (double x) { return juce::jlimit (0.0, 1.0, 1.0 - x); }

// Level of the dry side for a mix amount x: 0 gives 0 dB, 0.5 about -6 dB and 1 gives -100 dB. For
// amounts below 0 the jmin holds the level at 0 dB, so the dry side isn't boosted.
double dryAmount (double x)
{
    const double t = 1.0 - x;

    if (t < 0.0)
        return -100.0;

    return gainToDecibel (juce::jmin (1.0, t));
}
} // namespace

//==============================================================================
ConnectionBase::ConnectionBase (orva::ScriptObjectOwner* owner, juce::ValueTree connectionTree)
    : ConstScriptingObject (owner, 6),
      data (connectionTree)
{
    // Each constant's value is its own name, so a script can hand it straight to get() and set()
    // as the property name.
    for (auto* name : { "Enabled", "MinValue", "MaxValue", "SkewFactor", "StepSize", "Expression" })
        addConstant (name, name);

    opTypeListener.setCallback (data, { PropertyIds::OpType }, orva::valuetree::AsyncMode::Asynchronously,
                                [this] (const juce::Identifier&, const juce::var& v)
    {
        opType.store (opTypeFromText (v.toString(), opType.load()));
    });

    using V = juce::var;
    addFunction ("getLastValue", anyThread, [] (orva::ApiClass* o) { return V (connectionOf (o).getLastValue()); });
    addFunction1 ("get", notOnAudioThread, [] (orva::ApiClass* o, V id)
    {
        // An Identifier must not be made from an empty string, so an empty name is turned away
        // before the lookup.
        const auto name = id.toString();
        auto& t = connectionOf (o).data;
        return name.isNotEmpty() && t.hasProperty (name) ? t[juce::Identifier (name)] : V::undefined();
    });
    addFunction2 ("set", notOnAudioThread, [] (orva::ApiClass* o, V id, V value)
    {
        const auto name = id.toString();

        if (name.isNotEmpty())
            connectionOf (o).data.setProperty (name, value, nullptr);

        return V::undefined();
    });
}

ConnectionBase::~ConnectionBase()
{
    opTypeListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
}

juce::Identifier ConnectionBase::getStaticObjectName()
{
    static const juce::Identifier id ("Connection");
    return id;
}

int ConnectionBase::opTypeFromText (const juce::String& text, int previous) noexcept
{
    if (text == "SetValue") return SetValue;
    if (text == "Multiply") return Multiply;
    if (text == "Add")      return Add;
    return previous;
}

juce::String ConnectionBase::opTypeToText (int op)
{
    switch (op)
    {
        case Multiply: return "Multiply";
        case Add:      return "Add";
        default:       return "SetValue";
    }
}

void ConnectionBase::applyTo (NodeBase::Parameter& p, int op, double v) noexcept
{
    switch (op)
    {
        case Multiply: p.setMultiplyValue (v); break;
        case Add:      p.setAddValue (v); break;
        default:       p.setValue (v); break;
    }
}

ConnectionBase::ConverterFunction ConnectionBase::getConverterFunction (const juce::String& id) noexcept
{
    if (id == "Decibel2Gain")                         return decibelToGain;
    if (id == "Gain2Decibel" || id == "WetAmount")    return gainToDecibel;
    if (id == "SubtractFromOne")                      return subtractFromOne;
    if (id == "DryAmount")                            return dryAmount;
    return nullptr;
}

ConnectionBase::Callback ConnectionBase::createRangeCallback (const juce::NormalisableRange<double>& range, bool inverted, Callback target)
{
    // The mapping clamps v to 0..1 first: on a linear range 0..10, 0.25 gives 2.5, inverted 7.5,
    // and 1.3 gives 10. The identity range below has no clamp, so 1.25 inverted becomes -0.25.
    if (! RangeHelpers::isIdentity (range))
    {
        if (inverted)
            return [range, target] (double v) { target (range.convertFrom0to1 (juce::jlimit (0.0, 1.0, 1.0 - v))); };

        return [range, target] (double v) { target (range.convertFrom0to1 (juce::jlimit (0.0, 1.0, v))); };
    }

    if (inverted)
        return [target] (double v) { target (1.0 - v); };

    return target;
}

ConnectionBase::Callback ConnectionBase::createCallbackWithConverter (const juce::String& converterId, Callback target,
                                                                      const juce::NormalisableRange<double>& range, bool inverted)
{
    if (converterId.isEmpty() || converterId == "Identity")
        return createRangeCallback (range, inverted, std::move (target));

    // Tested ahead of the converter table, which also knows this id but would skip the range. The
    // subtraction is the inversion here, so the flag isn't handed on: on a linear range 0..10,
    // 0.25 becomes 0.75 and then 7.5.
    if (converterId == "SubtractFromOne")
    {
        auto inner = createRangeCallback (range, false, std::move (target));
        return [inner] (double v) { inner (juce::jlimit (0.0, 1.0, 1.0 - v)); };
    }

    // The other converters give a value in the target's own unit, so range and inversion are left
    // out for them. An unknown id passes v on unchanged.
    if (auto f = getConverterFunction (converterId))
        return [f, target] (double v) { target (f (v)); };

    return target;
}

tamo::ExpressionFunction::Ptr ConnectionBase::compileExpression (const juce::String& text, juce::String& error)
{
    // A null result has two meanings that callers tell apart by error: an empty text leaves it
    // empty, a text that fails to compile fills it.
    error = {};

    if (text.trim().isEmpty())
        return nullptr;

    auto f = tamo::ExpressionFunction::create (text);

    if (f == nullptr || ! f->isValid())
    {
        error = f != nullptr ? f->getErrorMessage() : juce::String ("Line 1: the expression can't be compiled");
        reportScriptError ("Expression " + text.substring (0, 200).quoted() + ": " + error);
        return nullptr;
    }

    return f;
}

void ConnectionBase::initRemoveUpdater (NodeBase* sourceNode)
{
    // sourceNode just leads to the network; the node watched is the one "NodeId" names.
    auto* network = sourceNode != nullptr ? sourceNode->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    auto* targetNode = network->findNodeById (data[NodeId].toString());

    if (targetNode == nullptr)
        return;

    // The callback holds the tree and a weak network instead of this, because removing the tree
    // makes the macro rebuild its list, which can release this connection during the call.
    juce::WeakReference<DspNetwork> weakNetwork (network);
    auto tree = data;

    nodeRemoveListener.setCallback (targetNode->getValueTree(), [weakNetwork, tree] (juce::ValueTree removed) mutable
    {
        auto* n = weakNetwork.get();
        auto* node = n != nullptr ? n->findNodeForTree (removed) : nullptr;

        // A node only being moved keeps its connections.
        if (node != nullptr && ! node->isBeingMoved())
            if (auto parent = tree.getParent(); parent.isValid())
                parent.removeChild (tree, n->getUndoManager());
    });
}

//==============================================================================
NodeContainer::MacroParameter::Connection::Connection (NodeBase* container, MacroParameter* p, juce::ValueTree connectionTree)
    : ConnectionBase (container != nullptr ? container->getScriptObjectOwner() : nullptr, connectionTree)
{
    juce::ignoreUnused (p);
    initRemoveUpdater (container);

    auto* network = container != nullptr ? container->getRootNetwork() : nullptr;
    auto* targetNode = network != nullptr ? network->findNodeById (data[NodeId].toString()) : nullptr;

    if (const auto converter = data[PropertyIds::Converter].toString(); converter.isNotEmpty())
        converterId = converter;

    connectionRange = RangeHelpers::getDoubleRange (data);
    inverted = readStoredNumber (data[Inverted], 0.0) != 0.0;
    opType.store (opTypeFromText (data[PropertyIds::OpType].toString(), SetValue));

    // With both targets left null, isDead() is true and rebuildCallback() passes this connection
    // over.
    if (targetNode == nullptr)
        return;

    if (data[ParameterId].toString() != Bypassed.toString())
    {
        targetParameter = targetNode->getParameter (data[ParameterId].toString());

        if (targetParameter != nullptr)
        {
            // A new op type starts from clean terms (on every voice), without a call of the callback.
            opTypeResetListener.setCallback (data, { PropertyIds::OpType }, orva::valuetree::AsyncMode::Synchronously,
                                             [this] (const juce::Identifier&, const juce::var&)
            {
                if (targetParameter != nullptr)
                    targetParameter->resetAddAndMultiply();
            });
        }
    }
    else
    {
        bypassNode = targetNode;
        // Two levels up, past "Connections", is the macro's own parameter tree. Its range end
        // takes back the normalisation: for a macro of 0..10 the scale is 10, and 0.3 is compared
        // as 3. The limit keeps a zero or negative end from collapsing the scale.
        const auto macroRange = RangeHelpers::getDoubleRange (data.getParent().getParent());
        bypassScale = juce::jlimit (1.0, 9000.0, macroRange.end);
    }
}

NodeContainer::MacroParameter::Connection::~Connection()
{
    opTypeResetListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
}

ConnectionBase::Callback NodeContainer::MacroParameter::Connection::createCallback()
{
    if (bypassNode.get() != nullptr)
    {
        const double start = connectionRange.start;
        // An end below the start is raised to it. The range is then empty, so the node is bypassed
        // for every value, or for none when inverted.
        const double end = juce::jmax (connectionRange.start, connectionRange.end);
        const double s = bypassScale;
        const bool inv = inverted;
        juce::WeakReference<NodeBase> node = bypassNode;

        return [node, start, end, s, inv] (double v)
        {
            if (auto* n = node.get())
            {
                // The start belongs to the range, the end doesn't. With 0.5..1.1 and a scale of 1,
                // both 0.5 and 1.0 switch the node on and 0.49 bypasses it.
                const double scaled = v * s;
                const bool inside = start <= scaled && scaled < end;
                n->setBypassed (inv ? inside : ! inside);
            }
        };
    }

    // A function that does nothing, since calling an empty std::function would throw.
    if (targetParameter == nullptr)
        return [] (double) {};

    NodeBase::Parameter::Ptr p = targetParameter;
    const int op = getOpType();
    Callback target = [p, op] (double v) { applyTo (*p, op, v); };

    // An expression replaces converter, range and inversion: its input is the normalised macro
    // value and its result goes straight to the op. If it doesn't compile, the normalised value
    // itself reaches the target and expressionError keeps the reason.
    if (const auto expression = data[Expression].toString(); expression.isNotEmpty())
    {
        if (auto f = compileExpression (expression, expressionError))
            return [f, target] (double v) { target (f->getValue (v)); };

        return target;
    }

    return createCallbackWithConverter (converterId, std::move (target), connectionRange, inverted);
}

//==============================================================================
NodeContainer::MacroParameter::MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree)
    : Parameter (container, parameterTree)
{
    // Creating the "Connections" child here gives the three listeners a tree to watch even when
    // the macro has no connections yet.
    auto connectionTree = getConnectionTree();
    auto rangeIds = RangeHelpers::getRangeIds();
    rangeIds.add (Inverted);

    const auto propertyChanged = [this] (juce::ValueTree t, const juce::Identifier& id)
    {
        if (! t.hasType (PropertyIds::Connection))
            return;

        // The inversion check writes "Inverted": that change itself rebuilds nothing more.
        if (id != Inverted && (id == MinValue || id == MaxValue))
            RangeHelpers::checkInversion (t, nullptr);

        rebuildCallback();
    };

    rangeListener.setCallback (connectionTree, rangeIds, orva::valuetree::AsyncMode::Synchronously, propertyChanged);
    expressionListener.setCallback (connectionTree, { Expression }, orva::valuetree::AsyncMode::Synchronously, propertyChanged);

    connectionListener.setCallback (connectionTree, orva::valuetree::AsyncMode::Synchronously,
                                    [this] (juce::ValueTree child, bool wasAdded)
    {
        // Takes back the mark connectToBypass() left on the target node. The removed child still
        // carries its ids, so the target can be looked up.
        if (! wasAdded && child[ParameterId].toString() == Bypassed.toString())
        {
            auto* n = getParentNode();
            auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

            if (auto* target = network != nullptr ? network->findNodeById (child[NodeId].toString()) : nullptr)
                target->getValueTree().removeProperty (DynamicBypass, network->getUndoManager());
        }

        // The flag is false during construction and while rebuildCallback() drops a dead child, so
        // neither starts a nested rebuild.
        if (initialised)
            rebuildCallback();
    });

    rebuildCallback();
    initialised = true;
}

NodeContainer::MacroParameter::~MacroParameter()
{
    // The listeners go first so that nothing rebuilds during teardown, then the callback, then the
    // connections.
    connectionListener.setCallback ({}, orva::valuetree::AsyncMode::Unregistered, {});
    rangeListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
    expressionListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
    setCallback ({});
    connections.clear();
}

juce::ValueTree NodeContainer::MacroParameter::getConnectionTree()
{
    auto t = getValueTree();
    auto* n = getParentNode();
    return t.getOrCreateChildWithName (Connections, n != nullptr ? n->getUndoManager() : nullptr);
}

NodeContainer::MacroParameter::Connection* NodeContainer::MacroParameter::getConnection (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) connections.size()) ? connections[(size_t) index].get() : nullptr;
}

void NodeContainer::MacroParameter::rebuildCallback()
{
    // New connections and callbacks are gathered in locals and exchanged with the members at the
    // end, so the old callback and its connections stay in use until the new ones are complete.
    auto* container = getParentNode();
    auto* network = container != nullptr ? container->getRootNetwork() : nullptr;

    // Targets in containers that follow this one are built after it: nothing is dropped before they are.
    const bool mayDrop = network != nullptr && ! network->isBeingBuilt();

    inputRange = RangeHelpers::getDoubleRange (getValueTree());

    std::vector<juce::ReferenceCountedObjectPtr<Connection>> next;
    auto connectionTree = getConnectionTree();

    for (int i = 0; i < connectionTree.getNumChildren(); ++i)
    {
        auto child = connectionTree.getChild (i);
        juce::ReferenceCountedObjectPtr<Connection> c (new Connection (container, this, child));

        if (c->isDead())
        {
            if (mayDrop)
            {
                // The listener's rebuild of this removal is this rebuild.
                const juce::ScopedValueSetter<bool> quiet (initialised, false);
                // i steps back because the following child moves into the freed index: after child
                // 1 of 3 is removed, the former child 2 is read next as child 1.
                connectionTree.removeChild (i--, nullptr);
            }

            continue;
        }

        next.push_back (c);
    }

    std::vector<Callback> callbacks;

    for (auto& c : next)
        callbacks.push_back (c->createCallback());

    // The macro's range normalises once for all targets: a linear 0..100 turns 25 into 0.25, which
    // each connection then maps in its own way. An identity range hands v on without a clamp.
    Callback cb;

    if (callbacks.empty())
        cb = [] (double) {};
    else if (! RangeHelpers::isIdentity (inputRange))
        cb = [range = inputRange, callbacks] (double v)
        {
            const double n = range.convertTo0to1 (juce::jlimit (range.start, range.end, v));

            for (const auto& f : callbacks)
                f (n);
        };
    else
        cb = [callbacks] (double v)
        {
            for (const auto& f : callbacks)
                f (v);
        };

    std::swap (connections, next);

    {
        const ScopedNetworkWriteLock sl (network);
        setCallback (std::move (cb));
    }

    // The targets take the macro's value through the new connections.
    invokeCallback();

    // The old connections (and their callbacks) go here, off the audio thread.
    next.clear();
}

juce::var NodeContainer::MacroParameter::addParameterTarget (NodeBase::Parameter* target)
{
    if (target == nullptr)
        return {};

    for (auto& c : connections)
        if (c->getTargetParameter() == target)
            return juce::var (c.get());

    auto* targetNode = target->getParentNode();

    if (targetNode == nullptr)
        return {};

    // The child is completed before it is appended, because appending runs the listener at once
    // and the new connection reads these properties while it is built.
    juce::ValueTree t (PropertyIds::Connection);
    t.setProperty (NodeId, targetNode->getId(), nullptr);
    t.setProperty (ParameterId, target->getId(), nullptr);
    t.setProperty (PropertyIds::Converter, "Identity", nullptr);
    t.setProperty (PropertyIds::OpType, "SetValue", nullptr);
    // With the target's own range as the start, the macro's full travel covers that of the target.
    RangeHelpers::storeDoubleRange (t, RangeHelpers::getDoubleRange (target->getValueTree()), nullptr);
    t.setProperty (Expression, "", nullptr);

    auto* n = getParentNode();
    getConnectionTree().appendChild (t, n != nullptr ? n->getUndoManager() : nullptr);

    // The listener has rebuilt the list by now, and the appended child stands last if its target
    // was found. If not, the caller gets an empty var.
    if (! connections.empty() && connections.back()->getConnectionTree() == t)
        return juce::var (connections.back().get());

    return {};
}

// node is the one to be switched; description names the container and the macro parameter that
// will switch it.
void NodeContainer::MacroParameter::connectToBypass (NodeBase* node, const juce::var& description)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    auto* containerNode = dynamic_cast<NodeBase*> (network->get (description[ID]).getObject());

    if (containerNode == nullptr || containerNode->asContainer() == nullptr)
        return;

    auto parameters = containerNode->getValueTree().getOrCreateChildWithName (Parameters, network->getUndoManager());
    auto parameterTree = parameters.getChildWithProperty (ID, description[ParameterId].toString());

    if (! parameterTree.isValid())
        return;

    juce::ValueTree t (PropertyIds::Connection);
    t.setProperty (NodeId, node->getId(), nullptr);
    t.setProperty (ParameterId, Bypassed.toString(), nullptr);
    t.setProperty (PropertyIds::Converter, "Identity", nullptr);
    t.setProperty (PropertyIds::OpType, "SetValue", nullptr);
    // The end lies above 1 because createCallback() leaves the end out: with an end of 1.0, a
    // macro of 0..1 at its full value would bypass the node.
    RangeHelpers::storeDoubleRange (t, juce::NormalisableRange<double> (0.5, 1.1, 0.5, 1.0), nullptr);

    node->getValueTree().setProperty (DynamicBypass, description[ID].toString() + "." + description[ParameterId].toString(),
                                      network->getUndoManager());

    auto connectionTree = parameterTree.getChildWithName (Connections);

    if (connectionTree.isValid())
        connectionTree.appendChild (t, network->getUndoManager());
}

juce::String NodeContainer::MacroParameter::getOpTypeForParameter (NodeBase::Parameter* target) const
{
    for (auto& c : connections)
        if (c->getTargetParameter() == target)
            return ConnectionBase::opTypeToText (c->getOpType());

    return {};
}

//==============================================================================
void NodeContainer::rebuildMacroParameters()
{
    auto& node = getContainerNode();

    // A connection whose target didn't exist when the macro was built had no callback then; this
    // pass looks the target up again. Parameters that aren't macros are passed over.
    for (int i = 0; i < node.getNumParameters(); ++i)
        if (auto* m = dynamic_cast<MacroParameter*> (node.getParameter (i)))
            m->rebuildCallback();
}

} // namespace nodeloom
