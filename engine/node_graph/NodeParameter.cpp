/*
 * Turns stored value trees into number ranges and keeps a node parameter's terms for every voice,
 * passing their combined result to one callback. Value changes in the tree, script calls and
 * modulation setters meet in apply(), which writes either the current voice or all voices and
 * decides how often the callback runs. The callback sits behind a spin lock that the calling side
 * only tries, so a swap in setCallback() cannot make a rendering thread wait. Two counters record
 * whether all voices hold identical terms, which lets writes from outside a voice skip the
 * comparison per voice. Storing a value back into the tree is a separate, deferred step.
 */
#include "engine/node_graph/NodeParameter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/ModulationSourceNode.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;

// Unchecked cast: it holds because the functions that use it are registered by the Parameter
// constructor on the object itself.
NodeBase::Parameter& parameterOf (orva::ApiClass* o) noexcept { return *static_cast<NodeBase::Parameter*> (o); }

/** Differs, a NaN on either side counting as a difference. */
bool differs (double a, double b) noexcept
{
    return ! (a == b);
}

// Stricter than ==: 0.0 and -0.0 count as different here, while two NaNs with the same bits count
// as the same. Voices whose terms pass this test are sure to compute the same result from the same
// write.
bool sameBits (double a, double b) noexcept
{
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}
} // namespace

//==============================================================================
juce::NormalisableRange<double> RangeHelpers::getDoubleRange (const juce::ValueTree& t)
{
    // A missing or unreadable end falls back on its own, so a tree with only "MaxValue" 5 reads as
    // 0..5.
    auto start = readStoredNumber (t[MinValue], 0.0);
    auto end = readStoredNumber (t[MaxValue], 1.0);

    // A range without width could not be mapped to 0..1, since that divides by the width. Ends of
    // 2 and 2 become 2 and 2.01.
    if (start == end)
        end += 0.01;

    // A tree with "MinValue" 5 and "MaxValue" 1 gives 1..5, whether or not checkInversion() has
    // marked it.
    if (readStoredNumber (t[Inverted], 0.0) != 0.0 || start > end)
        std::swap (start, end);

    juce::NormalisableRange<double> r;
    r.start = start;
    r.end = end;
    // A step of 0 comes back as 0.0001 and one of 5 as 1, so a declared interval of 0 does not
    // survive a trip through the tree unchanged.
    r.interval = juce::jlimit (0.0001, 1.0, readStoredNumber (t[StepSize], 0.01));
    r.skew = juce::jlimit (0.001, 100.0, readStoredNumber (t[SkewFactor], 1.0));
    r.symmetricSkew = false;
    return r;
}

void RangeHelpers::storeDoubleRange (juce::ValueTree& t, const juce::NormalisableRange<double>& r, juce::UndoManager* um)
{
    // Cleared first because synchronous listeners read the tree between these writes, and a flag
    // left over would exchange the new ends. Going from 0..1 to 2..5, a listener sees 2 and 1
    // after the "MinValue" write, which reads as 1..2, and then 2..5 once "MaxValue" follows.
    t.setProperty (Inverted, false, um);
    t.setProperty (MinValue, r.start, um);
    t.setProperty (MaxValue, r.end, um);
    t.setProperty (LowerLimit, r.start, um);
    t.setProperty (UpperLimit, r.end, um);
    t.setProperty (StepSize, r.interval, um);
    t.setProperty (SkewFactor, r.skew, um);
}

bool RangeHelpers::checkInversion (juce::ValueTree& t, juce::UndoManager* um)
{
    // With either end missing or not a number there is nothing to compare and the flag becomes
    // false, as it does for equal ends.
    const auto min = orva::BoundedParsing::readFiniteNumber (t[MinValue]);
    const auto max = orva::BoundedParsing::readFiniteNumber (t[MaxValue]);
    const bool inverted = min.has_value() && max.has_value() && *min > *max;
    t.setProperty (Inverted, inverted, um);
    return inverted;
}

