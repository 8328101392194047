/*
 * Implements the fixed delay and the reverb, and registers them with the other effect nodes. The
 * delay's setters store a value and then push it into the existing lines under linesLock, while
 * prepare() rebuilds the lines from the stored values. The reverb's setters never touch its
 * engine: they store a value and raise serial, and takeSettings() copies all three settings over
 * at the next prepare, block or frame.
 */
#include "engine/node_graph/EffectNodes.h"

#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{

namespace core
{
void registerFixDelay (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<fix_delay>> ("fix_delay"));
}

void fix_delay::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData t ("DelayTime", rangeWithCentre (0.0, 1000.0, 0.1, 100.0), 100.0);
    t.callback = [this] (double v) { setDelayTime (v); };
    d.add (t);

    ParameterData f ("FadeTime", { 0.0, 1024.0, 1.0 }, 512.0);
    f.callback = [this] (double v) { setFadeTime (v); };
    d.add (f);
}

void fix_delay::prepare (PrepareSpecs specs)
{
    const int numChannels = juce::jlimit (0, maxChannels, specs.numChannels);
    std::vector<std::unique_ptr<Line>> replaced;

    if ((int) lines.size() != numChannels)
    {
        // The lines are allocated before the lock is taken, so a setter waits no longer than the
        // swap. The old ones end up in replaced, which is declared before both locks and so is
        // freed after they are released.
        for (int c = 0; c < numChannels; ++c)
            replaced.push_back (std::make_unique<Line>());

        const orva::SpinLock::ScopedLock sl (linesLock);
        std::swap (lines, replaced);
    }

    const double sr = specs.sampleRate > 0.0 ? specs.sampleRate : 44100.0;
    const orva::SpinLock::ScopedLock sl (linesLock);

    // New lines take the fade time the node shows, not their own default. The
    // delay at the new rate comes before the clear, which makes what the line
    // reads next silent: it starts delayed, without a crossfade from the input.
    for (auto& l : lines)
    {
        l->setFadeTimeSamples (fadeTimeSamples.load());
        l->prepareToPlay (sr);
        l->setDelayTimeSamples ((int) (sr * delayTimeSeconds.load()));
        l->clear();
    }
}

void fix_delay::setDelayTime (double milliseconds) noexcept
{
    if (std::isnan (milliseconds))
        return;

    const double seconds = milliseconds * 0.001;
    // Stored before locking so that a concurrent prepare() can't lose it: either prepare() locks
    // later and reads the new value, or it locked first and the loop below updates its lines.
    delayTimeSeconds.store (seconds);
    const orva::SpinLock::ScopedLock sl (linesLock);

    for (auto& l : lines)
        l->setDelayTimeSeconds (seconds);
}

void fix_delay::setFadeTime (double samples) noexcept
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (std::isnan (samples))
        return;

    // Fractions are cut off: 512.9 gives 512, and 2000 gives 1024.
    const int n = (int) juce::jlimit (0.0, 1024.0, samples);
    fadeTimeSamples.store (n);
    const orva::SpinLock::ScopedLock sl (linesLock);

    for (auto& l : lines)
        l->setFadeTimeSamples (n);
}

void fix_delay::process (SignalBlock& d) noexcept
{
    // Runs without linesLock, which relies on no prepare() swapping the list meanwhile. Channels
    // beyond the prepared lines stay as they are.
    const int n = juce::jmin (d.numChannels, (int) lines.size());

    for (int c = 0; c < n; ++c)
        lines[(size_t) c]->processBlock (d.data[c], d.numSamples);
}

void fix_delay::processSingle (float* frame, int numChannels) noexcept
{
    const int n = juce::jmin (numChannels, (int) lines.size());

    for (int c = 0; c < n; ++c)
        frame[c] = lines[(size_t) c]->getDelayedValue (frame[c]);
}

void fix_delay::reset() noexcept
{
    for (auto& l : lines)
        l->clear();
}
} // namespace core

namespace fx
{
namespace
{
// Registers one node id twice, as a form with numPolyVoices voices and as a form with a single
// voice, whose isPolyphonic() is false.
template <template <int> class Impl>
void registerPair (NodeFactory& f, const char* nodeId)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<Impl<numPolyVoices>>> (nodeId));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<Impl<1>>> (nodeId));
}
} // namespace

void registerFxNodes (NodeFactory& f)
{
    registerPair<sampleandhold_impl> (f, "sampleandhold");
    registerPair<bitcrush_impl> (f, "bitcrush");
    registerPair<haas_impl> (f, "haas");
    registerPair<phase_delay_impl> (f, "phase_delay");
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<reverb>> ("reverb"));
}

//==============================================================================
reverb::reverb()
{
    auto p = engine.getParameters();
    // This lasts because takeSettings() starts from the engine's current parameters and replaces
    // just size, damping and width.
    p.dryLevel = 0.0f;
    engine.setParameters (p);
}

void reverb::createParameters (juce::Array<ParameterData>& d)
{
    const auto add = [&] (const char* id, void (reverb::*setter) (double) noexcept)
    {
        ParameterData p (id, { 0.0, 1.0, 0.01 }, 0.5);
        p.callback = [this, setter] (double v) { (this->*setter) (v); };
        d.add (p);
    };

    add ("Size", &reverb::setSize);
    add ("Damping", &reverb::setDamping);
    add ("Width", &reverb::setWidth);
}

void reverb::setSetting (std::atomic<float>& setting, double v) noexcept
{
    if (std::isnan (v))
        return;

    setting.store (juce::jlimit (0.0f, 1.0f, (float) v));
    // Raised after the store, with release order, so a reader that sees the new serial also sees
    // the value behind it.
    serial.fetch_add (1, std::memory_order_release);
}

void reverb::takeSettings() noexcept
{
    const auto s = serial.load (std::memory_order_acquire);

    // serial starts at 1 and seen at 0, so the first call applies the initial settings even if no
    // setter has run.
    if (s == seen)
        return;

    // The serial read before the values is the one kept: a setter that comes in during the loads
    // below raises it again, and the next call takes the settings once more.
    seen = s;
    auto p = engine.getParameters();
    p.roomSize = size.load();
    p.damping = damping.load();
    p.width = width.load();
    engine.setParameters (p);
}

void reverb::prepare (PrepareSpecs specs)
{
    // No block runs during a prepare: the settings go in before the rate, which settles them.
    takeSettings();

    if (specs.sampleRate > 0.0)
        engine.setSampleRate (specs.sampleRate);
}

void reverb::process (SignalBlock& d) noexcept
{
    takeSettings();

    if (d.numChannels == 2)
        engine.processStereo (d.data[0], d.data[1], d.numSamples);
    else if (d.numChannels == 1)
        engine.processMono (d.data[0], d.numSamples);
}

void reverb::processSingle (float* frame, int numChannels) noexcept
{
    takeSettings();

    // The two values of a frame lie side by side, so each serves as a channel of one sample.
    if (numChannels == 2)
        engine.processStereo (frame, frame + 1, 1);
    else if (numChannels == 1)
        engine.processMono (frame, 1);
}

void reverb::reset() noexcept
{
    // Settings still waiting are not taken here; they go in at the next block, frame or prepare.
    engine.reset();
}
} // namespace fx

} // namespace nodeloom
