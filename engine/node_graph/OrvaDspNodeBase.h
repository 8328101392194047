#pragma once

// The node template every built-in leaf node is made of: an implementation
// object T inside a ramped bypass, with its parameters bound to the node's
// tree and its modulation value sent to the node's targets.

#include <cmath>

#include "engine/core/main_controller/MainController.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/WrapperNode.h"

namespace nodeloom
{

/** Holds the implementation object and forwards the implementation interface to it. */
template <class T>
class SingleWrapper : public OrvaDspBase
{
public:
    int getExtraWidth() const override { return obj.getExtraWidth(); }
    int getExtraHeight() const override { return obj.getExtraHeight(); }
    void initialise (NodeBase* n) override { obj.initialise (n); }
    HardcodedNode* getAsHardcodedNode() noexcept override { return obj.getAsHardcodedNode(); }
    RestorableNode* getAsRestorableNode() noexcept override { return obj.getAsRestorableNode(); }
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override { obj.handleOrvaEvent (e); }
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override { return obj.createExtraComponent (u); }
    bool isPolyphonic() const override { return obj.isPolyphonic(); }

    T& getObject() noexcept { return obj; }
    const T& getObject() const noexcept { return obj; }

protected:
    T obj;
};

namespace detail
{
template <class T, class = void>
struct LeavesSignalUnchanged : std::false_type {};

template <class T>
struct LeavesSignalUnchanged<T, std::void_t<decltype (T::leavesSignalUnchanged)>> : std::bool_constant<T::leavesSignalUnchanged> {};
} // namespace detail

namespace bypass
{
/** A click-free bypass around T: a change of the bypass state crossfades
    linearly between the unprocessed and the processed signal over the ramp
    time (20 ms; "BypassRampTimeMs", 0 to 1000), one step per sample frame.
    While the ramp runs T processes a copy of the block (without events),
    or the block itself when T declares leavesSignalUnchanged; bypassed and
    settled, T is not called.

    setBypassed() and setBypassedFromProperty() may come from any thread:
    they only hand the new state over (atomics), which the audio thread takes
    in at its next block, frame or reset, and prepare() at once. Before the
    first prepare the ramp has no steps: the first state holds at once. */
template <class T, int Unused = 0>
class smoothed : public SingleWrapper<T>
{
public:
    static constexpr double defaultRampTimeMs = 20.0;
    static constexpr double maxRampTimeMs = 1000.0;

    smoothed() { bypassRamp.setCurrentAndTargetValue (1.0f); }

    void createParameters (juce::Array<ParameterData>& d) override { this->obj.createParameters (d); }

    void prepare (PrepareSpecs specs) override
    {
        if (specs.sampleRate > 0.0)
            sampleRate = specs.sampleRate;

        takeChanges();
        rampLength = (int) std::floor (rampTimeMs * 0.001 * sampleRate);
        bypassRamp.reset (rampLength);

        const int channels = juce::jlimit (1, maxChannels, specs.numChannels);
        const int samples = juce::jmax (1, specs.blockSize);

        if (copyBuffer.getNumChannels() != channels || copyBuffer.getNumSamples() < samples)
            copyBuffer.setSize (channels, samples);

        this->obj.prepare (specs);
        updateSteady();
    }

    void reset() noexcept
    {
        takeChanges();
        bypassRamp.setCurrentAndTargetValue (bypassRamp.getTargetValue());
        updateSteady();
        this->obj.reset();
    }

    // Inline, so the steady block (no request, no ramp, not bypassed) adds
    // no call to the node's own and reads one word and one flag.
    forcedinline void process (SignalBlock& d) noexcept
    {
        if (requestCount.load (std::memory_order_acquire) == seenRequests && steady)
        {
            this->obj.process (d);
            return;
        }

        processChanging (d);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        takeChanges();

        if (bypassRamp.isSmoothing() && detail::LeavesSignalUnchanged<T>::value)
        {
            this->obj.processSingle (frame, numChannels);
            bypassRamp.getNextValue();
        }
        else if (bypassRamp.isSmoothing())
        {
            float copy[maxChannels];
            const int n = juce::jlimit (0, maxChannels, numChannels);

            for (int c = 0; c < n; ++c)
                copy[c] = frame[c];

            this->obj.processSingle (copy, n);
            const float x = bypassRamp.getNextValue();

            for (int c = 0; c < n; ++c)
                if (frame[c] != copy[c])
                    frame[c] = frame[c] * (1.0f - x) + copy[c] * x;
        }
        else if (! bypassed)
        {
            this->obj.processSingle (frame, numChannels);
        }

        updateSteady();
    }

