#pragma once

// The effect nodes: the core factory's fixed delay and the fx factory's
// sample-and-hold, bit crusher, haas widener, phase delay and reverb.
//
// Parameters may be set from any thread while the audio thread renders. The
// values they write are atomics (one per voice in the 256-voice forms) that
// the audio thread reads once per block or frame; what changes a signal
// state (a haas delay, the reverb's settings) is posted and taken in by the
// audio thread. A value set while a voice renders reaches that voice only,
// one set anywhere else every voice.
//
// Blocks and frames wider than a node's per-channel state process only the
// channels it has state for; the others pass unchanged.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/dsp/AllpassDelay.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace core
{
/** Appends the fixed delay to the core factory. */
void registerFixDelay (NodeFactory& factory);

/** Every channel delayed by "DelayTime" ms (one line of 65536 samples per
    prepared channel, at most 16), changes crossfaded over "FadeTime"
    samples. A prepare starts the lines silent at the delay. Mono only. */
class fix_delay : public OrvaDspBase
{
public:
    using Line = orva::DelayLine<65536>;

    void createParameters (juce::Array<ParameterData>& d) override;
    void prepare (PrepareSpecs specs) override;

    void setDelayTime (double milliseconds) noexcept;
    void setFadeTime (double samples) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    /** Holds the lines for a run of processSingle() calls on this thread,
        each line whose lock is free at once (DelayLine::beginRun()). */
    class FrameRun
    {
    public:
        explicit FrameRun (fix_delay& d) noexcept : node (d)
        {
            for (size_t c = 0; c < node.lines.size(); ++c)
                if (node.lines[c]->beginRun())
                    held |= 1u << c;
        }

        ~FrameRun()
        {
            for (size_t c = 0; c < node.lines.size(); ++c)
                if ((held & (1u << c)) != 0)
                    node.lines[c]->endRun();
        }

    private:
        fix_delay& node;
        std::uint32_t held = 0;
        JUCE_DECLARE_NON_COPYABLE (FrameRun)
    };

    /** DelayLine::peekRun() of the first numChannels lines, all or none; then writeRun(). Audio thread, in a FrameRun. */
    bool peekRun (float* const* out, int numChannels, int numFrames) const noexcept
    {
        if (numChannels > (int) lines.size())
            return false;

        for (int c = 0; c < numChannels; ++c)
            if (! lines[(size_t) c]->peekRun (out[c], numFrames))
                return false;

        return true;
    }

    void writeRun (const float* const* in, int numChannels, int numFrames) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            lines[(size_t) c]->writeRun (in[c], numFrames);
    }

    int getNumLines() const noexcept { return (int) lines.size(); }
    const Line& getLine (int i) const noexcept { return *lines[(size_t) i]; }

private:
    // The list changes in prepare only (no block runs then); setters on other threads take the lock.
    std::vector<std::unique_ptr<Line>> lines;
    orva::SpinLock linesLock;
    std::atomic<double> delayTimeSeconds { 0.1 };
    std::atomic<int> fadeTimeSamples { 512 };
};
} // namespace core

namespace fx
{
/** Registers the fx factory's node types, in the factory's order. */
void registerFxNodes (NodeFactory& factory);

/** Writes v into the slot of the voice that renders on this thread, or into every slot. */
template <class T, int NV, class V>
void setForVoices (PolyData<std::atomic<T>, NV>& slots, V v) noexcept
{
    if (NV == 1 || getRenderingVoice (slots) >= 0)
        slots.get().store ((T) v, std::memory_order_relaxed);
    else
        for (auto& s : slots)
            s.store ((T) v, std::memory_order_relaxed);
}

//==============================================================================
/** Captures a frame of every channel (at most 16) and repeats it for
    "Counter" more samples. */
template <int NV>
class sampleandhold_impl : public OrvaDspBase
{
public:
    static constexpr int maxHeldChannels = 16;

    struct Data
    {
        int counter = 0;
        std::array<float, maxHeldChannels> held {};
    };

    sampleandhold_impl()
    {
        for (auto& f : factors)
            f.store (1, std::memory_order_relaxed);
    }

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("Counter", { 1.0, 64.0, 1.0 }, 0.0);
        p.callback = [this] (double v) { setCounter (v); };
        d.add (p);
    }

    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override
    {
        data.prepare (specs.voiceIndex);
        factors.prepare (specs.voiceIndex);
        numChannels = juce::jlimit (1, maxHeldChannels, specs.numChannels);
    }

    /** The hold length minus one: the value rounded (halves to even), 1 to 44100. */
    static int factorFor (double v) noexcept
    {
        if (! (v >= 1.0))
            return 1;

        return v > 44100.0 ? 44100 : (int) std::nearbyint (v);
    }

    void setCounter (double v) noexcept { setForVoices (factors, factorFor (v)); }

    int getFactor() const noexcept { return factors.get().load (std::memory_order_relaxed); }

