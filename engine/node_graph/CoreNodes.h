#pragma once

// The small core nodes: gain, ramp, smoother, ramp envelope and peak, each
// an implementation class for the node template (the mono form NV = 1 and
// the per-voice form NV = 256).
//
// Parameters may be set from any thread while the audio thread renders. A
// value set on the thread that renders the voice goes into that voice's
// state at once; one set anywhere else is posted (VoiceRequest) and taken
// into each voice's state the next time the voice renders (for the ramp
// envelope's "Gate": the first voice only).

#include <cmath>

#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/dsp/FloatExp.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace core
{

/** Registers the core factory's node types, in the factory's order. */
void registerCoreNodes (NodeFactory& factory);

/** A range whose centre value sits at the middle of the knob. */
inline juce::NormalisableRange<double> rangeWithCentre (double start, double end, double interval, double centre)
{
    juce::NormalisableRange<double> r (start, end, interval);
    r.skew = std::log (0.5) / std::log ((centre - start) / (end - start));
    return r;
}

/** The framework's linear smoothed value, step for step: a new target
    starts a countdown of the ramp length with the step (target - current) /
    length, or jumps when the length is 0; each next value adds the step and
    the last one is the target itself. fill() writes the next values of a
    block at once. */
class LinearRamp
{
public:
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float v) noexcept
    {
        current = target = v;
        countdown = 0;
    }

    void setTargetValue (float v) noexcept
    {
        if (v == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (v);
            return;
        }

        target = v;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        if (--countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    /** The next n values into dest. */
    void fill (float* dest, int n) noexcept
    {
        const int k = juce::jmin (n, countdown);
        const float start = current, s = step;

        // Independent of each other, so the loop vectorises.
        for (int i = 0; i < k; ++i)
            dest[i] = start + s * (float) (i + 1);

        countdown -= k;

        if (k > 0)
        {
            if (countdown == 0)
                dest[k - 1] = target;

            current = dest[k - 1];
        }

        for (int i = k; i < n; ++i)
            dest[i] = target;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};

//==============================================================================
/** Multiplies every channel by a gain given in decibels ("Gain", -100 dB
    and below: 0), ramped linearly over "Smoothing" ms. With "UseResetValue"
    a reset starts the ramp at "ResetValue" (a linear gain). */
template <int NV>
class gain_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        LinearRamp ramp;
        std::uint32_t seenGain = 0, seenSteps = 0;
    };

    gain_impl() : resetValue ("ResetValue", 0.0f), useResetValue ("UseResetValue", 0.0f) {}

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData g ("Gain", rangeWithCentre (-100.0, 0.0, 0.1, -12.0), 0.0);
        g.callback = [this] (double v) { setGain (v); };
        d.add (g);

        ParameterData s ("Smoothing", rangeWithCentre (0.0, 1000.0, 0.1, 100.0), 20.0);
        s.callback = [this] (double v) { setSmoothingTime (v); };
        d.add (s);

        resetValue.initialise (nullptr, nullptr);
        useResetValue.initialise (nullptr, nullptr);
    }

    void initialise (NodeBase* n) override
    {
        resetValue.initialise (n, this);
        useResetValue.initialise (n, this);
    }

    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);
        sampleRate.store (specs.sampleRate);

        const int n = juce::jmax (1, specs.blockSize);

        if (gainBuffer.getNumSamples() < n)
            gainBuffer.setSize (1, n);

        setSmoothingTime (smoothingTime.load() * 1000.0);

        // No voice renders during a prepare: each takes what was posted and settles.
        for (auto& v : voices)
        {
            take (v);
            v.ramp.setCurrentAndTargetValue (v.ramp.getTargetValue());
        }
    }

    void setGain (double decibels) noexcept
    {
        const double g = decibels > -100.0 ? std::pow (10.0, decibels * 0.05) : 0.0;
        gainValue.store (g);

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.ramp.setTargetValue ((float) g);
            gainRequest.markTaken (v.seenGain);
        }
        else
        {
            gainRequest.post ((float) g);
        }
    }

    /** setGain()'s linear gain for setGainWhileRendering(): from exp()
        rather than pow(), equal to float precision. */
    static float gainOf (double decibels) noexcept
    {
        return decibels > -100.0 ? orva::exactFloatExp (decibels * decibelsToExponent) : 0.0f;
    }

    /** gains[i] = gainOf (decibels[i]) for n values, the exponentials two at a time. */
    static void gainsOf (const double* decibels, float* gains, int n) noexcept
    {
        orva::exactFloatExps (decibels, decibelsToExponent, gains, n);

        for (int i = 0; i < n; ++i)
            gains[i] = decibels[i] > -100.0 ? gains[i] : 0.0f;
    }

    /** setGain() with gainOf() from the thread that renders this mono node,
        between its frames: the ramp takes the new target at once, with no post. */
    void setGainWhileRendering (float gain) noexcept
    {
        static_assert (NV == 1, "a polyphonic gain takes its values through setGain()");
        gainValue.store (gain, std::memory_order_relaxed);
        auto& v = voices.get();
        take (v);
        v.ramp.setTargetValue (gain);
    }

    /** The rendering voice's ramp, with what was posted taken: a run of
        frames may work on a copy that putRamp() hands back. The mono form,
        on the thread that renders it. */
    LinearRamp takeRamp() noexcept
    {
        static_assert (NV == 1, "a polyphonic gain takes its values through setGain()");
        auto& v = voices.get();
        take (v);
        return v.ramp;
    }

    /** Ends such a run: the ramp as it left it and the gain last set on it,
        as setGainWhileRendering (lastGain) would have left them. */
    void putRamp (const LinearRamp& ramp, float lastGain) noexcept
    {
        voices.get().ramp = ramp;
        gainValue.store (lastGain, std::memory_order_relaxed);
    }

    void setSmoothingTime (double milliseconds) noexcept
    {
        smoothingTime.store (milliseconds * 0.001);
        const double sr = sampleRate.load();

        if (sr <= 0.0)
            return;

        const int steps = (int) std::floor (milliseconds * 0.001 * sr);

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.ramp.reset (steps);
            stepsRequest.markTaken (v.seenSteps);
        }
        else
        {
            stepsRequest.post (steps);
        }
    }

    void process (SignalBlock& d) noexcept
    {
        auto& v = voices.get();
        take (v);

        if (! v.ramp.isSmoothing())
        {
            const float g = v.ramp.getCurrentValue();

            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::multiply (d.data[c], g, d.numSamples);

            return;
        }

        const int n = juce::jmin (d.numSamples, gainBuffer.getNumSamples());
        auto* curve = gainBuffer.getWritePointer (0);
        v.ramp.fill (curve, n);

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.data[c], curve, n);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        auto& v = voices.get();
        take (v);
        const float g = v.ramp.getNextValue();

        for (int c = 0; c < numChannels; ++c)
            frame[c] *= g;
    }

    void reset() noexcept
    {
        const double sr = sampleRate.load();

        if (sr <= 0.0)
            return;

        const auto resetOne = [&] (Voice& v)
        {
            take (v);
            v.ramp.reset ((int) std::floor (sr * smoothingTime.load()));
            const auto g = (float) gainValue.load();

            if (useResetValue.getValue() != 0.0f)
            {
                v.ramp.setCurrentAndTargetValue (resetValue.getValue());
                v.ramp.setTargetValue (g);
            }
            else
            {
                v.ramp.setCurrentAndTargetValue (g);
            }
        };

        if (voices.getCurrentVoice() >= 0 || NV == 1)
            resetOne (voices.get());
        else
            for (auto& v : voices)
                resetOne (v);
    }

    /** The voice's present gain (tests, displays). */
    float getCurrentGain() const noexcept { return voices.get().ramp.getCurrentValue(); }

    /** Takes what was posted for the voice; true with its gain when its ramp
        rests, so that process() would multiply the block by g. Audio thread. */
    bool getSettledGain (float& g) noexcept
    {
        auto& v = voices.get();
        take (v);

        if (v.ramp.isSmoothing())
            return false;

        g = v.ramp.getCurrentValue();
        return true;
    }

