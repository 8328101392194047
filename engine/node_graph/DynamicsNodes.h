#pragma once

// The dynamics nodes: gate, compressor and look-ahead limiter over the
// engine's small dynamics kernels, and the envelope follower. One form each
// (no per-voice form): in a polyphonic network the voices share the state.
//
// Parameters may be set from any thread while the audio thread renders:
// a setter only stores the value (atomics) and the audio thread hands it to
// the kernel at its next block, frame, event or reset, and prepare() at
// once. The kernels are only ever touched by the thread that processes.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "engine/modules/dsp/DynamicsKernels.h"
#include "engine/modules/modulators/EnvelopeFollower.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace dynamics
{

/** Registers the dynamics factory's node types, in the factory's order. */
void registerDynamicsNodes (NodeFactory& factory);

/** N values that any thread stores and the processing thread takes. */
template <int N>
class PendingValues
{
public:
    explicit PendingValues (std::array<double, N> initial) noexcept
    {
        for (int i = 0; i < N; ++i)
            values[(size_t) i].store (initial[(size_t) i], std::memory_order_relaxed);
    }

    /** Any thread. */
    void set (int index, double v) noexcept
    {
        values[(size_t) index].store (v, std::memory_order_relaxed);
        changed.fetch_or (1u << index, std::memory_order_release);
    }

    /** The last value stored. */
    double get (int index) const noexcept { return values[(size_t) index].load (std::memory_order_relaxed); }

    /** apply (index, value) for each value stored since the last call. Processing thread. */
    template <class Apply>
    void take (Apply&& apply) noexcept
    {
        if (changed.load (std::memory_order_relaxed) == 0)
            return;

        const auto mask = changed.exchange (0, std::memory_order_acquire);

        for (int i = 0; i < N; ++i)
            if ((mask & (1u << i)) != 0)
                apply (i, get (i));
    }

private:
    std::array<std::atomic<double>, N> values;
    std::atomic<std::uint32_t> changed { 0 };
};

/** The channels of a block a node prepared for that many works on (the
    prepared count, at most maxChannels; all up to maxChannels before the
    first prepare). */
inline int channelsToProcess (int blockChannels, int preparedChannels) noexcept
{
    return juce::jlimit (0, juce::jmin (preparedChannels, maxChannels), blockChannels);
}

//==============================================================================
/** A gate (tovik_simple::SimpleGate), compressor (SimpleComp) or limiter
    (SimpleLimit) on the first two channels, stereo-linked ("Threshhold" dB,
    "Attack" and "Release" ms, "Ratio" for the compressor only). One channel
    is its own key; further channels pass. Its modulation value, sent after
    every block, frame and event, is the gain reduction: 1 - the kernel's
    last gain, within 0 .. 1 (0 before the first sample).

    The limiter delays by its look-ahead, the attack time in samples (at
    most 4095); prepare() computes it again at the new rate. */
template <class Kernel>
class dynamics_wrapper : public OrvaDspBase
{
public:
    enum Index { threshold, attack, release, ratio, numParameters };

    static constexpr bool isLimiter = std::is_same_v<Kernel, tovik_simple::SimpleLimit>;
    static constexpr bool isCompressor = std::is_same_v<Kernel, tovik_simple::SimpleComp>;

    dynamics_wrapper() : pending ({ 0.0, 50.0, 50.0, 1.0 }) {}

    void createParameters (juce::Array<ParameterData>& d) override;

    int getExtraHeight() const override { return 30; }
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;

    void prepare (PrepareSpecs specs) override
    {
        preparedChannels = juce::jlimit (1, maxChannels, specs.numChannels);
        takeChanges();
        kernel.setSampleRate (specs.sampleRate);

        // The look-ahead is samples of the attack at the detector's rate.
        if constexpr (isLimiter)
            kernel.setAttack (pending.get (attack));
    }

    void reset() noexcept
    {
        takeChanges();
        kernel.resetRuntime();
    }

    void handleOrvaEvent (orva::OrvaEvent&) noexcept override { takeChanges(); }

    void process (SignalBlock& d) noexcept
    {
        takeChanges();
        const int n = channelsToProcess (d.numChannels, preparedChannels);

        if (n == 1)
        {
            float* x = d.data[0];

            for (int i = 0; i < d.numSamples; ++i)
            {
                double l = x[i], r = l;
                kernel.process (l, r);
                x[i] = (float) l;
            }
        }
        else if (n >= 2)
        {
            float* left = d.data[0];
            float* right = d.data[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                double l = left[i], r = right[i];
                kernel.process (l, r);
                left[i] = (float) l;
                right[i] = (float) r;
            }
        }
    }

    /** Two values as a stereo sample, one as both sides; other sizes pass. */
    void processSingle (float* frame, int numChannels) noexcept
    {
        takeChanges();

        if (numChannels == 2)
        {
            double l = frame[0], r = frame[1];
            kernel.process (l, r);
            frame[0] = (float) l;
            frame[1] = (float) r;
        }
        else if (numChannels == 1)
        {
            double l = frame[0], r = l;
            kernel.process (l, r);
            frame[0] = (float) l;
        }
    }

    bool handleModulation (double& v) noexcept
    {
        v = juce::jlimit (0.0, 1.0, 1.0 - kernel.getGain());
        return true;
    }

    /** Any thread. */
    void setParameter (Index i, double v) noexcept { pending.set (i, v); }

    /** The kernel as the processing thread sees it. */
    const Kernel& getKernel() const noexcept { return kernel; }

private:
    void takeChanges() noexcept
    {
        pending.take ([this] (int i, double v)
        {
            switch (i)
            {
                case threshold: kernel.setThreshold (v); break;
                case attack:    kernel.setAttack (v); break;
                case release:   kernel.setRelease (v); break;
                case ratio:
                    if constexpr (isCompressor)
                        kernel.setRatio (v != 0.0 ? 1.0 / v : 1.0);
                    break;
                default: break;
            }
        });
    }

    Kernel kernel;
    PendingValues<numParameters> pending;
    int preparedChannels = maxChannels;
};

using gate = dynamics_wrapper<tovik_simple::SimpleGate>;
using comp = dynamics_wrapper<tovik_simple::SimpleComp>;
using limiter = dynamics_wrapper<tovik_simple::SimpleLimit>;

extern template class dynamics_wrapper<tovik_simple::SimpleGate>;
extern template class dynamics_wrapper<tovik_simple::SimpleComp>;
extern template class dynamics_wrapper<tovik_simple::SimpleLimit>;

//==============================================================================
/** Replaces the signal by its envelope: per sample the largest magnitude
    over the channels, followed with "Attack" while rising and "Release"
    while falling (ms to 99 % of a step; 0 follows at once), written to
    every channel (of a block: the prepared ones; of a frame: up to
    maxChannels). */
class envelope_follower : public OrvaDspBase
{
public:
    enum Index { attack, release, numParameters };

    envelope_follower() : follower (20.0f, 50.0f), pending ({ 20.0, 50.0 }) {}

    void createParameters (juce::Array<ParameterData>& d) override;

    void prepare (PrepareSpecs specs) override;

    void reset() noexcept
    {
        takeChanges();
        follower.reset();
    }

    void handleOrvaEvent (orva::OrvaEvent&) noexcept override { takeChanges(); }

    void process (SignalBlock& d) noexcept
    {
        takeChanges();
        const int n = channelsToProcess (d.numChannels, preparedChannels);

        if (n == 0)
            return;

        float* const* data = d.data;

        for (int i = 0; i < d.numSamples; ++i)
        {
            float key = 0.0f;

            for (int c = 0; c < n; ++c)
                key = juce::jmax (key, std::abs (data[c][i]));

            const float e = follower.process (key);

            for (int c = 0; c < n; ++c)
                data[c][i] = e;
        }
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        takeChanges();
        const int n = juce::jlimit (0, maxChannels, numChannels);

        if (n == 0)
            return;

        float key = 0.0f;

        for (int c = 0; c < n; ++c)
            key = juce::jmax (key, std::abs (frame[c]));

        const float e = follower.process (key);

        for (int c = 0; c < n; ++c)
            frame[c] = e;
    }

    /** Whether a block of numChannels has all its channels followed. */
    bool takesChannels (int numChannels) const noexcept { return channelsToProcess (numChannels, preparedChannels) == numChannels; }

    /** The follower as a run of frames starts, its changes taken: the run
        may work on a copy, which endRun() hands back. The processing thread. */
    orva::EnvelopeFollower::AttackRelease beginRun() noexcept
    {
        takeChanges();
        return follower;
    }

    void endRun (const orva::EnvelopeFollower::AttackRelease& f) noexcept { follower = f; }

    /** Any thread. */
    void setParameter (Index i, double v) noexcept { pending.set (i, v); }

    /** The follower as the processing thread sees it. */
    const orva::EnvelopeFollower::AttackRelease& getFollower() const noexcept { return follower; }

private:
    void takeChanges() noexcept
    {
        pending.take ([this] (int i, double v)
        {
            if (i == attack)
                follower.setAttackTime ((float) v);
            else
                follower.setReleaseTime ((float) v);
        });
    }

    orva::EnvelopeFollower::AttackRelease follower;
    PendingValues<numParameters> pending;
    int preparedChannels = maxChannels;
};

} // namespace dynamics
} // namespace nodeloom
