#pragma once

// The filter nodes: one filter of the engine's filter library per node (or
// per voice), with frequency, Q, gain, smoothing and mode, and the
// coefficients its curve display draws.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/modules/filters/FilterSubTypes.h"
#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace filters
{

/** Registers the filter factory's node types, in the factory's order. */
void registerFilterNodes (NodeFactory& factory);

/** What the filter-curve display reads: the coefficients of a filter's
    current response and the rate at which to draw them. Message thread. */
class CoefficientProvider
{
public:
    virtual ~CoefficientProvider() = default;
    virtual juce::IIRCoefficients getCoefficients() = 0;

    std::atomic<double> sampleRate { 44100.0 };
};

/** A filter F (a MultiChannelFilter) per voice with the five parameters
    "Frequency", "Q", "Gain" (dB), "Smoothing" (s) and "Mode".

    A setter called while the calling thread renders a voice changes that
    voice's filter at once; from anywhere else (the interface, scripts,
    before prepare) the value is posted, and every voice's filter takes it
    the next time it is prepared or renders. Outside a voice the audio
    path uses filter 0. The single filter of the mono form takes a value
    when it differs from the one it has, so a post costs no locked
    instruction on the thread that sets it every block. */
template <class F, int NV>
class FilterNodeBase : public OrvaDspBase,
                       public CoefficientProvider
{
public:
    struct alignas (64) Voice
    {
        F filter;
        std::uint32_t seenFrequency = 0, seenQ = 0, seenGain = 0, seenSmoothing = 0, seenMode = 0, seenAny = 0;
    };

    void createParameters (juce::Array<ParameterData>& d) override
    {
        // Each callback calls its setter directly: it runs with every value the parameter gets.
        const auto add = [&d] (ParameterData p, auto setter)
        {
            p.callback = std::move (setter);
            d.add (std::move (p));
        };

        add (ParameterData ("Frequency", core::rangeWithCentre (20.0, 20000.0, 0.1, 1000.0), 1000.0), [this] (double v) { setFrequency (v); });
        add (ParameterData ("Q", core::rangeWithCentre (0.3, 9.9, 0.1, 1.0), 1.0), [this] (double v) { setQ (v); });
        add (ParameterData ("Gain", juce::NormalisableRange<double> (-18.0, 18.0, 0.1), 0.0), [this] (double v) { setGain (v); });
        add (ParameterData ("Smoothing", core::rangeWithCentre (0.0, 1.0, 0.01, 0.1), 0.01), [this] (double v) { setSmoothing (v); });

        ParameterData mode ("Mode", juce::NormalisableRange<double> (0.0, 1.0, 0.0), 0.0);
        mode.setParameterValueNames (F::getModes());
        add (std::move (mode), [this] (double v) { setMode (v); });

        // Outside a voice a setter posts for every voice: one call per value is enough.
        for (auto& p : d)
            p.oneCallOutsideVoice = true;
    }

    int getExtraHeight() const override { return 60; }
    bool isPolyphonic() const override { return NV > 1; }

    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (NodeDisplays::Kind::filterCurve, *this, u);
    }

    void prepare (PrepareSpecs specs) override
    {
        if (specs.sampleRate > 0.0)
            sampleRate.store (specs.sampleRate);

        voices.prepare (specs.voiceIndex);

        for (auto& v : voices)
        {
            take (v);
            v.filter.setNumChannels (specs.numChannels);
            v.filter.setSampleRate (specs.sampleRate);
        }
    }

    //==============================================================================
    void setFrequency (double hz) noexcept { set (frequencyRequest, &Voice::seenFrequency, hz); }
    void setQ (double q) noexcept { set (qRequest, &Voice::seenQ, q); }

    void setGain (double decibels) noexcept
    {
        set (gainRequest, &Voice::seenGain, decibels > -100.0 ? std::pow (10.0, decibels * 0.05) : 0.0);
    }

    void setSmoothing (double seconds) noexcept { set (smoothingRequest, &Voice::seenSmoothing, seconds); }

    void setMode (double value) noexcept
    {
        if (! std::isfinite (value))
            return;

        const int mode = (int) juce::jlimit (-2147483647.0, 2147483647.0, value);

        if constexpr (NV == 1)
        {
            modeRequest.store (mode);
        }
        else if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.filter.setType (mode);
            modeRequest.markTaken (v.seenMode);
        }
        else
        {
            modeRequest.post (mode);
            countPost();
        }
    }

    //==============================================================================
    forcedinline void process (SignalBlock& d) noexcept
    {
        auto& v = voices.get();
        take (v);

        // The channels clamped as the filter's processFrames() clamps them, which also
        // keeps them from being read in one load with the length: the block's fields
        // were just stored one by one, and such a load waits for both stores.
        v.filter.process (d.data, juce::jmin (d.numChannels, orva::FilterLimits::maxChannels), d.numSamples);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        auto& v = voices.get();
        take (v);
        v.filter.processFrame (frame, numChannels);
    }

    /** processSingle() for a run of frames (see MultiChannelFilter::processFrames()). */
    int getFramesInRun() noexcept { return voices.get().filter.getFramesInRun(); }

    void processFrames (float* const* channels, int numChannels, int numFrames) noexcept
    {
        auto& v = voices.get();
        take (v);
        v.filter.processFrames (channels, numChannels, numFrames);
    }

    /** process(), then next.process() over the same block, in one pass where
        the filter kind has one (MultiChannelFilter::processCascade()). */
    void processThen (FilterNodeBase& next, SignalBlock& d) noexcept
    {
        auto& v = voices.get();
        auto& w = next.voices.get();
        take (v);
        next.take (w);
        F::processCascade (v.filter, w.filter, d.data, juce::jmin (d.numChannels, orva::FilterLimits::maxChannels), d.numSamples);
    }

    /** processFrames(), then next.processFrames(), the same way; numFrames
        within both nodes' getFramesInRun(). */
    void processFramesThen (FilterNodeBase& next, float* const* channels, int numChannels, int numFrames) noexcept
    {
        auto& v = voices.get();
        auto& w = next.voices.get();
        take (v);
        next.take (w);
        F::processFramesCascade (v.filter, w.filter, channels, numChannels, numFrames);
    }

    void reset() noexcept
    {
        if (NV == 1 || voices.getCurrentVoice() >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.filter.reset();
        }
        else
        {
            for (auto& v : voices)
            {
                take (v);
                v.filter.reset();
            }
        }
    }

    /** The response of the values last set from outside a voice, as voice 0 plays them. */
    juce::IIRCoefficients getCoefficients() override
    {
        F shape;
        shape.setSampleRate (sampleRate.load());
        shape.setType (modeRequest.getLastPosted());
        shape.setFrequency (frequencyRequest.getLastPosted());
        shape.setQ (qRequest.getLastPosted());
        shape.setGain (gainRequest.getLastPosted());
        return shape.getApproximateCoefficients();
    }

    /** The filter of a voice (0 ... NV - 1). Audio thread, or while nothing renders. */
    F& getFilter (int voice) noexcept { return (voices.begin() + juce::jlimit (0, NV - 1, voice))->filter; }

    /** Takes the posted values into the filter of a voice. Audio thread, or while nothing renders. */
    void takePosted (int voice) noexcept { take (*(voices.begin() + juce::jlimit (0, NV - 1, voice))); }