private:
    void take (Voice& v) noexcept
    {
        stepsRequest.takeInto (v.seenSteps, [&v] (int steps) { v.ramp.reset (steps); });
        gainRequest.takeInto (v.seenGain, [&v] (float g) { v.ramp.setTargetValue (g); });
    }

    static constexpr double decibelsToExponent = 0.05 * 2.302585092994045684;

    std::atomic<double> gainValue { 1.0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> smoothingTime { 0.02 };
    NodePropertyT<float> resetValue, useResetValue;
    PolyData<Voice, NV> voices;
    VoiceRequest<float> gainRequest { 1.0f };
    VoiceRequest<int> stepsRequest { 0 };
    juce::AudioBuffer<float> gainBuffer { 1, 0 };
};

//==============================================================================
/** A ramp 0 ... 1 over "PeriodTime" ms added to every channel, restarting
    at "Loop"; a note-on restarts it at 0 ("UseMidi"). Its value is the
    node's modulation value. */
template <int NV>
class ramp_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        double uptime = 0.0, uptimeDelta = 0.0, multiplier = 1.0;
        double currentValue = 0.0, loopStart = 0.0;
        std::uint32_t seenDelta = 0, seenLoop = 0;
    };

    ramp_impl() : useMidi ("UseMidi", true) { setPeriodTime (100.0); }

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("PeriodTime", { 0.1, 1000.0, 0.1 }, 100.0);
        p.callback = [this] (double v) { setPeriodTime (v); };
        d.add (p);

        ParameterData l ("Loop", { 0.0, 1.0, 0.01 }, 0.0);
        l.callback = [this] (double v) { setLoopStart (v); };
        d.add (l);

        useMidi.initialise (nullptr, nullptr);
    }

    void initialise (NodeBase* n) override { useMidi.initialise (n, this); }
    bool isPolyphonic() const override { return NV > 1; }
    int getExtraHeight() const override { return 60; }

    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (NodeDisplays::Kind::modulationPlotter, *this, u);
    }

    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);

        if (specs.sampleRate > 0.0)
            sampleRate.store (specs.sampleRate);

        setPeriodTime (periodTime.load());

        for (auto& v : voices)
            take (v);
    }

    void setPeriodTime (double milliseconds) noexcept
    {
        periodTime.store (milliseconds);
        const double sr = sampleRate.load();

        if (sr <= 0.0)
            return;

        const double delta = juce::jmax (1.0 / juce::jmax (milliseconds * 0.001, 0.00001) / sr, 0.0000001);

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.uptimeDelta = delta;
            deltaRequest.markTaken (v.seenDelta);
        }
        else
        {
            deltaRequest.post (delta);
        }
    }

    void setLoopStart (double value) noexcept
    {
        const double l = juce::jlimit (0.0, 1.0, value);

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v);
            v.loopStart = l;
            loopRequest.markTaken (v.seenLoop);
        }
        else
        {
            loopRequest.post (l);
        }
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override
    {
        if (useMidi.getValue() && e.isNoteOn())
            voices.get().uptime = 0.0;
    }

    void process (SignalBlock& d) noexcept
    {
        auto& v = voices.get();
        take (v);

        if (d.numChannels < 1)
            return;

        // Every channel gets the same ramp: computed once per sample.
        double a = v.uptime;
        const double delta = v.uptimeDelta, loop = v.loopStart;
        auto* first = d.data[0];

        for (int i = 0; i < d.numSamples; ++i)
        {
            if (a > 1.0)
                a = loop;

            const auto x = (float) a;
            first[i] += x;

            for (int c = 1; c < d.numChannels; ++c)
                d.data[c][i] += x;

            a += delta;
        }

        v.uptime = v.currentValue = a;
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        auto& v = voices.get();
        take (v);
        double p = v.uptime;
        v.uptime = p + v.uptimeDelta * v.multiplier;

        if (p > 1.0)
        {
            p = v.loopStart;
            v.uptime = p;
        }

        for (int c = 0; c < numChannels; ++c)
            frame[c] += (float) p;

        v.currentValue = p;
    }

    void reset() noexcept
    {
        const auto resetOne = [] (Voice& v) { v.uptime = 0.0; v.currentValue = 0.0; };

        if (voices.getCurrentVoice() >= 0 || NV == 1)
            resetOne (voices.get());
        else
            for (auto& v : voices)
                resetOne (v);
    }

    bool handleModulation (double& value) noexcept
    {
        value = voices.get().currentValue;
        return true;
    }

