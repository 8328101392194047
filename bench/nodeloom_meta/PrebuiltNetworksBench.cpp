// The pre-built networks in one run, on the same stereo noise at host
// blocks of 64 and 512 (ratio = ours / theirs):
//   each meta node beside the editable network it unfreezes to (the same
//   tree run by the graph, node by node; transient_designer only this row);
//   each meta node beside a juce::dsp::ProcessorChain of the framework's
//   processors doing the same work: two state-variable filters for
//   width_bandpass; for filter_delay an input gain, the two filters and a
//   delay line in a feedback loop frame by frame; for tremolo an input gain and the mono gain in a chain,
//   a sine at an eighth of the rate and the two side gains;
//   each meta node beside the C++ faust generates from the same graph
//   (bench/nodeloom_meta/faust; n/a when the build found no faust), with
//   max_difference the largest difference of a fresh render of each from
//   the first second on. Filters, delay, followers and ramps are the same
//   algorithms and agree to rounding (the followers keep their envelope in
//   double here, in float there). Where they differ: the Faust tremolo has
//   no slower rate and no sight of the host's blocks, so it computes its
//   sine (directly, where ours interpolates a table), the block peaks (a
//   block ahead, told the block length) and the three gain curves every
//   sample, where ours computes the sine every eighth sample and the gains
//   once a block; the transient designer's gain ramp, retargeted every
//   sample in both, takes 1/n of the distance there, while ours keeps its
//   last step for a sample whose target equals the one before.

#include <functional>

#include "bench/NetworkBench.h"
#include "bench/nodeloom_meta/FaustPeers.h"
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

nodeloom::NodeBase* findMeta (nodeloom::DspNetwork& n)
{
    return n.findNodeById ("meta");
}

template <class Instance>
Instance& metaObject (nodeloom::DspNetwork& n)
{
    return dynamic_cast<nodeloom::OrvaDspNodeBase<Instance>&> (*findMeta (n)).getObject();
}

/** The peer's controls from the network's state after a render. */
using Configure = std::function<void (nodeloom::DspNetwork&, orva::bench::meta::faust::Peer&, int blockSize)>;

void runFaust (orva::bench::meta::faust::Peer& peer, juce::AudioSampleBuffer& b, int blockSize)
{
    float* channels[2];

    for (int i = 0; i < b.getNumSamples() / blockSize; ++i)
    {
        channels[0] = b.getWritePointer (0, i * blockSize);
        channels[1] = b.getWritePointer (1, i * blockSize);
        peer.process (channels, blockSize);
    }
}

/** The meta node beside the class faust generates from its graph: the
    largest difference of a fresh render of each (the network reset first,
    so that its ramps start settled), then both timed in turns. */
void benchFaust (const orva::bench::BenchFrame& frame, const std::string& id, const Values& values, const juce::AudioSampleBuffer& source,
                 int blockSize, const Configure& configure)
{
    const auto name = id + "_vs_faust_block" + std::to_string (blockSize);
    const int sampleRate = (int) rate;
    auto check = orva::bench::meta::faust::create (id, sampleRate);

    if (check == nullptr)
    {
        std::printf ("nodeloom_meta/%s ours_ns_per_sample=n/a peer_ns_per_sample=n/a max_difference=n/a ratio=n/a\n", name.c_str());
        std::fflush (stdout);
        return;
    }

    const auto tree = networkOf ({ node ("meta." + juce::String (id), "meta") });
    auto reference = makeNetwork (tree, blockSize, findMeta, values);
    reference->getRootNode()->reset();

    auto ours = source, theirs = source;
    runNetwork (*reference, ours, blockSize, [] (int) {});
    configure (*reference, *check, blockSize);
    runFaust (*check, theirs, blockSize);

    double difference = 0.0;

    for (int c = 0; c < 2; ++c)
        for (int i = (int) rate; i < source.getNumSamples(); ++i)
            difference = juce::jmax (difference, (double) std::abs (ours.getSample (c, i) - theirs.getSample (c, i)));

    auto network = makeNetwork (tree, blockSize, findMeta, values);
    auto peer = orva::bench::meta::faust::create (id, sampleRate);
    configure (*reference, *peer, blockSize);

    ours = source;
    theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                            [&] { runFaust (*peer, theirs, blockSize); });
    const double samples = (double) source.getNumSamples();
    frame.report (name, { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                          { "peer_ns_per_sample", 1.0e9 * t.theirs / samples },
                          { "max_difference", difference },
                          { "ratio", t.ours / t.theirs } });
}

/** The cutoffs and Qs a width_bandpass network computed, to the peer's controls. */
void setBand (orva::bench::meta::faust::Peer& peer, nodeloom::meta::width_bandpass_impl::Network& band)
{
    band.hp.takePosted (0);
    band.lp.takePosted (0);
    peer.set ("hp_frequency", (float) band.hp.getFilter (0).getTargetFrequency());
    peer.set ("hp_q", (float) band.hp.getFilter (0).getTargetQ());
    peer.set ("lp_frequency", (float) band.lp.getFilter (0).getTargetFrequency());
    peer.set ("lp_q", (float) band.lp.getFilter (0).getTargetQ());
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

    benchFaust (frame, "width_bandpass", values, source, blockSize, [] (nodeloom::DspNetwork& n, orva::bench::meta::faust::Peer& peer, int)
    {
        setBand (peer, metaObject<nodeloom::meta::width_bandpass_impl::instance> (n).getNetwork());
    });
}

