#pragma once

// The pre-built networks of the meta factory: fixed trees of the other
// families' implementations run as one node, and the two wrappers used
// inside them (a matrix with its own bypass, a modulation source).

#include <functional>
#include <vector>

#include "engine/node_graph/ControlSourceNodes.h"
#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/DynamicsNodes.h"
#include "engine/node_graph/EffectNodes.h"
#include "engine/node_graph/FilterNodes.h"
#include "engine/node_graph/GeneratorNodes.h"
#include "engine/node_graph/HardcodedNode.h"
#include "engine/node_graph/MathNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/RoutingNodes.h"

namespace nodeloom
{

class NodeFactory;

namespace wrap
{
/** T as a modulation source inside a pre-built network: after each block
    or frame T's value is kept and goes to the connection callback the
    network sets (audio thread). */
template <class T>
class mod : public SingleWrapper<T>
{
public:
    void createParameters (juce::Array<ParameterData>& d) override { this->obj.createParameters (d); }
    void prepare (PrepareSpecs specs) override { this->obj.prepare (specs); }
    bool needsReinitialise() const override { return false; }

    void process (SignalBlock& b) noexcept
    {
        this->obj.process (b);
        takeValue();
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        this->obj.processSingle (frame, numChannels);
        takeValue();
    }

    void reset() noexcept
    {
        this->obj.reset();
        modValue = 0.0;
    }

    /** Keeps the value and sends it. Audio thread. */
    void sendValue (double v) noexcept
    {
        modValue = v;

        if (callback)
            callback (v);
    }

    /** Keeps the value without sending it (the network passes it on itself). Audio thread. */
    void keepValue (double v) noexcept { modValue = v; }

    /** Message thread, before the network runs. */
    void setCallback (std::function<void (double)> c) { callback = std::move (c); }

    double getModValue() const noexcept { return modValue; }

private:
    void takeValue() noexcept
    {
        double v = 0.0;

        if (this->obj.handleModulation (v))
            sendValue (v);
    }

    double modValue = 0.0;
    std::function<void (double)> callback;
};
} // namespace wrap

namespace bypass
{
/** T with a hard bypass of its own as the first parameter "Bypassed" (on
    above 0.5); the network that holds it runs T only while it is off. */
template <class T, int Unused = 1>
class yes : public SingleWrapper<T>
{
public:
    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("Bypassed", { 0.0, 1.0, 0.0 }, 0.0);
        p.callback = [this] (double v) { bypassed.store (v > 0.5, std::memory_order_relaxed); };
        d.add (p);
        this->obj.createParameters (d);
    }

    void prepare (PrepareSpecs specs) override { this->obj.prepare (specs); }
    bool needsReinitialise() const override { return false; }

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> bypassed { false };
};
} // namespace bypass

namespace meta
{

/** Registers the pre-built networks in the meta factory, in its order. */
void registerMetaNodes (NodeFactory& factory);

namespace width_bandpass_impl
{
using Filter = filters::FilterNodeBase<orva::MultiChannelFilter<orva::StateVariableFilterSubType>, 1>;

struct Network
{
    Filter hp, lp;
};

/** A band-pass of a high-pass "hp" and a low-pass "lp" whose cutoffs follow
    "Frequency" and are spread by "Width"; "Smoothing" for both. */
class instance : public hardcoded_pimpl<Network>
{
public:
    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;

    void process (SignalBlock& b) noexcept { network->hp.processThen (network->lp, b); }

    void processSingle (float* frame, int numChannels) noexcept
    {
        network->hp.processSingle (frame, numChannels);
        network->lp.processSingle (frame, numChannels);
    }

    void reset() noexcept
    {
        network->hp.reset();
        network->lp.reset();
    }

    juce::String getSnippetText() const override;

    /** The editable network the text holds. */
    static juce::ValueTree createSnippetTree();
};
} // namespace width_bandpass_impl

namespace filter_delay_impl
{
using Matrix = bypass::yes<routing::Matrix, 1>;

struct Network
{
    Matrix left_only, stereo, right_only;
    wrap::mod<core::tempo_sync> tempo_sync2;
    core::gain_impl<1> gain2;
    routing::ReceiveNode dly_fb_out;
    width_bandpass_impl::instance width_bandpass;
    core::fix_delay fix_delay;
    routing::SendNode dly_fb_in;
};

/** A feedback delay on the host's tempo ("Time" times a sixteenth) whose
    loop runs through a nested width_bandpass; "Channel" lets the left, both
    or the right channel in, "Input" sets their level; the output is the
    delayed signal alone. A block or frame of one channel passes unchanged;
    of more channels, the first two are processed. */
class instance : public hardcoded_pimpl<Network>
{
public:
    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    juce::String getSnippetText() const override;
    static juce::ValueTree createSnippetTree();