    void process (SignalBlock& b) noexcept
    {
        auto& s = data.get();
        const int factor = getFactor();
        const int nc = juce::jmin (b.numChannels, numChannels);

        if (b.numSamples < s.counter)
        {
            for (int c = 0; c < nc; ++c)
                juce::FloatVectorOperations::fill (b.data[c], s.held[(size_t) c], b.numSamples);

            s.counter -= b.numSamples;
            return;
        }

        for (int i = 0; i < b.numSamples; ++i)
        {
            if (s.counter == 0)
            {
                for (int c = 0; c < nc; ++c)
                    s.held[(size_t) c] = b.data[c][i];

                s.counter = factor + 1;
            }

            for (int c = 0; c < nc; ++c)
                b.data[c][i] = s.held[(size_t) c];

            --s.counter;
        }
    }

    void processSingle (float* frame, int n) noexcept
    {
        auto& s = data.get();
        const int nc = juce::jmin (n, numChannels);

        if (s.counter != 0)
        {
            for (int c = 0; c < nc; ++c)
                frame[c] = s.held[(size_t) c];

            --s.counter;
        }
        else
        {
            for (int c = 0; c < nc; ++c)
                s.held[(size_t) c] = frame[c];

            s.counter = getFactor();
        }
    }

    void reset() noexcept
    {
        const auto clearOne = [this] (Data& s)
        {
            for (int c = 0; c < numChannels; ++c)
                s.held[(size_t) c] = 0.0f;

            s.counter = 0;
        };

        if (NV == 1 || data.getCurrentVoice() >= 0 || data.getVoiceIndex() == nullptr)
            clearOne (data.get());
        else
            for (auto& s : data)
                clearOne (s);
    }

private:
    PolyData<Data, NV> data;
    PolyData<std::atomic<int>, NV> factors;
    int numChannels = maxHeldChannels;
};

//==============================================================================
/** Rounds every sample up to a grid of 2^"Bit Depth" steps and moves it down by half a step. */
template <int NV>
class bitcrush_impl : public OrvaDspBase
{
public:
    bitcrush_impl()
    {
        for (auto& b : bits)
            b.store (16.0f, std::memory_order_relaxed);
    }

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("Bit Depth", { 4.0, 16.0, 0.1 }, 16.0);
        p.callback = [this] (double v) { setBitDepth (v); };
        d.add (p);
    }

    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override { bits.prepare (specs.voiceIndex); }

    void setBitDepth (double v) noexcept
    {
        if (std::isnan (v))
            return;

        setForVoices (bits, juce::jlimit (1.0f, 16.0f, (float) v));
    }

    float getBitDepth() const noexcept { return bits.get().load (std::memory_order_relaxed); }

    static void quantise (float* x, int n, float bitDepth) noexcept
    {
        const float steps = std::pow (2.0f, bitDepth);
        const float inverse = 1.0f / steps;
        const float offset = inverse * 0.5f;

        for (int i = 0; i < n; ++i)
            x[i] = std::ceil (x[i] * steps) * inverse - offset;
    }

    void process (SignalBlock& b) noexcept
    {
        const float d = getBitDepth();

        for (int c = 0; c < b.numChannels; ++c)
            quantise (b.data[c], b.numSamples, d);
    }

    void processSingle (float* frame, int n) noexcept { quantise (frame, n, getBitDepth()); }

    void reset() noexcept {}

private:
    PolyData<std::atomic<float>, NV> bits;
};

//==============================================================================
/** Delays the left channel ("Position" above 0) or the right one (below 0)
    by up to 20 ms; blocks and frames of other than two channels pass. */
template <int NV>
class haas_impl : public OrvaDspBase
{
public:
    using Line = orva::DelayLine<2048, orva::DummyLock>;

    struct Voice
    {
        Line left, right;
        std::uint32_t seen = 0;
    };

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("Position", { -1.0, 1.0, 0.1 }, 0.0);
        p.callback = [this] (double v) { setPosition (v); };
        d.add (p);
    }

    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);
        const double p = position.load();

        // No voice renders during a prepare.
        for (auto& v : voices)
        {
            v.left.prepareToPlay (specs.sampleRate);
            v.right.prepareToPlay (specs.sampleRate);
            v.left.setFadeTimeSamples (0);
            v.right.setFadeTimeSamples (0);
            apply (v, p);
            request.markTaken (v.seen);
        }
    }

    void setPosition (double p) noexcept
    {
        position.store (p);

        if (NV > 1 && getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            apply (v, p);
            request.markTaken (v.seen);
        }
        else
        {
            request.post (p);
        }
    }

    void process (SignalBlock& b) noexcept
    {
        if (b.numChannels != 2)
            return;

        auto& v = voices.get();
        take (v);
        v.left.processBlock (b.data[0], b.numSamples);
        v.right.processBlock (b.data[1], b.numSamples);
    }

    void processSingle (float* frame, int n) noexcept
    {
        if (n != 2)
            return;

        auto& v = voices.get();
        take (v);
        frame[0] = v.left.getDelayedValue (frame[0]);
        frame[1] = v.right.getDelayedValue (frame[1]);
    }

    void reset() noexcept
    {
        const auto clearOne = [this] (Voice& v)
        {
            take (v);
            v.left.setFadeTimeSamples (0);
            v.right.setFadeTimeSamples (0);
            v.left.clear();
            v.right.clear();
        };

        if (NV == 1 || voices.getCurrentVoice() >= 0 || voices.getVoiceIndex() == nullptr)
            clearOne (voices.get());
        else
            for (auto& v : voices)
                clearOne (v);
    }

    /** The delays of the voice that renders on this thread (tests). */
    int getLeftDelay() const noexcept { return voices.get().left.getDelayInSamples(); }
    int getRightDelay() const noexcept { return voices.get().right.getDelayInSamples(); }

