// The pre-built networks in one run, on the same stereo noise at host
// blocks of 64 and 512 (ratio = ours / theirs):
//   each meta node beside the editable network it unfreezes to (the same
//   tree run by the graph, node by node; transient_designer only this row);
//   each meta node beside a juce::dsp::ProcessorChain of the framework's
//   processors doing the same work: two state-variable filters for
//   width_bandpass; for tremolo an input gain and the mono gain in a chain,
//   a sine at an eighth of the rate and the two side gains.

#include "bench/NetworkBench.h"
#include "bench/nodeloom_meta/MetaBench.h"
#include "engine/node_graph/MetaNodes.h"

namespace
{

using namespace orva::bench::network;

constexpr double rate = 44100.0;
constexpr int secondsOfAudio = 4;
constexpr int repetitions = 7;

void report (const orva::bench::BenchFrame& frame, const std::string& name, int blockSize, const Timing& t, double samples)
{
    frame.report (name + "_block" + std::to_string (blockSize), { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                                                                  { "peer_ns_per_sample", 1.0e9 * t.theirs / samples },
                                                                  { "ratio", t.ours / t.theirs } });
}

using Values = std::vector<std::pair<const char*, double>>;

nodeloom::DspNetwork::Ptr makeNetwork (juce::ValueTree networkTree, int blockSize, nodeloom::NodeBase* (*parameterNode) (nodeloom::DspNetwork&),
                                       const Values& values)
{
    nodeloom::DspNetwork::Ptr n (new nodeloom::DspNetwork (nullptr, networkTree, false));
    n->prepareToPlay (rate, blockSize);

    if (auto* target = parameterNode (*n))
        for (const auto& v : values)
            if (auto* p = target->getParameter (juce::String (v.first)))
                p->setValue (v.second);

    return n;
}

/** The meta node beside its unfrozen network. */
void benchUnfrozen (const orva::bench::BenchFrame& frame, const std::string& id, juce::ValueTree snippet, const Values& values,
                    const juce::AudioSampleBuffer& source, int blockSize)
{
    auto frozen = makeNetwork (networkOf ({ node ("meta." + juce::String (id), "meta") }), blockSize,
                               [] (nodeloom::DspNetwork& n) { return n.findNodeById ("meta"); }, values);

    // The editable network as it plays once unfrozen (its stored root may be marked bypassed).
    snippet.setProperty ("Bypassed", false, nullptr);
    juce::ValueTree unfrozenTree ("Network");
    unfrozenTree.setProperty ("ID", "bench", nullptr);
    unfrozenTree.appendChild (snippet, nullptr);
    auto unfrozen = makeNetwork (unfrozenTree, blockSize, [] (nodeloom::DspNetwork& n) { return n.getRootNode(); }, values);

    auto ours = source, theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*frozen, ours, blockSize, [] (int) {}); },
                            [&] { runNetwork (*unfrozen, theirs, blockSize, [] (int) {}); });
    report (frame, id + "_vs_unfrozen", blockSize, t, (double) source.getNumSamples());
}

void benchWidthBandpass (const orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    const Values values { { "Frequency", 2500.0 }, { "Width", 0.4 }, { "Smoothing", 0.1 } };
    benchUnfrozen (frame, "width_bandpass", nodeloom::meta::width_bandpass_impl::instance::createSnippetTree(), values, source, blockSize);

    auto network = makeNetwork (networkOf ({ node ("meta.width_bandpass", "meta") }), blockSize,
                                [] (nodeloom::DspNetwork& n) { return n.findNodeById ("meta"); }, values);

    // The cutoffs the network computes for these values.
    auto& impl = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::meta::width_bandpass_impl::instance>&> (*network->findNodeById ("meta")).getObject();
    impl.getNetwork().hp.takePosted (0);
    impl.getNetwork().lp.takePosted (0);
    const auto& hp = impl.getNetwork().hp.getFilter (0);
    const auto& lp = impl.getNetwork().lp.getFilter (0);

    using SVF = juce::dsp::StateVariableTPTFilter<float>;
    juce::dsp::ProcessorChain<SVF, SVF> chain;
    chain.prepare ({ rate, (juce::uint32) blockSize, 2 });
    chain.get<0>().setType (juce::dsp::StateVariableTPTFilterType::highpass);
    chain.get<0>().setCutoffFrequency ((float) hp.getTargetFrequency());
    chain.get<0>().setResonance ((float) hp.getTargetQ());
    chain.get<1>().setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    chain.get<1>().setCutoffFrequency ((float) lp.getTargetFrequency());
    chain.get<1>().setResonance ((float) lp.getTargetQ());

    auto ours = source, theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                            [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                  {
                                      juce::dsp::ProcessContextReplacing<float> context (part);
                                      chain.process (context);
                                  }); });
    report (frame, "width_bandpass_vs_processor_chain", blockSize, t, (double) source.getNumSamples());
}