bool RangeHelpers::isIdentity (const juce::NormalisableRange<double>& r) noexcept
{
    return r.start == 0.0 && r.end == 1.0 && r.skew == 1.0;
}

juce::Range<double> RangeHelpers::getValueLimits (const juce::ValueTree& t, const juce::NormalisableRange<double>& declared)
{
    const auto min = orva::BoundedParsing::readFiniteNumber (t[MinValue]);
    const auto max = orva::BoundedParsing::readFiniteNumber (t[MaxValue]);

    // The declared range may run downwards, so its ends are sorted before they serve as limits.
    const auto lo = juce::jmin (declared.start, declared.end), hi = juce::jmax (declared.start, declared.end);

    if (! (min.has_value() && max.has_value()))
        return { lo, hi };

    // A stored tree may widen the range (a pre-built network's input gain of 0..5
    // over a declared 0..1), by at most four spans on each side: never unbounded.
    const auto reach = 4.0 * juce::jmax (hi - lo, 1.0);
    // Declared 0..1 gives a reach of 4 and so bounds of -4..5: a stored 0..5 is kept whole, a
    // stored 0..100 is cut to 0..5. The span counts as at least 1, so a declared 0..0.1 also
    // reaches 4 to each side.
    const auto limit = [&] (double v) { return juce::jlimit (lo - reach, hi + reach, v); };
    return { limit (juce::jmin (*min, *max)), limit (juce::jmax (*min, *max)) };
}

juce::Array<juce::Identifier> RangeHelpers::getRangeIds()
{
    return { MinValue, MaxValue, StepSize, SkewFactor, Converter, OpType };
}

//==============================================================================
ParameterData::ParameterData (const juce::String& parameterId) : id (parameterId)
{
    // An interval of 0 means no snapping to steps in a NormalisableRange.
    range.interval = 0.0;
}

ParameterData::ParameterData (const juce::String& parameterId, juce::NormalisableRange<double> r, double defaultV)
    : id (parameterId), range (r), defaultValue (defaultV)
{
    // An interval alone does not count as using a range: 0..1 in steps of 0.1 with skew 1 still
    // leaves this false.
    isUsingRange = ! RangeHelpers::isIdentity (range);
}

juce::ValueTree ParameterData::createValueTree() const
{
    juce::ValueTree t (Parameter);
    RangeHelpers::storeDoubleRange (t, range, nullptr);
    t.setProperty (ID, id, nullptr);
    t.setProperty (Value, defaultValue, nullptr);
    return t;
}

void ParameterData::setParameterValueNames (const juce::StringArray& names)
{
    valueNames = names;

    // Three names give 0..2 in steps of 1, so the value is the index of a name. One name would
    // give the empty range 0..0 and none would end at -1, so both leave the range as it was.
    if (names.size() > 1)
    {
        range = juce::NormalisableRange<double> (0.0, (double) (names.size() - 1), 1.0);
        isUsingRange = true;
    }
}