    /** The routing texts of the three matrices. */
    static const char* const leftOnlyRouting;
    static const char* const stereoRouting;
    static const char* const rightOnlyRouting;

private:
    void tempoCheck() noexcept;
    void processFrame (float* frame) noexcept;
};
} // namespace filter_delay_impl

namespace tremolo_impl
{
using Mul = math::OpNode<math::Operations::mul, 1>;
using Sig2Mod = math::OpNode<math::Operations::sig2mod, 1>;
using Gain = core::gain_impl<1>;
using Peak = wrap::mod<core::peak>;

struct Network
{
    Mul mul;
    core::oscillator_impl<1> oscillator;
    Mul stereo_tremolo;
    Sig2Mod sig2mod;
    Peak peak;
    Mul mono_tremolo;
    Sig2Mod sig2mod1;
    Peak peak1;
    Gain mono_gain, left_gain, right_gain;

    /** The modulation chain's buffer and the split's copy of it. */
    juce::AudioBuffer<float> modBuffer, splitBuffer;
    int frameCounter = 0;
};

/** A mono and a stereo (opposite phase) tremolo from one oscillator that
    runs at an eighth of the rate; "Frequency", "Stereo Amount", "Mono Amount". */
class instance : public hardcoded_pimpl<Network>
{
public:
    static constexpr int modDivider = 8;

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    juce::String getSnippetText() const override;
    static juce::ValueTree createSnippetTree();

private:
    /** One modulation step from the frame form's counter. */
    void modulationStep() noexcept;
    void applyGains (SignalBlock& b) noexcept;
};
} // namespace tremolo_impl

namespace transient_designer_impl
{
using OnePole = filters::FilterNodeBase<orva::MultiChannelFilter<orva::SimpleOnePoleSubType>, 1>;
using Gain = core::gain_impl<1>;
using Mul = math::OpNode<math::Operations::mul, 1>;
using Add = math::OpNode<math::Operations::add, 1>;
using Clip = math::OpNode<math::Operations::clip, 1>;
using Clear = math::OpNode<math::Operations::clear, 1>;
using Pow = math::OpNode<math::Operations::pow, 1>;

struct Network
{
    OnePole input_hp;
    Gain analysis_gain;
    Pow pow;
    routing::MsDecoder ms_decode;
    Mul mul;
    Clear clear;
    routing::MsEncoder ms_encode1;
    Clip clip1;
    dynamics::envelope_follower fast_follower, slow_follower;
    Mul inverter, ratio;
    Add add;
    Clip clip;
    wrap::mod<core::peak> peak;
    Clear analysis_clear;
    Gain compensate_gain, dynamic_gain;
};

/** Raises or lowers the attacks of a stereo signal: the difference of a
    fast and a slow envelope of the mid signal, scaled by "Transients",
    drives the signal's gain (-18 .. +18 dB) frame by frame. "Analysis
    Gain", "Attack" (the slow attack) and "Release" shape the analysis. A
    block or frame of one channel passes unchanged. */
class instance : public hardcoded_pimpl<Network>
{
public:
    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    juce::String getSnippetText() const override;
    static juce::ValueTree createSnippetTree();

private:
    void processFrame (float& left, float& right) noexcept;
    void processRun (float* left, float* right, int numFrames) noexcept;
    void followAndApply (float* left, float* right, int numFrames) noexcept;

    // The peak's connection to "dynamic_gain.Gain".
    juce::NormalisableRange<double> peakToGain { -18.0, 18.0, 0.1, 1.0 };

    // peakToGain.convertFrom0to1 (peak) for its skew of 1, from its start
    // and length, without its calls.
    static double peakDecibels (double start, double length, double peak) noexcept
    {
        peak = peak < 0.0 ? 0.0 : peak;
        peak = 1.0 < peak ? 1.0 : peak;
        return start + length * peak;
    }

    bool powApplies = true;
    std::vector<float> scratch;
    std::vector<double> decibelScratch;
    int scratchFrames = 0;
};
} // namespace transient_designer_impl

} // namespace meta
} // namespace nodeloom