    /** Any thread: taken in at the next block. */
    void setBypassed (bool shouldBeBypassed) noexcept
    {
        requestedBypass.store (shouldBeBypassed);
        requestCount.fetch_add (1, std::memory_order_release);
    }

    void setBypassedFromProperty (const juce::Identifier& id, const juce::var& value) noexcept
    {
        if (id == PropertyIds::Bypassed)
        {
            setBypassed (readStoredNumber (value, 0.0) != 0.0);
            return;
        }

        requestedRampTimeMs.store (juce::jlimit (0.0, maxRampTimeMs, readStoredNumber (value, defaultRampTimeMs)));
        requestCount.fetch_add (1, std::memory_order_release);
    }

    /** The state the audio thread works with. */
    bool isBypassed() const noexcept { return bypassed; }
    bool isRamping() const noexcept { return bypassRamp.isSmoothing(); }
    int getRampLength() const noexcept { return rampLength; }

private:
    void updateSteady() noexcept { steady = ! bypassed && ! bypassRamp.isSmoothing(); }

    /** A block with a request to take in, a ramp to run or the bypass on. */
    void processChanging (SignalBlock& d) noexcept
    {
        takeChanges();

        if (! bypassRamp.isSmoothing())
        {
            if (! bypassed)
                this->obj.process (d);
        }
        else
        {
            processRamp (d);
        }

        updateSteady();
    }

    /** A block during a bypass ramp: the output crossfades from dry to wet or back. */
    void processRamp (SignalBlock& d) noexcept
    {
        // A block larger than prepared has no room for a copy: the ramp ends.
        if (d.numChannels > copyBuffer.getNumChannels() || d.numSamples > copyBuffer.getNumSamples())
        {
            bypassRamp.setCurrentAndTargetValue (bypassRamp.getTargetValue());

            if (! bypassed)
                this->obj.process (d);

            return;
        }

        // A T that only reads the signal reads it in place: the crossfade of two equal signals is the signal.
        if constexpr (detail::LeavesSignalUnchanged<T>::value)
        {
            this->obj.process (d);
            bypassRamp.skip (d.numSamples);
            return;
        }

        float* channels[maxChannels];

        for (int c = 0; c < d.numChannels; ++c)
        {
            channels[c] = copyBuffer.getWritePointer (c);
            juce::FloatVectorOperations::copy (channels[c], d.data[c], d.numSamples);
        }

        SignalBlock wet;
        wet.data = channels;
        wet.numChannels = d.numChannels;
        wet.numSamples = d.numSamples;
        this->obj.process (wet);

        for (int i = 0; i < d.numSamples; ++i)
        {
            const float x = bypassRamp.getNextValue();

            // A sample T left as it was stays exact (the mix would round it).
            for (int c = 0; c < d.numChannels; ++c)
                if (const float dry = d.data[c][i], wet = channels[c][i]; wet != dry)
                    d.data[c][i] = dry * (1.0f - x) + wet * x;
        }
    }

    // One count for both requests: the steady block reads one word.
    forcedinline void takeChanges() noexcept
    {
        if (requestCount.load (std::memory_order_acquire) != seenRequests)
            applyChanges();
    }

    void applyChanges() noexcept
    {
        seenRequests = requestCount.load (std::memory_order_acquire);

        if (const double t = requestedRampTimeMs.load (std::memory_order_relaxed); t != rampTimeMs)
        {
            rampTimeMs = t;
            rampLength = (int) std::floor (rampTimeMs * 0.001 * sampleRate);
            bypassRamp.reset (rampLength);
        }

        if (const bool b = requestedBypass.load (std::memory_order_relaxed); b != bypassed)
        {
            bypassed = b;
            bypassRamp.setTargetValue (b ? 0.0f : 1.0f);
        }

        updateSteady();
    }

    juce::AudioBuffer<float> copyBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp;
    double sampleRate = 44100.0;
    double rampTimeMs = defaultRampTimeMs;
    bool bypassed = false;
    bool steady = true; // not bypassed, no ramp running
    int rampLength = 0;

    std::uint32_t seenRequests = 0;

    std::atomic<bool> requestedBypass { false };
    std::atomic<double> requestedRampTimeMs { defaultRampTimeMs };

    // Counted up after every request's own value.
    std::atomic<std::uint32_t> requestCount { 0 };
};
} // namespace bypass

//==============================================================================
/** The leaf node of one implementation class T (see OrvaDspBase). Its
    parameters are T's declarations, bound to the "Parameter" children of
    "Parameters" (found by "ID", else made; stored values are kept and
    applied at once, limited to the declared range, or to the stored
    "MinValue" .. "MaxValue" of a stored parameter); "Bypassed" and
    "BypassRampTimeMs" reach the ramped bypass. A T with handleModulation()
    makes the node a modulation source: after every block, frame and event
    (while not bypassed) a changed value goes to the targets. */
template <class T>
class OrvaDspNodeBase : public WrapperNode
{
public:
    using WrapperType = bypass::smoothed<T, 0>;