//==============================================================================
NodeBase::Parameter::Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree)
    : ConstScriptingObject (parentNode != nullptr ? parentNode->getScriptObjectOwner() : nullptr, 4),
      parent (parentNode),
      data (parameterTree),
      callback ([] (double) {})
{
    // Only voice 0 gets the stored number at this point, and no callback runs. prepare() hands it
    // to the other voices once a polyphonic voice index is known.
    values.getFirst().value.store (readStoredNumber (data[PropertyIds::Value], 0.0));

    auto* n = parentNode != nullptr ? parentNode->getRootNetwork() : nullptr;

    // A parameter without a network or main controller gets no updater; storeValueAsync() then
    // does nothing and isStorePending() stays false.
    if (auto* mc = n != nullptr ? n->getMainController() : nullptr)
    {
        storeUpdater = std::make_unique<orva::LockFreeUpdater> (mc->getEngineUpdater());
        storeUpdater->setFunction ([this]
        {
            // A modulation target's value comes from its source: nothing to keep.
            if (! isModulationTarget.load())
                data.setProperty (PropertyIds::Value, getValue(), nullptr);
        });
    }

    valueListener.setCallback (data, { PropertyIds::Value }, orva::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var& v)
    {
        // A text that is no number, or an infinite one, leaves the parameter at its previous
        // value.
        if (auto number = orva::BoundedParsing::readFiniteNumber (v))
            setValue (*number);
    });

    modulationTargetListener.setCallback (data, { ModulationTarget }, orva::valuetree::AsyncMode::Synchronously,
                                          [this] (const juce::Identifier&, const juce::var& v)
    {
        isModulationTarget.store (readStoredNumber (v, 0.0) != 0.0);
    });

    rangeListener.setCallback (data, { MinValue, MaxValue, Inverted }, orva::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var&) { readHostRange(); });

    using V = juce::var;
    addFunction ("getValue", anyThread, [] (orva::ApiClass* o) { return V (parameterOf (o).getValue()); });
    addFunction ("getModValue", anyThread, [] (orva::ApiClass* o) { return V (parameterOf (o).getModValue()); });
    addFunction1 ("setValueAndStoreAsync", notOnAudioThread, [] (orva::ApiClass* o, V v)
    {
        // An argument that is not a finite number is ignored as a whole: nothing is set and no
        // store is requested.
        if (auto number = orva::BoundedParsing::readFiniteNumber (v))
        {
            parameterOf (o).setValue (*number);
            parameterOf (o).storeValueAsync();
        }

        return V::undefined();
    });

    addFunction1 ("addConnectionFrom", notOnAudioThread, [] (orva::ApiClass* o, V source)
    {
        return parameterOf (o).addConnectionFrom (source);
    });

    for (auto* name : { "MinValue", "MaxValue", "MidPoint", "StepSize" })
        addConstant (name, name);
}

NodeBase::Parameter::~Parameter()
{
    // The updater's function reaches the voice values through this. They are declared after the
    // updater and would be destroyed before it, so it has to go first.
    storeUpdater.reset();
}

juce::Identifier NodeBase::Parameter::getStaticObjectName()
{
    static const juce::Identifier id ("Parameter");
    return id;
}

void NodeBase::Parameter::readHostRange()
{
    // Kept as atomic floats so that getHostRange() can answer on any thread without reading the
    // value tree.
    const auto r = RangeHelpers::getDoubleRange (data);
    hostRangeStart.store ((float) r.start);
    hostRangeEnd.store ((float) r.end);
}

void NodeBase::Parameter::callCallback (double result) noexcept
{
    // Only tried, never waited for, as this may run on the audio thread. If the lock is taken the
    // terms are already written; just the call is skipped, and the flag tells setCallback() about
    // it.
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (callbackLock);

    if (sl.isHeld())
        callback (juce::jlimit (callbackLowest, callbackHighest, result));
    else
        callMissed.store (true);
}