private:
    void take (Voice& v) noexcept
    {
        deltaRequest.takeInto (v.seenDelta, [&v] (double delta) { v.uptimeDelta = delta; });
        loopRequest.takeInto (v.seenLoop, [&v] (double l) { v.loopStart = l; });
    }

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> periodTime { 500.0 };
    PolyData<Voice, NV> voices;
    VoiceRequest<double> deltaRequest { 0.0 }, loopRequest { 0.0 };
    NodePropertyT<bool> useMidi;
};

//==============================================================================
/** Follows the first channel through a one-pole lowpass ("SmoothingTime"
    ms) and sends the smoothed value; the audio passes unchanged in blocks
    (a frame's first value becomes the smoothed one). A note-on ("UseMidi")
    and a reset jump to "DefaultValue". */
template <int NV>
class smoother_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        orva::Smoother smoother;
        ModValue modValue;
    };

    smoother_impl() : useMidi ("UseMidi", true) {}

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("DefaultValue", { 0.0, 1.0, 0.01 }, 0.0);
        p.callback = [this] (double v) { setDefaultValue (v); };
        d.add (p);

        ParameterData s ("SmoothingTime", rangeWithCentre (0.0, 2000.0, 0.1, 100.0), 100.0);
        s.callback = [this] (double v) { setSmoothingTime (v); };
        d.add (s);

        useMidi.initialise (nullptr, nullptr);
    }

    void initialise (NodeBase* n) override { useMidi.initialise (n, this); }
    bool isPolyphonic() const override { return NV > 1; }
    int getExtraHeight() const override { return 25; }

    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (NodeDisplays::Kind::modulationSource, *this, u);
    }

    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);

        for (auto& v : voices)
        {
            v.smoother.prepareToPlay (specs.sampleRate);
            v.smoother.setSmoothingTime ((float) smoothingTimeMs.load());
        }
    }

    // The smoother guards its own state: any thread may set it.
    void setSmoothingTime (double milliseconds) noexcept
    {
        smoothingTimeMs.store (milliseconds);
        forAffected ([milliseconds] (Voice& v) { v.smoother.setSmoothingTime ((float) milliseconds); });
    }

    void setDefaultValue (double value) noexcept
    {
        defaultValue.store ((float) value);
        const auto t = (float) smoothingTimeMs.load();
        forAffected ([value, t] (Voice& v) { v.smoother.resetToValue ((float) value, t); });
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override
    {
        if (useMidi.getValue() && e.isNoteOn())
            voices.get().smoother.resetToValue (defaultValue.load(), 0.0f);
    }

    void process (SignalBlock& d) noexcept
    {
        if (d.numChannels < 1 || d.numSamples < 1)
            return;

        auto& v = voices.get();
        v.modValue.setModValue (v.smoother.advance (d.data[0], d.numSamples));
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        if (numChannels < 1)
            return;

        auto& v = voices.get();
        frame[0] = v.smoother.smooth (frame[0]);
        v.modValue.setModValue (frame[0]);
    }

    void reset() noexcept
    {
        const auto value = defaultValue.load();

        if (voices.getCurrentVoice() >= 0 || NV == 1)
            voices.get().smoother.resetToValue (value, 0.0f);
        else
            for (auto& v : voices)
                v.smoother.resetToValue (value, 0.0f);
    }

    bool handleModulation (double& value) noexcept { return voices.get().modValue.getChangedValue (value); }

private:
    template <class F>
    void forAffected (F&& f) noexcept
    {
        if (getRenderingVoice (voices) >= 0)
            f (voices.get());
        else
            for (auto& v : voices)
                f (v);
    }

    NodePropertyT<bool> useMidi;
    std::atomic<double> smoothingTimeMs { 100.0 };
    std::atomic<float> defaultValue { 0.0f };
    PolyData<Voice, NV> voices;
};