void benchTremolo (const orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    const Values values { { "Stereo Amount", 0.5 }, { "Mono Amount", 0.5 } };
    benchUnfrozen (frame, "tremolo", nodeloom::meta::tremolo_impl::instance::createSnippetTree(), values, source, blockSize);

    auto network = makeNetwork (networkOf ({ node ("meta.tremolo", "meta") }), blockSize,
                                [] (nodeloom::DspNetwork& n) { return n.findNodeById ("meta"); }, values);

    // Input gain and mono gain in a chain; the sine at an eighth of the rate sets the three gains every block.
    using Gain = juce::dsp::Gain<float>;
    juce::dsp::ProcessorChain<Gain, Gain> chain;
    Gain left, right;
    juce::dsp::Oscillator<float> lfo ([] (float x) { return std::sin (x); });
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 }, side { rate, (juce::uint32) blockSize, 1 };
    chain.prepare (spec);
    left.prepare (side);
    right.prepare (side);
    lfo.prepare ({ rate / 8.0, (juce::uint32) (blockSize / 8), 1 });
    lfo.setFrequency (7.268f);
    chain.get<0>().setGainLinear (4.04f);
    chain.get<1>().setRampDurationSeconds (0.02);
    left.setRampDurationSeconds (0.04);
    right.setRampDurationSeconds (0.029);

    const auto toGain = [] (float p) { return juce::Decibels::decibelsToGain (-100.0f + 100.0f * std::pow (juce::jlimit (0.0f, 1.0f, p), 1.0f / 11.0f), -100.0f); };

    auto ours = source, theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                            [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                  {
                                      float stereoPeak = 0.0f, monoPeak = 0.0f;

                                      for (int i = 0; i < blockSize / 8; ++i)
                                      {
                                          const float c = lfo.processSample (0.0f);
                                          stereoPeak = juce::jmax (stereoPeak, 0.5f * c * 0.5f + 0.5f);
                                          monoPeak = juce::jmax (monoPeak, 0.25f * c * 0.5f + 0.5f);
                                      }

                                      chain.get<1>().setGainLinear (toGain (monoPeak));
                                      left.setGainLinear (toGain (stereoPeak));
                                      right.setGainLinear (toGain (1.0f - stereoPeak));

                                      juce::dsp::ProcessContextReplacing<float> context (part);
                                      chain.process (context);
                                      auto l = part.getSingleChannelBlock (0), r = part.getSingleChannelBlock (1);
                                      juce::dsp::ProcessContextReplacing<float> lc (l), rc (r);
                                      left.process (lc);
                                      right.process (rc);
                                  }); });
    report (frame, "tremolo_vs_processor_chain", blockSize, t, (double) source.getNumSamples());
}

} // namespace

namespace orva::bench::meta
{

void reportPrebuiltNetworks (const BenchFrame& frame)
{
    const auto source = noise ((int) rate * secondsOfAudio);

    for (int blockSize : { 64, 512 })
    {
        benchWidthBandpass (frame, source, blockSize);
        benchTremolo (frame, source, blockSize);
        benchUnfrozen (frame, "transient_designer", nodeloom::meta::transient_designer_impl::instance::createSnippetTree(),
                       { { "Transients", 0.5 } }, source, blockSize);
    }
}

} // namespace orva::bench::meta