// The common path of the three setters. The setter stores v into one term of a voice's record and
// returns whether a write in a voice must call the callback even if the result stays the same. It
// may run twice on the same record, so it must only store, never accumulate.
template <class Setter>
void NodeBase::Parameter::apply (double v, Setter&& setter) noexcept
{
    // Refused before anything is stored, so one bad number cannot stay in a term and spoil later
    // results.
    if (! std::isfinite (v))
        return;

    // Taken in a voice, in a mono network, and before prepare(), when element 0 is the only one in
    // use.
    if (values.isSingleVoiceWrite())
    {
        auto& record = values.get();
        const auto before = record.lastResult.load (std::memory_order_relaxed);
        const bool always = setter (record, v);
        const auto result = record.getResult();
        record.lastResult.store (result, std::memory_order_relaxed);
        lastValue.store (result, std::memory_order_relaxed);

        // One voice differs now from the others (only its rendering thread writes here).
        if (values.getVoiceIndex() != nullptr && values.getVoiceIndex()->isPolyphonic())
            voiceWrites.store (voiceWrites.load (std::memory_order_relaxed) + 1, std::memory_order_release);

        if (always || differs (result, before))
            callCallback (result);

        return;
    }

    // Held over the whole loop, so all voices of one write reach the same callback with the same
    // limits. Without it the terms are still written.
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (callbackLock);
    const bool oncePerValue = oneCallOutsideVoice.load (std::memory_order_relaxed);
    const auto writesBefore = voiceWrites.load (std::memory_order_acquire);

    // Every voice holds the same terms: each gets the same result, compared
    // with the same last one, so voice 0 decides the calls for all of them.
    if (uniformAtVoiceWrites.load (std::memory_order_relaxed) == writesBefore)
    {
        // The old result has to be read before the loop overwrites it. With add 0 and multiply 2,
        // a change from 0.2 to 0.5 compares 1.0 with 0.4, and the callback gets 1.0 either once or
        // 256 times.
        auto& first = values.getFirst();
        const auto before = first.lastResult.load (std::memory_order_relaxed);
        setter (first, v);
        const auto result = first.getResult();

        // Runs on every write outside the voices: unrolled, it is two stores a voice.
#pragma GCC unroll 8
        for (auto& record : values)
        {
            setter (record, v);
            record.lastResult.store (result, std::memory_order_relaxed);
        }

        if (differs (result, before))
        {
            for (int i = 0; i < (oncePerValue ? 1 : numPolyVoices); ++i)
            {
                if (sl.isHeld())
                    callback (juce::jlimit (callbackLowest, callbackHighest, result));
                else
                    callMissed.store (true);
            }
        }

        return;
    }

    // Reached when the voices may differ. Voice 0 is written in the first pass, so the later ones
    // are compared with its new terms.
    bool called = false;
    double lastCalled = 0.0;
    const auto& first = values.getFirst();
    bool allSame = true;

    for (auto& record : values)
    {
        setter (record, v);
        const auto result = record.getResult();

        allSame = allSame && sameBits (record.value.load (std::memory_order_relaxed), first.value.load (std::memory_order_relaxed))
                  && sameBits (record.addValue.load (std::memory_order_relaxed), first.addValue.load (std::memory_order_relaxed))
                  && sameBits (record.multiplyValue.load (std::memory_order_relaxed), first.multiplyValue.load (std::memory_order_relaxed));

        // Racing writers each compare with what they found: a change calls at least once.
        const auto before = record.lastResult.load (std::memory_order_relaxed);
        record.lastResult.store (result, std::memory_order_relaxed);

        if (differs (result, before))
        {
            // Changed results of 1, 1, 2, 2, 1 give three calls: 1, 2, 1. Voices without a change
            // are passed over above and do not end a run.
            if (oncePerValue && called && ! differs (result, lastCalled))
                continue;

            called = true;
            lastCalled = result;

            if (sl.isHeld())
                callback (juce::jlimit (callbackLowest, callbackHighest, result));
            else
                callMissed.store (true);
        }
    }

    // The voices are alike again, unless one of them was written meanwhile.
    if (allSame && voiceWrites.load (std::memory_order_acquire) == writesBefore)
        uniformAtVoiceWrites.store (writesBefore, std::memory_order_relaxed);
}

void NodeBase::Parameter::setValue (double newValue) noexcept
{
    // Returning true makes each write in a voice call the callback, even with an unchanged value;
    // the two setters below call it only when the result moves.
    apply (newValue, [] (Value& r, double v) { r.value.store (v, std::memory_order_relaxed); return true; });
}

void NodeBase::Parameter::setAddValue (double newValue) noexcept
{
    apply (newValue, [] (Value& r, double v) { r.addValue.store (v, std::memory_order_relaxed); return false; });
}

void NodeBase::Parameter::setMultiplyValue (double newValue) noexcept
{
    apply (newValue, [] (Value& r, double v) { r.multiplyValue.store (v, std::memory_order_relaxed); return false; });
}

