#pragma once

// A node's parameters: the declaration an implementation gives, the range
// every tree that stores one reads and writes, and the parameter object with
// its value per voice.

#include <cstdint>
#include <functional>
#include <limits>

#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/node_graph/NodeBase.h"

namespace nodeloom
{

/** The range keys of every tree that stores a range: one reader, one writer. */
struct RangeHelpers
{
    /** "MinValue" (0) to "MaxValue" (1), exchanged when "Inverted" or when the
        minimum is greater; equal ends give an end 0.01 higher; "StepSize"
        (0.01) limited to 0.0001..1, "SkewFactor" (1) to 0.001..100. A stored
        number that is not finite reads as the default. */
    static juce::NormalisableRange<double> getDoubleRange (const juce::ValueTree& t);

    /** "Inverted" false, then the ends, the limits, the step and the skew, in that order. */
    static void storeDoubleRange (juce::ValueTree& t, const juce::NormalisableRange<double>& r, juce::UndoManager* um);

    /** "Inverted" becomes whether "MinValue" is greater than "MaxValue" (both numbers); returns it. */
    static bool checkInversion (juce::ValueTree& t, juce::UndoManager* um);

    /** Start 0, end 1, skew 1, whatever the interval. */
    static bool isIdentity (const juce::NormalisableRange<double>& r) noexcept;

    /** What a value stored in t is limited to: the stored "MinValue" .. "MaxValue"
        (either order) when both are finite numbers, held within four spans of the
        declared range on each side; else the declared range's ends. */
    static juce::Range<double> getValueLimits (const juce::ValueTree& t, const juce::NormalisableRange<double>& declared);

    /** The ids that editors and connections watch to follow a range. */
    static juce::Array<juce::Identifier> getRangeIds();
};

/** What an implementation declares of one of its parameters. */
struct ParameterData
{
    using Callback = std::function<void (double)>;

    explicit ParameterData (const juce::String& parameterId = {});
    ParameterData (const juce::String& parameterId, juce::NormalisableRange<double> r, double defaultValue = 0.0);

    /** A new "Parameter" tree: "Inverted", the range, "ID", "Value" (the default). */
    juce::ValueTree createValueTree() const;

    /** Stores the names; more than one makes the range 0..(names - 1) in steps of 1. */
    void setParameterValueNames (const juce::StringArray& names);

    juce::String id;
    juce::NormalisableRange<double> range { 0.0, 1.0 };
    double defaultValue = 0.0;
    Callback callback;
    juce::StringArray valueNames;
    bool isUsingRange = true;

    /** The callback, called outside a voice, acts for every voice at once:
        the parameter then calls it once per run of equal voice results, not
        once per voice. */
    bool oneCallOutsideVoice = false;
};

//==============================================================================
/** One parameter of a node, bound to a "Parameter" tree of the node's
    "Parameters": a value per voice with an add and a multiply term, whose
    result (value + add) * multiply goes to the callback.

    In a voice (and in a mono network) setValue() writes the voice's value
    and calls the callback every time; outside a voice of a polyphonic
    network it writes every voice and calls the callback for each voice whose
    result changed (or, set so, once per run of voices whose changed results
    are equal). Values that are not finite are refused. Any thread; no
    allocation or lock.

    The tree's "Value" is read when it changes (any thread that changes the
    tree) and written only on request ("setValueAndStoreAsync"), on the
    message thread.

    Script methods: "getValue", "getModValue" (any thread),
    "addConnectionFrom", "setValueAndStoreAsync". Constants "MinValue",
    "MaxValue", "MidPoint", "StepSize".
*/
class NodeBase::Parameter : public orva::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Parameter>;
    using Callback = ParameterData::Callback;

    /** One voice's terms. Written and read from any thread (relaxed atomics). */
    struct Value
    {
        std::atomic<double> addValue { 0.0 }, multiplyValue { 1.0 }, value { 0.0 }, lastResult { 0.0 };

