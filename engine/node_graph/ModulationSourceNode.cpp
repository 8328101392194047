/*
 * Keeps the targets of a modulation source in step with its tree and carries values to them on the
 * audio thread. Tree edits change "targets" on the editing thread; the resolved ones go through
 * the handoff as a new list, which the audio thread swaps into "activeTargets" when it next sends.
 * Targets are looked up from the first prepare() on, since the nodes they name may be created
 * later. A sent value is also written to a ring buffer for displays, and a target whose lock was
 * busy gets it again through resendLastValue().
 */
#include "engine/node_graph/ModulationSourceNode.h"

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;
} // namespace

//==============================================================================
ModulationSourceNode::ModulationSourceNode (DspNetwork* parentNetwork, juce::ValueTree nodeTree)
    : NodeBase (parentNetwork, nodeTree)
{
    // Synchronous because addModulationTarget() appends a tree and looks for its target right
    // after: the callback has to have run by then.
    targetListener.setCallback (getModulationTargetTree(), orva::valuetree::AsyncMode::Synchronously,
                                [this] (juce::ValueTree child, bool wasAdded) { targetTreeChanged (child, wasAdded); });
}

ModulationSourceNode::~ModulationSourceNode()
{
    // Weak references to this node turn null before its members are torn down.
    masterReference.clear();
    // Unregistered before the lists are emptied, as the callback captures this and changes
    // "targets".
    targetListener.setCallback ({}, orva::valuetree::AsyncMode::Unregistered, {});
    targets.clear();
    activeTargets.clear();
}

juce::ValueTree ModulationSourceNode::getModulationTargetTree()
{
    return data.getOrCreateChildWithName (ModulationTargets, getUndoManager());
}

ModulationSourceNode::ModulationTarget* ModulationSourceNode::getTarget (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) targets.size()) ? targets[(size_t) index].get() : nullptr;
}

void ModulationSourceNode::prepare (PrepareSpecs specs)
{
    if (isModulationSource())
    {
        RingBuffer::Ptr fresh (new RingBuffer());
        // Declared outside the lock's scope, so a buffer this releases is freed after the spin
        // lock is let go.
        RingBuffer::Ptr old;

        {
            // A reader holds its own reference: the old buffer goes when it lets go.
            const juce::SpinLock::ScopedLockType sl (ringLock);
            old = ringOwner;
            ringOwner = fresh;
            // The audio thread reads this raw pointer without a lock; "ringOwner" is what keeps
            // the buffer alive.
            ringBuffer.store (fresh.get());
        }
    }

    // Values are recorded at about 32768 per second whatever the sample rate, so the 65536 places
    // hold about two seconds. A rate of 0 keeps the former factor.
    if (specs.sampleRate > 0.0)
        ringBufferFactor = 32768.0 / specs.sampleRate;

    // Set before the check, which returns at once while this is false.
    prepared = true;
    checkTargets();

    // Under the network's write lock: the audio thread is out, the list goes
    // in now (the last value sent reaches the new targets with the next block).
    if (takeTargets())
        targetsTakenInPrepare.store (true);

    auto stale = targetHandoff.collectReplaced();
}

ModulationSourceNode::RingBuffer::Ptr ModulationSourceNode::getRingBuffer() const
{
    const juce::SpinLock::ScopedLockType sl (ringLock);
    return ringOwner;
}

void ModulationSourceNode::targetTreeChanged (juce::ValueTree child, bool wasAdded)
{
    if (! child.hasType (PropertyIds::ModulationTarget))
        return;

    if (wasAdded)
    {
        // Not resolved yet: checkTargets() below does it, or the first prepare() if there was none
        // so far.
        targets.push_back (new ModulationTarget (this, child));
    }
    else
    {
        for (auto it = targets.begin(); it != targets.end(); ++it)
        {
            if ((*it)->getConnectionTree() == child)
            {
                // Takes back the mark addModulationTarget() put on the parameter.
                if (auto* p = (*it)->getTargetParameter())
                    p->getValueTree().removeProperty (PropertyIds::ModulationTarget, getUndoManager());

                targets.erase (it);
                break;
            }
        }
    }

    checkTargets();
    // checkTargets() publishes when a target resolved or was dropped. A plain removal is neither,
    // so without this call the audio thread would go on sending to the removed target.
    publishTargets();
}