void benchFilterDelay (const orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    const Values values { { "Feedback", 0.6 }, { "Time", 2.0 }, { "Frequency", 0.2 }, { "Width", 0.4 }, { "Input", 0.8 } };
    benchUnfrozen (frame, "filter_delay", nodeloom::meta::filter_delay_impl::instance::createSnippetTree(), values, source, blockSize);

    auto network = makeNetwork (networkOf ({ node ("meta.filter_delay", "meta") }), blockSize,
                                [] (nodeloom::DspNetwork& n) { return n.findNodeById ("meta"); }, values);

    auto& impl = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::meta::filter_delay_impl::instance>&> (*network->findNodeById ("meta")).getObject();
    auto& band = impl.getNetwork().width_bandpass.getNetwork();
    band.hp.takePosted (0);
    band.lp.takePosted (0);

    // Input gain, then per frame: the fed-back frame added, high-pass, low-pass, the delay line.
    using SVF = juce::dsp::StateVariableTPTFilter<float>;
    using Delay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    juce::dsp::ProcessorChain<juce::dsp::Gain<float>, SVF, SVF, Delay> chain;
    chain.prepare ({ rate, (juce::uint32) blockSize, 2 });
    const double inputDecibels = -100.0 + 100.0 * std::pow (0.8, 1.0 / 5.42227);
    chain.get<0>().setGainDecibels ((float) inputDecibels);
    chain.get<1>().setType (juce::dsp::StateVariableTPTFilterType::highpass);
    chain.get<1>().setCutoffFrequency ((float) band.hp.getFilter (0).getTargetFrequency());
    chain.get<1>().setResonance ((float) band.hp.getFilter (0).getTargetQ());
    chain.get<2>().setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    chain.get<2>().setCutoffFrequency ((float) band.lp.getFilter (0).getTargetFrequency());
    chain.get<2>().setResonance ((float) band.lp.getFilter (0).getTargetQ());
    chain.get<3>().setMaximumDelayInSamples (65536);
    chain.get<3>().setDelay ((float) (0.25 * rate));
    float fedBack[2] {};

    auto ours = source, theirs = source;
    const auto t = compare (repetitions, [&] { runNetwork (*network, ours, blockSize, [] (int) {}); },
                            [&] { runPeer (theirs, blockSize, [&] (int, juce::dsp::AudioBlock<float>& part)
                                  {
                                      juce::dsp::ProcessContextReplacing<float> context (part);
                                      chain.get<0>().process (context);

                                      for (size_t c = 0; c < 2; ++c)
                                      {
                                          auto* x = part.getChannelPointer (c);

                                          for (size_t i = 0; i < part.getNumSamples(); ++i)
                                          {
                                              float r = x[i] + 0.6f * fedBack[c];
                                              r = chain.get<1>().processSample ((int) c, r);
                                              r = chain.get<2>().processSample ((int) c, r);
                                              chain.get<3>().pushSample ((int) c, r);
                                              x[i] = fedBack[c] = chain.get<3>().popSample ((int) c);
                                          }
                                      }
                                  }); });
    report (frame, "filter_delay_vs_processor_chain", blockSize, t, (double) source.getNumSamples());

    benchFaust (frame, "filter_delay", values, source, blockSize, [inputDecibels] (nodeloom::DspNetwork& n, orva::bench::meta::faust::Peer& peer, int)
    {
        auto& meta = metaObject<nodeloom::meta::filter_delay_impl::instance> (n).getNetwork();
        setBand (peer, meta.width_bandpass.getNetwork());
        peer.set ("input_gain", (float) std::pow (10.0, inputDecibels * 0.05));
        peer.set ("feedback", 0.6f);
        peer.set ("delay", (float) meta.fix_delay.getLine (0).getDelayInSamples());
    });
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

    benchFaust (frame, "tremolo", values, source, blockSize, [] (nodeloom::DspNetwork& n, orva::bench::meta::faust::Peer& peer, int block)
    {
        // The oscillator's advance is in table samples (2048 a period) at an eighth of the rate.
        const auto& osc = metaObject<nodeloom::meta::tremolo_impl::instance> (n).getNetwork().oscillator.getState();
        peer.set ("frequency", (float) (osc.uptimeDelta * osc.multiplier * rate / 8.0 / 2048.0));
        peer.set ("stereo_amount", 0.5f);
        peer.set ("mono_amount", 0.5f);
        peer.set ("block", (float) block);
    });
}

} // namespace

namespace orva::bench::meta
{

void reportPrebuiltNetworks (const BenchFrame& frame)
{
    if (! faust::isAvailable())
        std::fprintf (stderr, "faust was not found when the build was configured: the faust rows say n/a\n");

    const auto source = noise ((int) rate * secondsOfAudio);

    for (int blockSize : { 64, 512 })
    {
        benchWidthBandpass (frame, source, blockSize);
        benchFilterDelay (frame, source, blockSize);
        benchTremolo (frame, source, blockSize);
        benchUnfrozen (frame, "transient_designer", nodeloom::meta::transient_designer_impl::instance::createSnippetTree(),
                       { { "Transients", 0.5 } }, source, blockSize);
        // The Faust class holds the network's values for these parameters as its defaults.
        benchFaust (frame, "transient_designer", { { "Transients", 0.5 } }, source, blockSize,
                    [] (nodeloom::DspNetwork&, orva::bench::meta::faust::Peer&, int) {});
    }
}

} // namespace orva::bench::meta