private:
    using SeenField = std::uint32_t Voice::*;

    void set (VoiceRequest<double>& request, SeenField seen, double value) noexcept
    {
        if (! std::isfinite (value))
            return;

        if constexpr (NV == 1)
        {
            request.store (value);
        }
        else if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            request.markTaken (v.*seen);
            apply (v, seen, value);
        }
        else
        {
            request.post (value);
            countPost();
        }
    }

    void apply (Voice& v, SeenField seen, double value) noexcept
    {
        if (seen == &Voice::seenFrequency)
            v.filter.setFrequency (value);
        else if (seen == &Voice::seenQ)
            v.filter.setQ (value);
        else if (seen == &Voice::seenGain)
            v.filter.setGain (value);
        else
            v.filter.setSmoothingTime (value);
    }

    // One filter walks its few requests faster than a post counts up.
    void countPost() noexcept
    {
        if constexpr (NV > 1)
            anyPosted.fetch_add (1, std::memory_order_release);
    }

    forcedinline void take (Voice& v) noexcept
    {
        if constexpr (NV == 1)
        {
            frequencyRequest.takeChanged (taken.frequency, [&v] (double x) { v.filter.setFrequency (x); });
            qRequest.takeChanged (taken.q, [&v] (double x) { v.filter.setQ (x); });
            gainRequest.takeChanged (taken.gain, [&v] (double x) { v.filter.setGain (x); });
            smoothingRequest.takeChanged (taken.smoothing, [&v] (double x) { v.filter.setSmoothingTime (x); });
            modeRequest.takeChanged (taken.mode, [&v] (int m) { v.filter.setType (m); });
        }
        else
        {
            const auto any = anyPosted.load (std::memory_order_acquire);

            if (any == v.seenAny)
                return;

            v.seenAny = any;

            // Taken here rather than through a callback, which the compiler
            // leaves as a call on the path to the voice's block.
            double x;
            int m;

            if (frequencyRequest.takeNew (v.seenFrequency, x))
                v.filter.setFrequency (x);

            if (qRequest.takeNew (v.seenQ, x))
                v.filter.setQ (x);

            if (gainRequest.takeNew (v.seenGain, x))
                v.filter.setGain (x);

            if (smoothingRequest.takeNew (v.seenSmoothing, x))
                v.filter.setSmoothingTime (x);

            if (modeRequest.takeNew (v.seenMode, m))
                v.filter.setType (m);
        }
    }

    PolyData<Voice, NV> voices;
    VoiceRequest<double> frequencyRequest { 1000.0 }, qRequest { 1.0 }, gainRequest { 1.0 }, smoothingRequest { 0.03 };
    VoiceRequest<int> modeRequest { -1 };

    // What the mono form's filter took last: first the requests' own values, which the filter starts with.
    struct Taken
    {
        double frequency, q, gain, smoothing;
        int mode;
    } taken { frequencyRequest.getLastPosted(), qRequest.getLastPosted(), gainRequest.getLastPosted(), smoothingRequest.getLastPosted(),
              modeRequest.getLastPosted() };

    // Counted up after every post's own request: a voice that saw the count has nothing to take.
    std::atomic<std::uint32_t> anyPosted { 0 };
};

} // namespace filters
} // namespace nodeloom