private:
    static void apply (Voice& v, double p) noexcept
    {
        if (std::isnan (p))
            return;

        const double d = std::abs (p) * 0.02;
        v.left.setDelayTimeSeconds (p > 0.0 ? d : 0.0);
        v.right.setDelayTimeSeconds (p < 0.0 ? d : 0.0);
    }

    void take (Voice& v) noexcept
    {
        request.takeInto (v.seen, [&v] (double p) { apply (v, p); });
    }

    std::atomic<double> position { 0.0 };
    VoiceRequest<double> request { 0.0 };
    PolyData<Voice, NV> voices;
};

//==============================================================================
/** A first-order all-pass on channels 0 and 1, its corner at "Frequency". */
template <int NV>
class phase_delay_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        orva::AllpassDelay stages[2];
        float frequency = -1.0f;   // what the coefficient was made of
        double halfRate = 0.0;
    };

    phase_delay_impl()
    {
        for (auto& f : frequencies)
            f.store (400.0f, std::memory_order_relaxed);
    }

    void createParameters (juce::Array<ParameterData>& d) override
    {
        juce::NormalisableRange<double> r (20.0, 20000.0, 0.1);
        r.skew = std::log (0.5) / std::log ((1000.0 - 20.0) / (20000.0 - 20.0));
        ParameterData p ("Frequency", r, 400.0);
        p.callback = [this] (double v) { setFrequency (v); };
        d.add (p);
    }

    bool isPolyphonic() const override { return NV > 1; }

    /** The coefficients follow the new rate at the next block. */
    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);
        frequencies.prepare (specs.voiceIndex);

        if (specs.sampleRate > 0.0)
            halfSampleRate.store (specs.sampleRate * 0.5);
    }

    void setFrequency (double f) noexcept
    {
        if (std::isnan (f))
            return;

        setForVoices (frequencies, f);
    }

    void process (SignalBlock& b) noexcept
    {
        auto& v = update (voices.get());

        for (int c = 0; c < juce::jmin (2, b.numChannels); ++c)
            v.stages[c].processBlock (b.data[c], b.numSamples);
    }

    void processSingle (float* frame, int n) noexcept
    {
        auto& v = update (voices.get());

        for (int c = 0; c < juce::jmin (2, n); ++c)
            frame[c] = v.stages[c].processSample (frame[c]);
    }

    void reset() noexcept
    {
        const auto clearOne = [] (Voice& v)
        {
            v.stages[0].clear();
            v.stages[1].clear();
        };

        if (NV == 1 || voices.getCurrentVoice() >= 0 || voices.getVoiceIndex() == nullptr)
            clearOne (voices.get());
        else
            for (auto& v : voices)
                clearOne (v);
    }

    /** The coefficient the voice that renders on this thread works with now (tests). */
    float getCoefficient() noexcept { return update (voices.get()).stages[0].getCoefficient(); }

private:
    Voice& update (Voice& v) noexcept
    {
        const float f = frequencies.get().load (std::memory_order_relaxed);
        const double h = halfSampleRate.load (std::memory_order_relaxed);

        if (f != v.frequency || h != v.halfRate)
        {
            v.frequency = f;
            v.halfRate = h;
            const auto w = (float) ((double) f / h);
            v.stages[0].setNormalisedFrequency (w);
            v.stages[1].setNormalisedFrequency (w);
        }

        return v;
    }

    PolyData<Voice, NV> voices;
    PolyData<std::atomic<float>, NV> frequencies;
    std::atomic<double> halfSampleRate { 22050.0 };
};

//==============================================================================
/** The framework's room reverb on one or two channels, wet only. */
class reverb : public OrvaDspBase
{
public:
    reverb();

    void createParameters (juce::Array<ParameterData>& d) override;
    void prepare (PrepareSpecs specs) override;

    /** Any thread: the reverb takes them in at its next block or frame. */
    void setSize (double v) noexcept { setSetting (size, v); }
    void setDamping (double v) noexcept { setSetting (damping, v); }
    void setWidth (double v) noexcept { setSetting (width, v); }

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    juce::Reverb::Parameters getSettings() const noexcept { return engine.getParameters(); }

private:
    void setSetting (std::atomic<float>& setting, double v) noexcept;
    void takeSettings() noexcept;

    juce::Reverb engine;
    std::atomic<float> size { 0.5f }, damping { 0.5f }, width { 0.5f };
    std::atomic<std::uint32_t> serial { 1 };
    std::uint32_t seen = 0;
};

} // namespace fx
} // namespace nodeloom