//==============================================================================
/** A gate envelope: a note-on ("UseMidi") or "Gate" ramps the gain
    linearly to 1, a note-off or a closed gate to 0, over "Ramp Time" ms. At
    rest at 0 it asks for the voice to be reset. Frames pass unchanged. */
template <int NV>
class ramp_envelope_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        LinearRamp gate;
        std::uint32_t seenSteps = 0, seenGate = 0;
    };

    ramp_envelope_impl() : useMidi ("UseMidi", true) {}

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData g ("Gate", { 0.0, 1.0, 1.0 }, 0.0);
        g.setParameterValueNames ({ "Off", "On" });
        g.callback = [this] (double v) { setGate (v); };
        d.add (g);

        ParameterData r ("Ramp Time", { 0.0, 2000.0, 0.1 }, 0.0);
        r.callback = [this] (double v) { setRampTime (v); };
        d.add (r);

        useMidi.initialise (nullptr, nullptr);
    }

    void initialise (NodeBase* n) override { useMidi.initialise (n, this); }
    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override
    {
        voices.prepare (specs.voiceIndex);
        sampleRate.store (specs.sampleRate);
        setRampTime (rampTimeSeconds.load() * 1000.0);

        for (int i = 0; i < NV; ++i)
        {
            auto& v = *(voices.begin() + i);
            take (v, i == 0);
            v.gate.setCurrentAndTargetValue (v.gate.getTargetValue());
        }
    }

    void setGate (double value) noexcept
    {
        const float target = value > 0.5 ? 1.0f : 0.0f;

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v, &v == &voices.getFirst());
            v.gate.setTargetValue (target);

            if (&v == &voices.getFirst())
                gateRequest.markTaken (v.seenGate);
        }
        else
        {
            gateRequest.post (target);
        }
    }

    void setRampTime (double milliseconds) noexcept
    {
        rampTimeSeconds.store (milliseconds * 0.001);
        const double sr = sampleRate.load();

        if (sr <= 0.0)
            return;

        const int steps = (int) std::floor (sr * milliseconds * 0.001);

        if (getRenderingVoice (voices) >= 0)
        {
            auto& v = voices.get();
            take (v, &v == &voices.getFirst());
            v.gate.reset (steps);
            stepsRequest.markTaken (v.seenSteps);
        }
        else
        {
            stepsRequest.post (steps);
        }
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override
    {
        if (! useMidi.getValue())
            return;

        if (e.isNoteOn())
            voices.get().gate.setTargetValue (1.0f);
        else if (e.isNoteOff())
            voices.get().gate.setTargetValue (0.0f);
    }

    void process (SignalBlock& d) noexcept
    {
        auto& v = voices.get();
        take (v, &v == &voices.getFirst());

        if (v.gate.isSmoothing())
        {
            for (int i = 0; i < d.numSamples; ++i)
            {
                const float g = v.gate.getNextValue();

                for (int c = 0; c < d.numChannels; ++c)
                    d.data[c][i] *= g;
            }

            d.resetRequested = false;
            return;
        }

        const float g = v.gate.getTargetValue();

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.data[c], g, d.numSamples);

        d.resetRequested = v.gate.getCurrentValue() == 0.0f;
    }

    void processSingle (float*, int) noexcept {}

    void reset() noexcept
    {
        const auto resetOne = [this] (Voice& v)
        {
            take (v, &v == &voices.getFirst());
            v.gate.setCurrentAndTargetValue (0.0f);
        };

        if (voices.getCurrentVoice() >= 0 || NV == 1)
            resetOne (voices.get());
        else
            for (auto& v : voices)
                resetOne (v);
    }