void ModulationSourceNode::checkTargets()
{
    if (! prepared)
        return;

    bool changed = false;

    for (auto it = targets.begin(); it != targets.end();)
    {
        const bool wasResolved = (*it)->isResolved();

        if (! (*it)->findTarget())
        {
            it = targets.erase (it);
            changed = true;
        }
        else
        {
            // A target made before the node it names (later in the tree) resolves now.
            changed = changed || ! wasResolved;
            ++it;
        }
    }

    if (changed)
        publishTargets();
}

void ModulationSourceNode::publishTargets()
{
    // What the audio thread let go of last is freed here, not there.
    auto stale = targetHandoff.collectReplaced();
    // The list holds references of its own: a target erased from "targets" lives on until the
    // audio thread has given up the list that names it.
    TargetList next;

    for (auto& t : targets)
        if (t->isResolved())
            next.push_back (t);

    auto superseded = targetHandoff.publish (std::make_unique<TargetList> (std::move (next)));
}

juce::var ModulationSourceNode::addModulationTarget (NodeBase::Parameter* parameter)
{
    if (parameter == nullptr || parameter->getParentNode() == nullptr)
        return {};

    // A parameter gets one target per source; asking again returns the first one.
    for (auto& t : targets)
        if (t->getTargetParameter() == parameter)
            return juce::var (t.get());

    // Filled without the undo manager while it is still detached, so undo covers the mark and the
    // append and not these single properties.
    juce::ValueTree t (PropertyIds::ModulationTarget);
    t.setProperty (NodeId, parameter->getParentNode()->getId(), nullptr);
    t.setProperty (ParameterId, parameter->getId(), nullptr);
    t.setProperty (PropertyIds::OpType, "SetValue", nullptr);
    t.setProperty (Enabled, true, nullptr);
    RangeHelpers::storeDoubleRange (t, RangeHelpers::getDoubleRange (parameter->getValueTree()), nullptr);
    t.setProperty (Expression, "", nullptr);

    parameter->getValueTree().setProperty (PropertyIds::ModulationTarget, true, getUndoManager());
    getModulationTargetTree().appendChild (t, getUndoManager());

    // The append has already run targetTreeChanged(). Nothing is found here if checkTargets()
    // dropped the new target at once, for example because its node is not in the network; the
    // result is then an empty var.
    for (auto& target : targets)
        if (target->getConnectionTree() == t)
            return juce::var (target.get());

    return {};
}

bool ModulationSourceNode::takeTargets() noexcept
{
    // The swap exchanges the vectors' storage without allocating. "next" then holds the old list
    // and is handed back, so its targets are not released on the audio thread.
    return targetHandoff.take ([this] (TargetList& next) { std::swap (activeTargets, next); return &next; });
}

void ModulationSourceNode::sendToActiveTargets (double value) noexcept
{
    const bool scaled = scaleModulationValue.load (std::memory_order_relaxed);
    bool skipped = false;

    // send() stands left of the ||, so it runs for each target even after one skipped; the other
    // way round, the first skip would keep the value from the rest.
    for (auto& t : activeTargets)
        skipped = ! t->send (value, scaled) || skipped;

    lastSentValue = value;
    hasSentValue = true;
    resendPending = skipped;
}

void ModulationSourceNode::resendLastValue() noexcept
{
    // The flag stands for a list that prepare() has taken in already, which takeTargets() can no
    // longer report.
    const bool newList = takeTargets() || targetsTakenInPrepare.exchange (false, std::memory_order_relaxed);

    // Goes past the ring buffer: a repeated value is not recorded a second time.
    if (hasSentValue && (newList || resendPending))
        sendToActiveTargets (lastSentValue);
}

