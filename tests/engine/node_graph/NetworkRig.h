#pragma once

// Node networks held by a script processor of a test engine, built from
// trees the tests write, with a probe node ("meta.probe") that records what
// reaches it and multiplies the signal by its "Factor".

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <initializer_list>

#include "engine/node_graph/Containers.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/WrapperNode.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test
{

namespace ids = nodeloom::PropertyIds;

/** Records every call that reaches it (in a fixed log: it allocates
    nothing), multiplies each sample by "Factor" (1 when missing), adds
    "Offset" (0) and gets "ProbeParameters" parameters (0 when missing). */
class ProbeNode : public nodeloom::WrapperNode
{
public:
    enum class Kind { process, frame, event, reset };

    struct Call
    {
        Kind kind = Kind::process;
        int numChannels = 0, numSamples = 0, timestamp = 0;
        const float* firstChannel = nullptr;
        const orva::OrvaEventBuffer* events = nullptr;
    };

    static constexpr int logSize = 512;

    ProbeNode (nodeloom::DspNetwork* n, juce::ValueTree t)
        : WrapperNode (n, t),
          factor ((float) nodeloom::readStoredNumber (t["Factor"], 1.0)),
          offset ((float) nodeloom::readStoredNumber (t["Offset"], 0.0))
    {
        const int numParameters = nodeloom::readStoredInt (t["ProbeParameters"], 0, 0, 64);
        auto parameters = t.getOrCreateChildWithName (ids::Parameters, nullptr);

        for (int i = 0; i < numParameters; ++i)
        {
            nodeloom::ParameterData d ("P" + juce::String (i));
            auto pt = parameters.getChildWithProperty (ids::ID, d.id);

            if (! pt.isValid())
            {
                pt = d.createValueTree();
                parameters.appendChild (pt, nullptr);
            }

            addParameter (new Parameter (this, pt));
        }
    }

    static void registerOnce()
    {
        static const bool registered = []
        {
            nodeloom::meta::Factory::getInstance().registerNode (nodeloom::NodeFactory::makeItem<ProbeNode> ("probe"));
            return true;
        }();

        juce::ignoreUnused (registered);
    }

    void prepare (nodeloom::PrepareSpecs specs) override
    {
        lastSpecs = specs;
        ++numPrepares;
    }

    void process (nodeloom::SignalBlock& b) noexcept override
    {
        record ({ Kind::process, b.numChannels, b.numSamples, 0, b.numChannels > 0 ? b.data[0] : nullptr, b.events });

        for (int c = 0; c < b.numChannels; ++c)
        {
            juce::FloatVectorOperations::multiply (b.data[c], factor, b.numSamples);
            juce::FloatVectorOperations::add (b.data[c], offset, b.numSamples);
        }

        if (requestReset)
            b.resetRequested = true;
    }

    void processFrame (float* frame, int numChannels) noexcept override
    {
        record ({ Kind::frame, numChannels, 1, 0, frame, nullptr });

        for (int c = 0; c < numChannels; ++c)
            frame[c] *= factor;
    }

    void handleEvent (orva::OrvaEvent& e) noexcept override
    {
        record ({ Kind::event, 0, 0, e.getTimeStamp(), nullptr, nullptr });
        lastEventVoice = voiceOfCall();
    }

    void reset() noexcept override
    {
        record ({ Kind::reset, 0, 0, 0, nullptr, nullptr });
        lastResetVoice = voiceOfCall();
    }

    /** The voice the network renders on the calling thread. */
    int voiceOfCall() const noexcept
    {
        auto* n = getRootNetwork();
        return n != nullptr ? n->getVoiceIndex().getVoiceForCurrentThread() : -2;
    }

    int getNumCalls() const noexcept { return juce::jmin (numCalls.load(), logSize); }
    const Call& getCall (int i) const noexcept { return log[(size_t) i]; }
    void clearLog() noexcept { numCalls = 0; }

    /** The calls of one kind, in order. */
    std::vector<Call> callsOf (Kind k) const
    {
        std::vector<Call> result;

        for (int i = 0; i < getNumCalls(); ++i)
            if (log[(size_t) i].kind == k)
                result.push_back (log[(size_t) i]);

        return result;
    }

    nodeloom::PrepareSpecs lastSpecs;
    int numPrepares = 0;
    std::atomic<int> lastEventVoice { -3 }, lastResetVoice { -3 };
    bool requestReset = false;
    const float factor, offset;

private:
    void record (const Call& c) noexcept
    {
        const int i = numCalls++;

        if (i < logSize)
            log[(size_t) i] = c;
    }

    std::array<Call, logSize> log {};
    std::atomic<int> numCalls { 0 };
};

//==============================================================================
/** A "Node" tree of the factory path with its children ("Nodes") and properties. */
inline juce::ValueTree node (const juce::String& path, const juce::String& id, std::initializer_list<juce::ValueTree> children = {},
                             std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    juce::ValueTree t (ids::Node);
    t.setProperty (ids::ID, id, nullptr);
    t.setProperty (ids::FactoryPath, path, nullptr);

    for (const auto& [name, value] : properties)
        t.setProperty (name, value, nullptr);

    if (children.size() > 0)
    {
        juce::ValueTree nodes (ids::Nodes);

        for (const auto& c : children)
            nodes.appendChild (c, nullptr);

        t.appendChild (nodes, nullptr);
    }

    return t;
}

inline juce::ValueTree probe (const juce::String& id, double factor = 1.0, int numParameters = 0)
{
    return node ("meta.probe", id, {}, { { "Factor", factor }, { "ProbeParameters", numParameters } });
}

/** A "Network" tree of that id around the root. */
inline juce::ValueTree networkTree (const juce::String& id, const juce::ValueTree& root)
{
    juce::ValueTree t (ids::Network);
    t.setProperty (ids::ID, id, nullptr);
    t.appendChild (root, nullptr);
    return t;
}

/** A module state with a "Networks" child holding the trees. */
inline juce::ValueTree stateWithNetworks (std::initializer_list<juce::ValueTree> networks)
{
    juce::ValueTree state ("Processor"), list (ids::Networks);

    for (const auto& n : networks)
        list.appendChild (n, nullptr);

    state.appendChild (list, nullptr);
    return state;
}

/** A test engine whose root holds a script MIDI processor, the holder of
    the networks; the tests drive the networks themselves, on their own thread. */
struct NetworkRig : public ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    NetworkRig()
    {
        ProbeNode::registerOnce();
        controller.prepareToPlay (sampleRate, blockSize);
        holder = new JavascriptMidiProcessor (&controller, "Holder");
        holder->setOwnerSynth (controller.getMainSynthChain());
        controller.getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (holder, nullptr);
    }

    ~NetworkRig() override { JavascriptThreadPool::of (controller).cancelAllJobs(); }

    /** The holder's networks replaced by these; the active (last) one. */
    nodeloom::DspNetwork* restore (std::initializer_list<juce::ValueTree> networks)
    {
        reasons = holder->restoreNetworks (stateWithNetworks (networks));
        return holder->getActiveNetwork();
    }

    nodeloom::DspNetwork* restore (const juce::ValueTree& root) { return restore ({ networkTree ("dsp", root) }); }

    template <class T = nodeloom::NodeBase>
    static T* find (nodeloom::DspNetwork* n, const juce::String& id)
    {
        return dynamic_cast<T*> (n->findNodeById (id));
    }

    /** The pooled updater's tick: pooled changes (bypass, stores) reach the trees. */
    void tick()
    {
        controller.getEngineUpdater()->timerCallback();
        controller.getGlobalUIUpdater()->timerCallback();
    }

    SynthController controller;
    JavascriptMidiProcessor* holder = nullptr;
    juce::StringArray reasons;
};

/** Channels of samples a block of the network points into. */
struct TestBlock
{
    TestBlock (int numChannels, int numSamples, float value = 1.0f) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
            pointers[(size_t) c] = buffer.getWritePointer (c);
        }

        block.data = pointers.data();
        block.numChannels = numChannels;
        block.numSamples = numSamples;
    }

    juce::AudioSampleBuffer buffer;
    std::array<float*, nodeloom::maxChannels> pointers {};
    nodeloom::SignalBlock block;
};

} // namespace orva::test
