/*
 * Generates waveforms from a phase counted in sine-table samples, one period being the length of
 * the table. The oscillator adds its wave to the first channel, while fm passes that channel
 * through its own tick() and overwrites it. A setter called while a voice renders writes to that
 * voice; otherwise it posts a request, which the voices pick up through take() in prepare() or
 * before they render. The phase step is the frequency's step times the ratio, wrapped once per
 * block or frame, so the oscillator's phase needs at most one subtraction per sample.
 */
#include "engine/node_graph/GeneratorNodes.h"

#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace core
{

namespace
{
constexpr double period = (double) SineLookupTable::tableSize;

juce::NormalisableRange<double> frequencyRange()
{
    return rangeWithCentre (20.0, 20000.0, 0.1, 1000.0);
}
} // namespace

SineLookupTable::SineLookupTable() noexcept
{
    // The angle makes a full turn at i = 2048; i = 512 gives pi / 2 and so the peak of 1.0.
    for (int i = 0; i < tableSize; ++i)
        data[i] = (float) std::sin ((double) i * juce::MathConstants<double>::pi / 1024.0);

    // The extra entry repeats the first, so an interpolation between neighbours can read past the
    // last sample and meet the start of the next cycle.
    data[tableSize] = data[0];
}

double wrapPhase (double tableSamples) noexcept
{
    if (! std::isfinite (tableSamples))
        return 0.0;

    double u = std::fmod (tableSamples, period);

    if (u < 0.0)
        u += period;

    // fmod of a tiny negative value plus a period rounds to the period itself.
    return u < period ? u : 0.0;
}

double OscData::getWrappedStep() const noexcept
{
    const double s = uptimeDelta * multiplier;
    return (s >= 0.0 && s < period) ? s : wrapPhase (s);
}

//==============================================================================
template <int NV>
oscillator_impl<NV>::oscillator_impl() : useMidi ("UseMidi", false)
{
}

template <int NV>
void oscillator_impl<NV>::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData m ("Mode", { 0.0, 4.0, 1.0 }, 0.0);
    m.setParameterValueNames (modeNames);
    m.callback = [this] (double v) { setMode (v); };
    d.add (m);

    ParameterData f ("Frequency", frequencyRange(), 220.0);
    f.callback = [this] (double v) { setFrequency (v); };
    d.add (f);

    ParameterData r ("Freq Ratio", { 1.0, 16.0, 1.0 }, 1.0);
    r.callback = [this] (double v) { setPitchMultiplier (v); };
    d.add (r);

    useMidi.initialise (nullptr, nullptr);
}

template <int NV>
void oscillator_impl<NV>::initialise (NodeBase* n)
{
    useMidi.initialise (n, this);
}

template <int NV>
void oscillator_impl<NV>::prepare (PrepareSpecs specs)
{
    voices.prepare (specs.voiceIndex);

    if (specs.sampleRate > 0.0)
        sampleRate.store (specs.sampleRate);

    // The step depends on the sample rate, so the last frequency is converted again here; the loop
    // below then gives it to the voices before they render.
    setFrequency (frequency.load());

    for (auto& v : voices)
        take (v);
}

template <int NV>
void oscillator_impl<NV>::setFrequency (double hertz) noexcept
{
    // Stored even while the rate is unknown, since prepare() reads it back to work out the step.
    frequency.store (hertz);
    const double sr = sampleRate.load();

    if (! (sr > 0.0) || ! std::isfinite (hertz))
        return;

    // Table samples per output sample: a frequency of a quarter of the sample rate steps a quarter
    // of the table.
    const double delta = hertz / sr * period;

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        // Older posts are taken first; left waiting, one of them would overwrite the value set
        // here at the next take().
        take (v);
        v.osc.uptimeDelta = delta;
        deltaRequest.markTaken (v.seenDelta);
    }
    else
    {
        deltaRequest.post (delta);
    }
}