    OrvaDspNodeBase (DspNetwork* parentNetwork, juce::ValueTree nodeTree) : WrapperNode (parentNetwork, nodeTree)
    {
        wrapper.initialise (this);
        setDefaultValue (PropertyIds::BypassRampTimeMs, WrapperType::defaultRampTimeMs);

        auto parameterTree = data.getOrCreateChildWithName (PropertyIds::Parameters, getUndoManager());
        juce::Array<ParameterData> list;
        wrapper.createParameters (list);

        for (auto& d : list)
        {
            auto pt = parameterTree.getChildWithProperty (PropertyIds::ID, d.id);

            if (! pt.isValid())
            {
                pt = d.createValueTree();
                parameterTree.appendChild (pt, getUndoManager());
            }

            auto* p = new Parameter (this, pt);

            // Whatever sets the value (a stored tree, a connection, modulation), T gets it within its range:
            // the declared one, or the one a stored tree declares for the parameter.
            const auto limits = RangeHelpers::getValueLimits (pt, d.range);
            const double lo = limits.getStart(), hi = limits.getEnd();
            p->setCallback (d.callback, lo, hi);
            p->setValueNames (d.valueNames);
            p->setOneCallOutsideVoice (d.oneCallOutsideVoice);
            addParameter (p);
        }

        bypassListener.setCallback (data, { PropertyIds::Bypassed, PropertyIds::BypassRampTimeMs },
                                    orva::valuetree::AsyncMode::Synchronously,
                                    [this] (const juce::Identifier& id, const juce::var& v) { wrapper.setBypassedFromProperty (id, v); });
    }

    ~OrvaDspNodeBase() override
    {
        bypassListener.setCallback ({}, {}, orva::valuetree::AsyncMode::Unregistered, {});

        // A connection may keep a parameter past the node: it then reaches nothing of T.
        for (auto* p : getParameterList())
            p->setCallback ({});
    }

    void prepare (PrepareSpecs specs) override
    {
        ModulationSourceNode::prepare (specs);
        wrapper.prepare (specs);
    }

    void process (SignalBlock& block) noexcept override
    {
        wrapper.process (block);
        forwardModulation (block.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept override
    {
        wrapper.processSingle (frame, numChannels);
        forwardModulation (1);
    }

    /** T gets every event, also while bypassed. */
    void handleEvent (orva::OrvaEvent& e) noexcept override
    {
        wrapper.getObject().handleOrvaEvent (e);
        forwardModulation (0);
    }

    void reset() noexcept override
    {
        wrapper.reset();

        if constexpr (isModulationSourceType<T>)
        {
            auto* n = network.get();

            if (n != nullptr && n->isPolyphonic() && n->getVoiceIndex().getVoiceForCurrentThread() != -1)
                forwardModulation (0);
        }
    }

    bool isPolyphonic() const override { return wrapper.isPolyphonic(); }
    HardcodedNode* getAsHardcodedNode() noexcept override { return wrapper.getAsHardcodedNode(); }
    RestorableNode* getAsRestorableNode() noexcept override { return wrapper.getAsRestorableNode(); }
    int getExtraWidth() const override { return wrapper.getExtraWidth(); }
    int getExtraHeight() const override { return wrapper.getExtraHeight(); }
    bool isModulationSource() const override { return isModulationSourceType<T>; }
    bool isUsingModulation() const override { return isModulationSourceType<T>; }

    void reinitialiseIfNeeded() override
    {
        if (wrapper.getObject().needsReinitialise())
            wrapper.getObject().initialise (this);
    }

    ExtraDisplay* createExtraComponent() override
    {
        auto* n = network.get();
        auto* mc = n != nullptr ? n->getMainController() : nullptr;
        return wrapper.createExtraComponent (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);
    }

    WrapperType& getWrapper() noexcept { return wrapper; }
    T& getObject() noexcept { return wrapper.getObject(); }

private:
    void forwardModulation (int numSamples) noexcept
    {
        if constexpr (isModulationSourceType<T>)
        {
            double v = 0.0;

            // While bypassed a changed value waits: it goes at the first send after the bypass ends.
            // Unchanged, the last one goes again only to targets that missed it.
            if (wrapper.isBypassed())
                return;

            if (wrapper.getObject().handleModulation (v))
                sendValueToTargets (v, numSamples);
            else
                resendLastValue();
        }
        else
        {
            juce::ignoreUnused (numSamples);
        }
    }

    WrapperType wrapper;
    orva::valuetree::PropertyListener bypassListener;
};

} // namespace nodeloom
