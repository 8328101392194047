// ns per channel-sample of each filter kind of the filter library at 2 and 16
// channels, beside the framework's nearest filter on the same buffers.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "bench/BenchFrame.h"
#include "engine/modules/filters/FilterSubTypes.h"

using namespace orva;

namespace filters_bench {

// Compares filters by running two closures over the same noise. ours and framework (or
// frameworkIIR) each configure a filter, keep it in a shared_ptr and return a closure that
// processes the work buffer in place. main lists these pairs as cases for one channel count;
// timeBlocks refills work and calls one closure per block, and the two times become a ratio. The
// closures hold a reference to work, so it must outlive the cases.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 200;
constexpr int repetitions = 7;

// Seed 1 makes the noise repeatable from run to run. Samples lie between -0.25 and 0.25, and
// channels differ because the generator continues from one to the next.
juce::AudioSampleBuffer makeNoise (int numChannels)
{
    juce::Random rng (1);
    juce::AudioSampleBuffer b (numChannels, blockSize);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, rng.nextFloat() * 0.5f - 0.25f);

    return b;
}

/** Seconds for numBlocks blocks, the buffer refilled from the source each block. */
double timeBlocks (const juce::AudioSampleBuffer& source, juce::AudioSampleBuffer& work, const std::function<void()>& process)
{
    return bench::BenchFrame::timeBest (repetitions, [&]
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            // Without the refill, filters would process their own output again and again. The copy
            // is inside the timed part for both closures, so it draws the ratio somewhat towards
            // 1.
            for (int c = 0; c < work.getNumChannels(); ++c)
                work.copyFrom (c, 0, source, c, 0, blockSize);

            process();
        }
    });
}

template <class SubType>
std::function<void()> ours (juce::AudioSampleBuffer& work, int mode, double frequency, double q, double gain)
{
    // std::function needs a copyable callable, so the filter sits in a shared_ptr; copies of the
    // closure then share one filter and its state.
    auto f = std::make_shared<MultiChannelFilter<SubType>>();
    f->setSampleRate (rate);
    // mode is a plain int read by SubType, so the compiler does not catch a mode taken from
    // another filter's enum.
    f->setType (mode);
    f->setFrequency (frequency);
    f->setQ (q);
    f->setGain (gain);
    f->setNumChannels (work.getNumChannels());

    return [f, &work] { f->process (work); };
}

/** A framework processor run on the whole buffer. */
template <class P>
std::function<void()> framework (juce::AudioSampleBuffer& work, std::shared_ptr<P> p)
{
    // Callers set type and cutoff first; prepare then supplies the rate and channel count, which
    // makeTpt and the ladder lambda do not know.
    p->prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) work.getNumChannels() });

    return [p, &work]
    {
        juce::dsp::AudioBlock<float> block (work);
        p->process (juce::dsp::ProcessContextReplacing<float> (block));
    };
}

/** One framework IIR filter per channel. */
std::function<void()> frameworkIIR (juce::AudioSampleBuffer& work, juce::dsp::IIR::Coefficients<float>::Ptr coefficients)
{
    auto filters = std::make_shared<std::vector<juce::dsp::IIR::Filter<float>>> ();

    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        // The framework's IIR filter handles one channel, so each channel has a filter with its
        // own state, while the filters share one coefficients object.
        filters->emplace_back (coefficients);
        filters->back().prepare ({ rate, (juce::uint32) blockSize, 1 });
    }

    return [filters, &work]
    {
        juce::dsp::AudioBlock<float> block (work);

        for (size_t c = 0; c < filters->size(); ++c)
        {
            // The context takes its block by non-const reference, so the channel view needs a name
            // and cannot be a temporary.
            auto channel = block.getSingleChannelBlock (c);
            (*filters)[c].process (juce::dsp::ProcessContextReplacing<float> (channel));
        }
    };
}

/** Six first-order all-pass sections in series, per channel. */
struct AllpassChain
{
    void prepare (const juce::dsp::ProcessSpec& processSpec)
    {
        for (auto& s : sections)
        {
            s.setType (juce::dsp::FirstOrderTPTFilterType::allpass);
            s.setCutoffFrequency (1000.0f);
            // prepare works out the coefficient again from the stored 1000 Hz and the given sample
            // rate, so the cutoff can be set before it.
            s.prepare (processSpec);
        }
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context)
    {
        // Sections run in place, so each one reads the output of the one before.
        for (auto& s : sections)
            s.process (context);
    }

    juce::dsp::FirstOrderTPTFilter<float> sections[6];
};

/** A sine carrier multiplied into every channel. */
struct RingModulator
{
    void prepare (const juce::dsp::ProcessSpec& processSpec)
    {
        oscillator.initialise ([] (float x) { return std::sin (x); });
        oscillator.setFrequency (440.0f, true);
        oscillator.prepare (processSpec);
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context)
    {
        auto& block = context.getOutputBlock();

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            // processSample adds its input to the oscillator, so 0 yields the carrier alone.
            // Samples form the outer loop so that the phase advances once per frame and the
            // channels share one value; with channels outside, it would run on between channels.
            const float m = oscillator.processSample (0.0f);

            for (size_t c = 0; c < block.getNumChannels(); ++c)
                block.setSample ((int) c, (int) i, block.getSample ((int) c, (int) i) * m);
        }
    }

    juce::dsp::Oscillator<float> oscillator;
};