void ModulationSourceNode::sendValueToTargets (double value, int numSamples) noexcept
{
    takeTargets();
    // The send below reaches the current list, so nothing is owed to it any more.
    targetsTakenInPrepare.store (false, std::memory_order_relaxed);

    if (auto* ring = ringBuffer.load (std::memory_order_acquire); ring != nullptr && numSamples >= 1)
    {
        auto* n = network.get();
        // In a polyphonic network voice 0 alone records, so the values of several voices don't mix
        // in one ring.
        const bool recordingVoice = n == nullptr || ! n->isPolyphonic() || n->getVoiceIndex().getVoiceForCurrentThread() == 0;

        if (recordingVoice)
        {
            // At 48000 Hz the factor is about 0.683: 512 samples give 349 values, and a single
            // sample gives 0, raised to 1 so that it still shows.
            const int count = juce::jlimit (1, ringBufferSize, (int) ((double) numSamples * ringBufferFactor));
            const auto v = (float) value;
            ring->writing.store (true);

            int index = ring->writeIndex.load (std::memory_order_relaxed);

            for (int i = 0; i < count; ++i)
            {
                ring->data[index].store (v, std::memory_order_relaxed);
                // The mask wraps the index because the size is a power of two: 65535 + 1 becomes
                // 0. Another size would need a modulo.
                index = (index + 1) & (ringBufferSize - 1);
            }

            ring->writeIndex.store (index, std::memory_order_relaxed);
            // Counts what was written since the last read, so it can exceed the ring's size if
            // nobody reads for long.
            ring->numAvailable.fetch_add (count);
            ring->writing.store (false);
        }
    }

    sendToActiveTargets (value);
}

int ModulationSourceNode::fillAnalysisBuffer (juce::AudioSampleBuffer& b)
{
    auto ring = getRingBuffer();

    // A return of 0 from here leaves the caller's buffer untouched.
    if (ring == nullptr || ring->writing.load() || b.getNumChannels() < 1 || b.getNumSamples() < ringBufferSize)
        return 0;

    auto* dest = b.getWritePointer (0);
    // The next place to write holds the oldest value. With an index of 100, dest[0] comes from
    // place 100 and the last sample from place 99.
    const int start = ring->writeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < ringBufferSize; ++i)
        dest[i] = ring->data[(start + i) & (ringBufferSize - 1)].load (std::memory_order_relaxed);

    b.setNotClear();
    return ring->numAvailable.exchange (0);
}

bool ModulationSourceNode::copyModulationSignal (float* destination, int n)
{
    if (! isModulationSource() || n != ringBufferSize)
        return false;

    // Refers to the caller's memory without copying, so the fill writes straight into
    // "destination".
    juce::AudioSampleBuffer b (&destination, 1, n);
    fillAnalysisBuffer (b);
    return true;
}

//==============================================================================
ModulationSourceNode::ModulationTarget::ModulationTarget (ModulationSourceNode* sourceNode, juce::ValueTree targetTree)
    : ConnectionBase (sourceNode != nullptr ? sourceNode->getScriptObjectOwner() : nullptr, targetTree),
      source (sourceNode)
{
    opType.store (opTypeFromText (data[PropertyIds::OpType].toString(), SetValue));

    enabledListener.setCallback (data, { Enabled }, orva::valuetree::AsyncMode::Synchronously,
                                 [this] (const juce::Identifier&, const juce::var& v)
    {
        // A missing property counts as enabled; a stored 0 disables.
        enabled.store (v.isVoid() || readStoredNumber (v, 1.0) != 0.0);
    });

    // Read directly because the listener below delivers later, and a send may need the range
    // before that.
    readRange();

    auto ids = RangeHelpers::getRangeIds();
    rangeListener.setCallback (data, ids, orva::valuetree::AsyncMode::Coallescated,
                               [this] (const juce::Identifier&, const juce::var&) { readRange(); });

    initRemoveUpdater (sourceNode);

    expressionListener.setCallback (data, { Expression }, orva::valuetree::AsyncMode::Synchronously,
                                    [this] (const juce::Identifier&, const juce::var& v) { setExpression (v.toString()); });
}

ModulationSourceNode::ModulationTarget::~ModulationTarget()
{
    // The callbacks capture this, so they go before the members they use.
    expressionListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
    rangeListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
    enabledListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});
}