template <int NV>
void oscillator_impl<NV>::setPitchMultiplier (double ratio) noexcept
{
    // A direct call can exceed the parameter's 1 ... 16, so the ratio is limited here: 0 becomes
    // 0.01, and NaN or infinity becomes 1.
    const double r = juce::jlimit (0.01, 100.0, std::isfinite (ratio) ? ratio : 1.0);

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        take (v);
        v.osc.multiplier = r;
        multiplierRequest.markTaken (v.seenMultiplier);
    }
    else
    {
        multiplierRequest.post (r);
    }
}

template <int NV>
void oscillator_impl<NV>::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    // While a voice renders, the note retunes that voice alone; from elsewhere its frequency is
    // posted for all voices.
    if (useMidi.getValue() && e.isNoteOn())
        setFrequency (e.getFrequency());
}

template <int NV>
ExtraDisplay* oscillator_impl<NV>::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::oscillatorWaveform, *this, u);
}

template <int NV>
void oscillator_impl<NV>::take (Voice& v) noexcept
{
    deltaRequest.takeInto (v.seenDelta, [&v] (double delta) { v.osc.uptimeDelta = delta; });
    multiplierRequest.takeInto (v.seenMultiplier, [&v] (double r) { v.osc.multiplier = r; });
}

template <int NV>
float oscillator_impl<NV>::tick (int m, OscData& o, double step) noexcept
{
    const double u = o.uptime;

    // Noise needs no phase, so uptime stays where it was and another mode carries on from there.
    if (m == noise)
        return random.nextFloat() * 2.0f - 1.0f;

    double next = u + step;

    // Phase and step are both below one period, so their sum is below two and one subtraction is
    // enough.
    if (next >= period)
        next -= period;

    o.uptime = next;

    // A ramp from -1 towards 1 over the period. At a quarter period s is -0.5: saw gives -0.5,
    // triangle (1 - 0.5) * 2 - 1 = 0 and square -1. At half a period s is 0, where triangle peaks
    // at 1 and square turns to 1.
    const double s = u / period * 2.0 - 1.0;

    switch (m)
    {
        case sine:     return interpolateSine (sineTable->data, u);
        case saw:      return (float) s;
        case triangle: return (float) ((1.0 - std::abs (s)) * 2.0 - 1.0);
        case square:   return std::signbit ((float) s) ? -1.0f : 1.0f;
        default:       return 0.0f;
    }
}

template <int NV>
void oscillator_impl<NV>::process (SignalBlock& d) noexcept
{
    auto& v = voices.get();
    take (v);

    // Read once, so a change of mode takes hold at the next block. A mode out of range leaves the
    // signal and the phase alone.
    const int m = mode.load (std::memory_order_relaxed);

    if (d.numChannels < 1 || m < 0 || m >= numModes)
        return;

    auto* out = d.data[0];
    auto& o = v.osc;
    const double step = o.getWrappedStep();

    if (m == sine)
    {
        const float* table = sineTable->data;
        // The loop does what tick() does for sine, but keeps the phase in a local and has no
        // switch per sample; the phase must be written back afterwards or the next block would
        // repeat this one's start.
        double u = o.uptime;

        for (int i = 0; i < d.numSamples; ++i)
        {
            out[i] += interpolateSine (table, u);
            u += step;

            if (u >= period)
                u -= period;
        }

        o.uptime = u;
        return;
    }

    for (int i = 0; i < d.numSamples; ++i)
        out[i] += tick (m, o, step);
}

template <int NV>
void oscillator_impl<NV>::processSingle (float* frame, int numChannels) noexcept
{
    auto& v = voices.get();
    take (v);

    const int m = mode.load (std::memory_order_relaxed);

    if (numChannels < 1 || m < 0 || m >= numModes)
        return;

    frame[0] += tick (m, v.osc, v.osc.getWrappedStep());
}

template <int NV>
void oscillator_impl<NV>::reset() noexcept
{
    // Only the phase restarts; step and ratio stay. With a current voice, the other voices keep
    // their phase.
    if (voices.getCurrentVoice() >= 0 || NV == 1)
        voices.get().osc.uptime = 0.0;
    else
        for (auto& v : voices)
            v.osc.uptime = 0.0;
}

// The member bodies live in this source file, so the forms in use are instantiated here; a further
// voice count needs its own line, or it fails to link.
template class oscillator_impl<1>;
template class oscillator_impl<numPolyVoices>;