template <class F>
std::shared_ptr<F> makeTpt (juce::dsp::StateVariableTPTFilterType type)
{
    auto f = std::make_shared<F>();
    f->setType (type);
    f->setCutoffFrequency (1000.0f);
    f->setResonance (1.0f);
    return f;
}

} // namespace filters_bench

int main()
{
    using namespace filters_bench;
    using SVT = juce::dsp::StateVariableTPTFilter<float>;
    bench::BenchFrame frame ("filters");

    for (int numChannels : { 2, 16 })
    {
        const auto source = makeNoise (numChannels);
        juce::AudioSampleBuffer work (numChannels, blockSize);

        struct Case
        {
            const char* kind;
            std::function<void()> ours;
            std::function<void()> framework;
        };

        auto lowPass = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0f);
        auto peak = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 1000.0f, 1.0f, 2.0f);

        auto ladder = [] (juce::dsp::LadderFilterMode m)
        {
            auto f = std::make_shared<juce::dsp::LadderFilter<float>>();
            f->setMode (m);
            f->setCutoffFrequencyHz (1000.0f);
            f->setResonance (0.5f);
            return f;
        };

        // No type is set here or for lr, as both framework filters start out as low-pass.
        auto onePole = std::make_shared<juce::dsp::FirstOrderTPTFilter<float>>();
        onePole->setCutoffFrequency (1000.0f);

        auto lr = std::make_shared<juce::dsp::LinkwitzRileyFilter<float>>();
        lr->setCutoffFrequency (1000.0f);

        std::vector<Case> cases;
        cases.push_back ({ "biquad_lowpass", ours<StaticBiquadSubType> (work, StaticBiquadSubType::LowPass, 1000.0, 1.0, 1.0), frameworkIIR (work, lowPass) });
        cases.push_back ({ "biquad_peak", ours<StaticBiquadSubType> (work, StaticBiquadSubType::Peak, 1000.0, 1.0, 2.0), frameworkIIR (work, peak) });
        cases.push_back ({ "linkwitzriley_lowpass", ours<LinkwitzRiley> (work, LinkwitzRiley::LP, 1000.0, 1.0, 1.0), framework (work, lr) });
        cases.push_back ({ "svf_lowpass", ours<StateVariableFilterSubType> (work, StateVariableFilterSubType::LP, 1000.0, 1.0, 1.0), framework (work, makeTpt<SVT> (juce::dsp::StateVariableTPTFilterType::lowpass)) });
        cases.push_back ({ "svf_bandpass", ours<StateVariableFilterSubType> (work, StateVariableFilterSubType::BP, 1000.0, 1.0, 1.0), framework (work, makeTpt<SVT> (juce::dsp::StateVariableTPTFilterType::bandpass)) });
        // The framework's state variable filter has no peak type, so band-pass serves as the
        // nearest one.
        cases.push_back ({ "svf_eq_peak", ours<StateVariableEqSubType> (work, StateVariableEqSubType::Peak, 1000.0, 1.0, 2.0), framework (work, makeTpt<SVT> (juce::dsp::StateVariableTPTFilterType::bandpass)) });
        cases.push_back ({ "ladder", ours<LadderSubType> (work, 0, 1000.0, 1.0, 1.0), framework (work, ladder (juce::dsp::LadderFilterMode::LPF24)) });
        cases.push_back ({ "moog", ours<MoogFilterSubType> (work, 2, 1000.0, 1.0, 1.0), framework (work, ladder (juce::dsp::LadderFilterMode::LPF24)) });
        cases.push_back ({ "one_pole", ours<SimpleOnePoleSubType> (work, SimpleOnePoleSubType::LP, 1000.0, 1.0, 1.0), framework (work, onePole) });
        cases.push_back ({ "phase_allpass", ours<PhaseAllpassSubType> (work, 0, 1000.0, 1.0, 1.0), framework (work, std::make_shared<AllpassChain>()) });
        cases.push_back ({ "ring_mod", ours<RingmodFilterSubType> (work, 0, 440.0, 9.9, 1.0), framework (work, std::make_shared<RingModulator>()) });

        // 200 * 512 * 2 = 204,800 channel-samples for two channels and 1,638,400 for sixteen.
        // Repetitions are not counted, as timeBlocks returns the time of numBlocks blocks.
        const double channelSamples = (double) numBlocks * blockSize * numChannels;

        for (auto& c : cases)
        {
            const double oursNs = timeBlocks (source, work, c.ours) / channelSamples * 1.0e9;
            const double frameworkNs = timeBlocks (source, work, c.framework) / channelSamples * 1.0e9;

            // Names look like biquad_lowpass/channels2. A ratio above 1 means the engine's filter
            // is slower.
            frame.report (std::string (c.kind) + "/channels" + std::to_string (numChannels),
                          { { "ns_per_sample", oursNs }, { "framework_ns_per_sample", frameworkNs }, { "ratio", oursNs / frameworkNs } });
        }
    }

    return 0;
}