        double getResult() const noexcept
        {
            return (value.load (std::memory_order_relaxed) + addValue.load (std::memory_order_relaxed))
                   * multiplyValue.load (std::memory_order_relaxed);
        }
    };

    Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree);
    ~Parameter() override;

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    static juce::Identifier getStaticObjectName();
    juce::String valueText() const override { return juce::String (getValue()); }

    void setValue (double newValue) noexcept;
    void setAddValue (double newValue) noexcept;
    void setMultiplyValue (double newValue) noexcept;

    double getValue() const noexcept { return values.get().value.load (std::memory_order_relaxed); }
    double getModValue() const noexcept { return values.get().getResult(); }

    /** The last result of setValue() in a voice (or of a mono parameter). */
    double getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }

    /** Installs the callback (none: one that does nothing). Off the audio thread. */
    void setCallback (Callback newCallback);

    /** The same, the callback then getting every result limited to lowest ... highest. */
    void setCallback (Callback newCallback, double lowest, double highest);

    /** Whether the callback outside a voice acts for every voice (see ParameterData). Before the audio runs. */
    void setOneCallOutsideVoice (bool shouldCallOnce) noexcept { oneCallOutsideVoice.store (shouldCallOnce, std::memory_order_relaxed); }

    /** A connection from a modulation source or a container's macro
        parameter to this parameter: a description ("ID", "ParameterId") or
        the text node id + "." + parameter id. Void, reported, when the
        source is neither. Not the audio thread. */
    juce::var addConnectionFrom (const juce::var& source);

    /** Calls the callback once with the current voice's result (for a new callback to take the value). */
    void invokeCallback() noexcept;

    /** Add term 0 and multiply term 1 on every voice, without a call of the callback. Any thread. */
    void resetAddAndMultiply() noexcept;

    /** The voice index of the network; set when the node is prepared. The
        first time in a polyphonic network every voice takes the values the
        parameter had so far. */
    void prepare (VoiceIndex* voiceIndex) noexcept;

    juce::ValueTree getValueTree() const { return data; }
    juce::String getId() const { return data[PropertyIds::ID].toString(); }
    NodeBase* getParentNode() const { return parent.get(); }

    void setValueNames (const juce::StringArray& names) { valueNames = names; }
    const juce::StringArray& getValueNames() const noexcept { return valueNames; }

    /** The range of the tree, as the host limits values to it. */
    juce::Range<float> getHostRange() const noexcept
    {
        return { hostRangeStart.load (std::memory_order_relaxed), hostRangeEnd.load (std::memory_order_relaxed) };
    }

    /** Writes the current voice's value into "Value" on the message thread. Any thread. */
    void storeValueAsync() noexcept;

    /** True between a store's request and its write. */
    bool isStorePending() const noexcept;

    /** Every voice's terms. Taking them ends the shortcut of voices known to
        be alike until a write outside the voices has compared them all again. */
    PolyData<Value, numPolyVoices>& getValues() noexcept
    {
        uniformAtVoiceWrites.store (voiceWrites.load (std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        return values;
    }

private:
    template <class Setter>
    void apply (double v, Setter&& setter) noexcept;

    void callCallback (double result) noexcept;
    void readHostRange();

    juce::StringArray valueNames;
    juce::WeakReference<NodeBase> parent;
    juce::ValueTree data;
    std::atomic<double> lastValue { 0.0 };
    std::atomic<float> hostRangeStart { 0.0f }, hostRangeEnd { 1.0f };
    std::atomic<bool> isModulationTarget { false };

    orva::valuetree::PropertyListener valueListener;
    orva::valuetree::PropertyListener modulationTargetListener;
    orva::valuetree::PropertyListener rangeListener;

    // Swapped only while no call runs through it: the audio thread tries the
    // lock and, finding the writer in, leaves the call to the swap.
    orva::SpinReadWriteLock callbackLock;
    Callback callback;
    double callbackLowest = -std::numeric_limits<double>::infinity(), callbackHighest = std::numeric_limits<double>::infinity();
    std::atomic<bool> callMissed { false };
    std::atomic<bool> oneCallOutsideVoice { false };

    std::unique_ptr<orva::LockFreeUpdater> storeUpdater;
    PolyData<Value, numPolyVoices> values;

    // Counted up by each write in a voice; while it stands at the count
    // where a write outside the voices left every voice alike, the next
    // such write needs no comparison per voice.
    std::atomic<std::uint64_t> voiceWrites { 0 };
    std::atomic<std::uint64_t> uniformAtVoiceWrites { ~std::uint64_t (0) };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Parameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Parameter)
};

} // namespace nodeloom