//==============================================================================
fm::fm() = default;

void fm::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData f ("Frequency", frequencyRange(), 20.0);
    f.callback = [this] (double v) { setFrequency (v); };
    d.add (f);

    ParameterData m ("Modulator", { 0.0, 1.0 }, 0.0);
    m.callback = [this] (double v) { setModulatorGain (v); };
    d.add (m);

    ParameterData r ("FreqMultiplier", { 1.0, 12.0, 1.0 }, 1.0);
    r.callback = [this] (double v) { setFreqMultiplier (v); };
    d.add (r);
}

void fm::prepare (PrepareSpecs specs)
{
    voices.prepare (specs.voiceIndex);

    if (specs.sampleRate > 0.0)
        sampleRate.store (specs.sampleRate);

    // A frequency set before the rate was known takes effect now.
    setFrequency (frequency.load());

    for (auto& v : voices)
        take (v);
}

void fm::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    if (e.isNoteOn())
        setFrequency (e.getFrequency());
}

void fm::setFrequency (double hertz) noexcept
{
    // A non-finite value is dropped before the store, so prepare() still finds the last usable
    // frequency.
    if (! std::isfinite (hertz))
        return;

    frequency.store (hertz);
    const double sr = sampleRate.load();

    if (! (sr > 0.0))
        return;

    const double delta = hertz / sr * period;

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        take (v);
        v.osc.uptimeDelta = delta;
        deltaRequest.markTaken (v.seenDelta);
    }
    else
    {
        deltaRequest.post (delta);
    }
}

void fm::setModulatorGain (double value) noexcept
{
    // A value of 1.0 gives 0.05 of a period, in table samples; NaN or infinity counts as 0.
    const double g = (std::isfinite (value) ? value : 0.0) * period * 0.05;

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        take (v);
        v.modGain = g;
        gainRequest.markTaken (v.seenGain);
    }
    else
    {
        gainRequest.post (g);
    }
}

void fm::setFreqMultiplier (double value) noexcept
{
    // The ratio has no limits here: getWrappedStep() folds a large or negative product back into
    // one period.
    const double r = std::isfinite (value) ? value : 1.0;

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        take (v);
        v.osc.multiplier = r;
        multiplierRequest.markTaken (v.seenMultiplier);
    }
    else
    {
        multiplierRequest.post (r);
    }
}

void fm::take (Voice& v) noexcept
{
    deltaRequest.takeInto (v.seenDelta, [&v] (double delta) { v.osc.uptimeDelta = delta; });
    multiplierRequest.takeInto (v.seenMultiplier, [&v] (double r) { v.osc.multiplier = r; });
    gainRequest.takeInto (v.seenGain, [&v] (double g) { v.modGain = g; });
}

void fm::process (SignalBlock& d) noexcept
{
    auto& v = voices.get();
    // Taken before the channel check, so posted values reach the voice even when the block has no
    // channel.
    take (v);

    if (d.numChannels < 1)
        return;

    const float* table = sineTable->data;
    const double step = v.osc.getWrappedStep();
    auto* x = d.data[0];

    for (int i = 0; i < d.numSamples; ++i)
        x[i] = tick (table, v, step, x[i]);
}

void fm::processSingle (float* frame, int numChannels) noexcept
{
    auto& v = voices.get();
    take (v);

    if (numChannels >= 1)
        frame[0] = tick (sineTable->data, v, v.osc.getWrappedStep(), frame[0]);
}

void fm::reset() noexcept
{
    if (voices.getCurrentVoice() >= 0)
        voices.get().osc.uptime = 0.0;
    else
        for (auto& v : voices)
            v.osc.uptime = 0.0;
}

//==============================================================================
void registerOscillator (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<oscillator_impl<numPolyVoices>>> ("oscillator"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<oscillator_impl<1>>> ("oscillator"));
}

void registerFm (NodeFactory& f)
{
    // fm is no template over a voice count, so it is registered once.
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<fm>> ("fm"));
}

} // namespace core
} // namespace nodeloom