private:
    void take (Voice& v, bool isFirst) noexcept
    {
        stepsRequest.takeInto (v.seenSteps, [&v] (int steps) { v.gate.reset (steps); });

        if (isFirst)
            gateRequest.takeInto (v.seenGate, [&v] (float target) { v.gate.setTargetValue (target); });
    }

    NodePropertyT<bool> useMidi;
    std::atomic<double> rampTimeSeconds { 0.01 };
    std::atomic<double> sampleRate { 0.0 };
    PolyData<Voice, NV> voices;
    VoiceRequest<int> stepsRequest { 0 };
    VoiceRequest<float> gateRequest { 0.0f };
};

//==============================================================================
/** Sends the largest absolute sample of every block or frame; the signal passes unchanged. */
class peak : public OrvaDspBase
{
public:
    void createParameters (juce::Array<ParameterData>&) override {}
    int getExtraHeight() const override { return 60; }

    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (NodeDisplays::Kind::modulationPlotter, *this, u);
    }

    void process (SignalBlock& d) noexcept
    {
        float m = 0.0f;

        for (int c = 0; c < d.numChannels; ++c)
            m = juce::jmax (m, juce::FloatVectorOperations::findMaximum (d.data[c], d.numSamples),
                            -juce::FloatVectorOperations::findMinimum (d.data[c], d.numSamples));

        peakValue = (double) m;
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        double m = 0.0;

        for (int c = 0; c < numChannels; ++c)
            m = juce::jmax (m, std::abs ((double) frame[c]));

        peakValue = m;
    }

    void reset() noexcept { peakValue = 0.0; }

    bool handleModulation (double& value) noexcept
    {
        value = peakValue;
        return true;
    }

private:
    double peakValue = 0.0;
};

} // namespace core
} // namespace nodeloom