void ModulationSourceNode::ModulationTarget::readRange()
{
    auto* s = source.get();
    const bool inv = RangeHelpers::checkInversion (data, s != nullptr ? s->getUndoManager() : nullptr);
    const auto r = RangeHelpers::getDoubleRange (data);

    // The first delivery (later, on the message thread) repeats what the
    // constructor read: the sends are not made to skip a value for it.
    // Only this thread writes the range; the audio thread only reads it.
    if (inv == inverted && r.start == connectionRange.start && r.end == connectionRange.end && r.interval == connectionRange.interval
        && r.skew == connectionRange.skew && r.symmetricSkew == connectionRange.symmetricSkew)
        return;

    // Inversion and range change under one lock, so a send can't pair the new one with the old
    // other.
    const orva::SpinLock::ScopedLock sl (expressionLock);
    inverted = inv;
    connectionRange = r;
}

bool ModulationSourceNode::ModulationTarget::findTarget()
{
    auto* s = source.get();
    auto* network = s != nullptr ? s->getRootNetwork() : nullptr;

    if (network == nullptr)
        return false;

    const auto nodeId = data[NodeId].toString();
    const auto parameterId = data[ParameterId].toString();

    for (int i = 0; i < network->getNumNodes(); ++i)
    {
        auto* n = network->getNode (i);

        if (n == nullptr || n->getId() != nodeId)
            continue;

        // Goes through the tree, so "enabledListener" clears the atomic flag at once. The target
        // still resolves and stays in the list.
        if (! network->isNodeAttached (n) && ! n->isBeingMoved())
            data.setProperty (Enabled, false, network->getUndoManager());

        if (auto* p = n->getParameter (parameterId))
        {
            // Set once: the audio thread may read it from now on.
            if (targetParameter == nullptr)
            {
                targetParameter = p;
                resolved.store (p);
            }

            // False when the id now leads to another parameter object than the one resolved
            // earlier; checkTargets() then drops the target.
            return targetParameter.get() == p;
        }
    }

    return false;
}

void ModulationSourceNode::ModulationTarget::setExpression (const juce::String& text)
{
    // Compiled before the lock is taken, which is then held just for a pointer swap. Left null for
    // an empty text, it removes the expression in force.
    tamo::ExpressionFunction::Ptr next;

    if (text.trim().isNotEmpty())
    {
        next = compileExpression (text, expressionError);

        // A text that doesn't compile leaves the last one in force.
        if (next == nullptr)
            return;
    }
    else
    {
        expressionError = {};
    }

    {
        const orva::SpinLock::ScopedLock sl (expressionLock);
        std::swap (expression, next);
    }

    // the replaced expression goes here, outside the lock
}

bool ModulationSourceNode::ModulationTarget::send (double value, bool scaled) noexcept
{
    auto* p = resolved.load (std::memory_order_acquire);

    // True although nothing was sent: there is nothing to make up for, so the source doesn't
    // repeat the value.
    if (p == nullptr || ! enabled.load (std::memory_order_relaxed))
        return true;

    // Never waits: while the message thread swaps the expression or the range, this value is skipped.
    if (! expressionLock.tryEnter())
        return false;

    double v = value;

    if (scaled)
    {
        // An expression gets this limited value, without the inversion, and its result is not
        // mapped to the range. Without one, 0.25 inverted becomes 0.75, which a range of -18 to 18
        // with a skew of 1 maps to 9.
        const double d = juce::jlimit (0.0, 1.0, value);

        if (expression != nullptr)
            v = expression->getValue (d);
        else
            v = connectionRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, inverted ? 1.0 - d : d));
    }
    else if (expression != nullptr)
    {
        // Unscaled values are not limited to 0..1, neither here nor when they pass without an
        // expression.
        v = expression->getValue (value);
    }

    // Released by hand before the parameter is set, so the lock covers the mapping alone. A return
    // added between tryEnter() and here would leave it locked, and later sends would skip.
    expressionLock.exit();
    applyTo (*p, getOpType(), v);
    return true;
}

} // namespace nodeloom