void NodeBase::Parameter::setCallback (Callback newCallback)
{
    // Infinite limits let every result through, and also replace limits set with an earlier
    // callback.
    setCallback (std::move (newCallback), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

void NodeBase::Parameter::setCallback (Callback newCallback, double lowest, double highest)
{
    // Declared outside the locked block so that the old callback, with whatever it captured, is
    // destroyed after the lock is released.
    Callback old;

    {
        const orva::SpinReadWriteLock::ScopedWriteLock sl (callbackLock);
        old = std::move (callback);
        // An empty std::function would throw when called, and the callers are noexcept, so a
        // callback that does nothing takes its place.
        callback = newCallback ? std::move (newCallback) : Callback ([] (double) {});
        callbackLowest = lowest;
        callbackHighest = highest;
    }

    // A call that found the swap going on is made now, with the value it would have had.
    if (callMissed.exchange (false))
        setValue (getValue());
}

juce::var NodeBase::Parameter::addConnectionFrom (const juce::var& source)
{
    auto* node = parent.get();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return {};

    juce::String sourceId, parameterId;

    if (source.isObject())
    {
        sourceId = source[ID].toString();
        parameterId = source[ParameterId].toString();
    }
    else
    {
        // "osc.Gain" splits into "osc" and "Gain". Without a dot the whole text is the node id and
        // the parameter id is empty, which is enough for a modulation source, as only a
        // container's macro is looked up by parameter.
        sourceId = source.toString().upToFirstOccurrenceOf (".", false, false);
        parameterId = source.toString().fromFirstOccurrenceOf (".", false, false);
    }

    auto* sourceNode = network->findNodeById (sourceId);

    if (auto* modulation = dynamic_cast<ModulationSourceNode*> (sourceNode); modulation != nullptr && modulation->isModulationSource())
        return modulation->addModulationTarget (this);

    if (sourceNode != nullptr && sourceNode->asContainer() != nullptr)
        if (auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (sourceNode->getParameter (parameterId)))
            return macro->addParameterTarget (this);

    reportError ("addConnectionFrom: no source " + source.toString().substring (0, 100).quoted());
    return {};
}

void NodeBase::Parameter::invokeCallback() noexcept
{
    // Leaves lastResult alone, so the next write still compares with the result before this call.
    callCallback (values.get().getResult());
}

void NodeBase::Parameter::resetAddAndMultiply() noexcept
{
    // lastResult keeps the old outcome: with value 0.5 and add 0.25 it stays 0.75, so a following
    // setAddValue (0.0) gives 0.5, counts as a change and calls the callback.
    for (auto& r : values)
    {
        r.addValue.store (0.0, std::memory_order_relaxed);
        r.multiplyValue.store (1.0, std::memory_order_relaxed);
    }
}

void NodeBase::Parameter::prepare (VoiceIndex* newVoiceIndex) noexcept
{
    // Must be read before the next line installs the index. Preparing again therefore keeps what
    // each voice holds.
    const bool wasUnprepared = values.getVoiceIndex() == nullptr;
    values.prepare (newVoiceIndex);
    // One less than the current count can never match it, also at 0, where the unsigned value
    // wraps to the largest one. The next write outside the voices then compares them all.
    uniformAtVoiceWrites.store (voiceWrites.load (std::memory_order_relaxed) - 1, std::memory_order_relaxed);

    // Until now only the first voice held the values: every voice gets them.
    if (wasUnprepared && newVoiceIndex != nullptr && newVoiceIndex->isPolyphonic())
    {
        const auto& first = values.getFirst();

        // Both terms are copied before setValue(), because the results it compares and passes on
        // are computed from them.
        for (auto& r : values)
        {
            r.addValue.store (first.addValue.load());
            r.multiplyValue.store (first.multiplyValue.load());
        }

        setValue (first.value.load());
    }
}

void NodeBase::Parameter::storeValueAsync() noexcept
{
    if (storeUpdater != nullptr)
        storeUpdater->sendPooledChangeMessage();
}

bool NodeBase::Parameter::isStorePending() const noexcept
{
    return storeUpdater != nullptr && storeUpdater->isPooledMessagePending();
}

} // namespace nodeloom
