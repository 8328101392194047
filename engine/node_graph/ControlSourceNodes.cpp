/*
 * Turns notes, elapsed samples, the engine's tempo, a synthesiser's chains or a signal's peak into
 * modulation values. Parameter callbacks store a setting in an atomic or post it as a request; the
 * audio calls (handleOrvaEvent, process, processSingle) work out a value and keep it, per voice
 * where the node holds PolyData, and handleModulation then hands it on. The nodes that depend on
 * the network's holder look it up in initialise, and TableNode and seq_impl size their selection
 * parameter from it, so there initialise has to run before createParameters. The tables and slider
 * packs are read under try-locks, so a failed try leaves the previous value in place. The register
 * functions tie each node to its name in a NodeFactory.
 */
#include "engine/node_graph/ControlSourceNodes.h"

#include <cmath>

#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/data/SliderPackData.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace core
{

template <int NV>
void MidiSourceNode<NV>::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData m ("Mode", { 0.0, 3.0, 1.0 }, 0.0);
    // The order must match the enum Mode: setMode casts the parameter's value straight to int and
    // handleOrvaEvent switches on it.
    m.setParameterValueNames ({ "Gate", "Velocity", "NoteNumber", "Frequency" });
    m.callback = [this] (double v) { setMode (v); };
    d.add (m);

    callback.initialise (nullptr, nullptr);
}

// Each mode returns on the events it does not accept, before anything is stored. Velocity, note
// number and frequency therefore keep their value after the note-off; only the gate reacts to one.
template <int NV>
void MidiSourceNode<NV>::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    double raw = 0.0;

    switch (mode.load (std::memory_order_relaxed))
    {
        case gate:
            if (! e.isNoteOnOrOff())
                return;

            raw = e.isNoteOn() ? 1.0 : 0.0;
            break;

        case velocity:
            if (! e.isNoteOn())
                return;

            // Velocity 127 gives 1.0, velocity 64 about 0.504.
            raw = (double) e.getVelocity() / 127.0;
            break;

        case noteNumber:
            if (! e.isNoteOn())
                return;

            raw = (double) e.getNoteNumber() / 127.0;
            break;

        case frequency:
            if (! e.isNoteOn())
                return;

            // Maps 20 Hz to 0 and 20 kHz to 1: 440 Hz gives 420 / 19980, about 0.021. Nothing
            // limits it, so a note below 20 Hz gives a slightly negative value.
            raw = (e.getFrequency() - 20.0) / 19980.0;
            break;

        // A mode outside the four sends nothing.
        default:
            return;
    }

    values.get().setModValue (callback.call (raw));
}

template <int NV>
ExtraDisplay* MidiSourceNode<NV>::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::midiMeter, *this, u);
}

// The member templates are defined in this file and the header declares these two instantiations
// extern, so another voice count needs a line both here and there.
template class MidiSourceNode<1>;
template class MidiSourceNode<numPolyVoices>;

//==============================================================================
template <int NV>
TimerNode<NV>::TimerNode() : fillMode ("FillMode", true)
{
}

template <int NV>
void TimerNode<NV>::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData i ("Interval", { 0.0, 2000.0, 0.1 }, 500.0);
    i.callback = [this] (double v) { setInterval (v); };
    d.add (i);

    ParameterData a ("Active", { 0.0, 1.0, 1.0 }, 1.0);
    a.callback = [this] (double v) { setActive (v); };
    d.add (a);

    callback.initialise (nullptr, nullptr);
    fillMode.initialise (nullptr, nullptr);
}

template <int NV>
void TimerNode<NV>::initialise (NodeBase* n)
{
    // Kept so that prepare can ask the root network for its block size.
    ownerNode = n;
    callback.initialise (n, this);
    fillMode.initialise (n, this);
}

// Length in whole samples, rounded: 500 ms at 44100 Hz gives 22050. Less than half a sample
// becomes 0, which process and processSingle treat as one tick per block. A non-finite interval
// counts as 500 ms, since casting it would be undefined.
template <int NV>
int TimerNode<NV>::toSamples (double milliseconds) const noexcept
{
    const double s = (std::isfinite (milliseconds) ? juce::jlimit (0.0, 2000.0, milliseconds) : 500.0) * 0.001 * sampleRate.load();
    return (int) std::lround (s);
}

template <int NV>
void TimerNode<NV>::prepare (PrepareSpecs specs)
{
    voices.prepare (specs.voiceIndex);

    // The network's block, also inside a per-frame container (whose nodes see blocks of 1).
    auto* n = ownerNode.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    blockSize.store (network != nullptr && network->getPreparedBlockSize() > 0 ? network->getPreparedBlockSize() : specs.blockSize,
                     std::memory_order_relaxed);

    // The interval in samples follows the rate.
    if (specs.sampleRate > 0.0)
    {
        // The rate is stored before setInterval runs, because toSamples reads it from there.
        sampleRate.store (specs.sampleRate);
        setInterval (intervalMs.load());
    }

    // Outside a voice setInterval only posts the new length; taking it here means the voices start
    // with it instead of meeting it in their first block.
    for (auto& v : voices)
        take (v);
}

// Called while a voice renders, this changes that voice alone; otherwise the length is posted and
// each voice picks it up at its next take. The running countdown is left alone: with 10000 samples
// left, a change from 22050 to 100 samples ticks after those 10000 and then every 100.
template <int NV>
void TimerNode<NV>::setInterval (double milliseconds) noexcept
{
    intervalMs.store (milliseconds);
    const int samples = toSamples (milliseconds);

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        // Pending requests go in first, so that the value set for this voice ends up on top of
        // them.
        take (v);
        v.samplesBetween = samples;
        intervalRequest.markTaken (v.seenInterval);
    }
    else
    {
        intervalRequest.post (samples);
    }
}

template <int NV>
void TimerNode<NV>::setActive (double value) noexcept
{
    const bool a = value > 0.5;

    if (getRenderingVoice (voices) >= 0)
    {
        auto& v = voices.get();
        take (v);

        // Repeating the current state does not restart the countdown; a real change does, so the
        // first tick comes a full interval after switching on.
        if (v.active != a)
        {
            v.active = a;
            v.samplesLeft = v.samplesBetween;
        }

        activeRequest.markTaken (v.seenActive);
    }
    else
    {
        activeRequest.post (a);
    }
}

// Brings a voice up to date with what was posted outside it. The audio calls and reset do this
// before they read the voice's state, so that a posted change applies from the start of that call.
template <int NV>
void TimerNode<NV>::take (Voice& v) noexcept
{
    // The interval goes before the active state, because switching on copies samplesBetween into
    // the countdown: posted together, the new length already holds for the first tick.
    intervalRequest.takeInto (v.seenInterval, [&v] (int samples) { v.samplesBetween = samples; });
    activeRequest.takeInto (v.seenActive, [&v] (bool a)
    {
        // From outside a voice every voice of the 256 restarts its countdown.
        if (v.active != a || NV > 1)
        {
            v.active = a;
            v.samplesLeft = v.samplesBetween;
        }
    });
}

// Stores the function's result, raises the flag the display clears with takeTick, and starts the
// next countdown. With an interval of 0 samplesLeft ends at 0 too, which processSingle corrects
// afterwards.
template <int NV>
void TimerNode<NV>::tick (Voice& v) noexcept
{
    v.value.setModValue (callback.call (0.0));
    tickFlag.store (true, std::memory_order_relaxed);
    v.samplesLeft = v.samplesBetween;
}

template <int NV>
void TimerNode<NV>::process (SignalBlock& d) noexcept
{
    auto& v = voices.get();
    take (v);

    // An inactive timer leaves the signal as it came, even with FillMode on.
    if (! v.active)
        return;

    const bool fill = fillMode.getValue();
    const auto fillRange = [&] (int start, int num)
    {
        if (fill && num > 0)
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::fill (d.data[c] + start, (float) v.value.value, num);
    };

    // The loop below would tick on every sample with an interval of 0, so this case ticks once and
    // fills the whole block.
    if (v.samplesBetween <= 0)
    {
        tick (v);
        fillRange (0, d.numSamples);
        return;
    }

    // Sample by sample: the count goes down first, a tick at 0 sets the value from that sample on.
    int pos = 0;

    while (pos < d.numSamples)
    {
        // The tick falls on the last sample of the interval. With an interval of 4 and a block of
        // 10, samples 0 to 2 are quiet, ticks come at 3 and 7, and 2 samples stay in samplesLeft,
        // so the next block ticks at its sample 1. The lower limit covers a countdown already at
        // 0, as after an interval of 0 was raised: that ticks at once.
        const int untilTick = juce::jmax (0, v.samplesLeft - 1);
        const int quiet = juce::jmin (untilTick, d.numSamples - pos);
        fillRange (pos, quiet);
        v.samplesLeft -= quiet;
        pos += quiet;

        // The block ended before the tick; samplesLeft carries the rest into the next one.
        if (pos >= d.numSamples)
            break;

        tick (v);
        // Only the tick's own sample is written here; the next pass fills the quiet stretch after
        // it with the same value.
        fillRange (pos, 1);
        ++pos;
    }
}

template <int NV>
void TimerNode<NV>::processSingle (float* frame, int numChannels) noexcept
{
    auto& v = voices.get();
    take (v);

    if (! v.active)
        return;

    // Frame by frame, an interval under one sample ticks once a prepared block of frames.
    if (--v.samplesLeft <= 0)
    {
        tick (v);

        // tick has just set samplesLeft to 0, which would tick again on the next frame. Loading
        // the block size instead gives one tick in 512 frames for a block of 512.
        if (v.samplesBetween <= 0)
            v.samplesLeft = juce::jmax (1, blockSize.load (std::memory_order_relaxed));
    }

    if (fillMode.getValue())
        for (int c = 0; c < numChannels; ++c)
            frame[c] = (float) v.value.value;
}

// Restarts the countdown of the current voice, or of all voices when called outside one. The value
// sent last is kept.
template <int NV>
void TimerNode<NV>::reset() noexcept
{
    const auto resetOne = [this] (Voice& v)
    {
        take (v);
        v.samplesLeft = v.samplesBetween;
    };

    if (voices.getCurrentVoice() >= 0 || NV == 1)
        resetOne (voices.get());
    else
        for (auto& v : voices)
            resetOne (v);
}

template <int NV>
ExtraDisplay* TimerNode<NV>::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::timerLight, *this, u);
}

template class TimerNode<1>;
template class TimerNode<numPolyVoices>;

//==============================================================================
tempo_sync::tempo_sync() : useFreqDomain ("UseFreqDomain", false)
{
}

// The controller holds a pointer to this listener, so it has to be removed before the object goes.
// mainController is set only where the listener was added.
tempo_sync::~tempo_sync()
{
    if (mainController != nullptr)
        mainController->removeTempoListener (this);
}

void tempo_sync::createParameters (juce::Array<ParameterData>& d)
{
    juce::StringArray names;

    // Names are taken in table order, so the parameter's value is directly the table's index.
    for (int i = 0; i < orva::TempoSyncTable::numValues; ++i)
        names.add (orva::TempoSyncTable::getName (i));

    ParameterData t ("Tempo", { 0.0, (double) (orva::TempoSyncTable::numValues - 1), 1.0 }, 0.0);
    t.setParameterValueNames (names);
    t.callback = [this] (double v) { setTempo (v); };
    d.add (t);

    ParameterData m ("Multiplier", { 1.0, 16.0, 1.0 }, 1.0);
    m.callback = [this] (double v) { setMultiplier (v); };
    d.add (m);

    useFreqDomain.initialise (nullptr, nullptr);
}

void tempo_sync::initialise (NodeBase* n)
{
    // Its targets get the milliseconds themselves.
    if (auto* source = dynamic_cast<ModulationSourceNode*> (n))
        source->setScaleModulationValue (false);

    useFreqDomain.initialise (n, this);

    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    // The second test keeps a repeated initialise from adding the listener twice.
    if (mc != nullptr && mainController == nullptr)
    {
        mainController = mc;
        mainController->addTempoListener (this);
    }
}

// Like setTempo and setMultiplier, this stores its own input first and then lets refresh recompute
// the length from all three.
void tempo_sync::tempoChanged (double newTempo)
{
    bpm.store (newTempo, std::memory_order_relaxed);
    refresh();
}

// Has no upper limit of its own; the table lookup in refresh deals with an index past its end.
void tempo_sync::setTempo (double index) noexcept
{
    tempoIndex.store (std::isfinite (index) ? juce::jmax (0, (int) index) : orva::TempoSyncTable::defaultIndex, std::memory_order_relaxed);
    refresh();
}

void tempo_sync::setMultiplier (double value) noexcept
{
    multiplier.store (juce::jlimit (1.0, 32.0, std::isfinite (value) ? value : 1.0), std::memory_order_relaxed);
    refresh();
}

void tempo_sync::refresh() noexcept
{
    // The table's single precision; 0 bpm (or none) counts as 120, an index past the table as a quarter.
    const auto ms = (double) orva::TempoSyncTable::getMilliseconds (bpm.load (std::memory_order_relaxed), tempoIndex.load (std::memory_order_relaxed));
    // Only the finished product is published, in a single atomic, so readers need no ordering with
    // the three inputs. 500 ms with a multiplier of 2 gives 1000.
    currentTempoMilliseconds.store (ms * multiplier.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

bool tempo_sync::handleModulation (double& value) noexcept
{
    const double ms = currentTempoMilliseconds.load (std::memory_order_relaxed);

    // Exact comparison is right here: both sides are copies of the same stored number, not
    // separate calculations. lastTempoMs starts at 0, so the first length above 0 is sent.
    if (ms == lastTempoMs)
        return false;

    lastTempoMs = ms;
    // 500 ms becomes 2 Hz. A length of 0 is passed on as it is instead of being divided by.
    value = useFreqDomain.getValue() && ms > 0.0 ? 1.0 / (ms * 0.001) : ms;
    return true;
}

ExtraDisplay* tempo_sync::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::tempoTime, *this, u);
}

//==============================================================================
void orva_mod::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData i ("Index", { 0.0, 2.0, 1.0 }, 0.0);
    i.setParameterValueNames ({ "Pitch", "Extra 1", "Extra 2" });
    i.callback = [this] (double v) { setIndex (v); };
    d.add (i);
}

void orva_mod::initialise (NodeBase* n)
{
    modSource = dynamic_cast<ModulationSourceNode*> (n);
    findSynth();
    // Applies the index again now that modSource is known, since setIndex can only set the scaling
    // on a node it has. chainIndex is one above the parameter, hence the subtraction; its start
    // value of -1 leads to index 0, "Pitch".
    setIndex (chainIndex.load() >= 1 ? chainIndex.load() - 1 : 0.0);
}

void orva_mod::findSynth()
{
    // A network gets its holder after its nodes are made: asked again at each prepare.
    auto* n = modSource.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* holder = network != nullptr ? network->getHolder() : nullptr;
    // A holder that provides no modulation counts as none, and process then does nothing.
    synth = holder != nullptr && holder->providesModulationForNodes() ? holder : nullptr;
}

// Rounds to the nearest index, so 1.6 selects "Extra 2". A non-finite or out-of-range value leaves
// the selection unchanged.
void orva_mod::setIndex (double value) noexcept
{
    const auto i = std::isfinite (value) ? (int) std::nearbyint (value) : -1;

    if (i < 0 || i > 2)
        return;

    // Stored one higher than the parameter: "Pitch" is 1, "Extra 2" is 3. readAt passes this
    // number to the synthesiser unchanged.
    chainIndex.store (i + 1, std::memory_order_relaxed);

    // The pitch factor reaches the targets as it is, the extra chains' 0 .. 1 scaled into their ranges.
    if (auto* m = modSource.get())
        m->setScaleModulationValue (i != 0);
}

DspNetwork::Holder* orva_mod::getSynth() const noexcept
{
    return synth.get();
}

void orva_mod::prepare (PrepareSpecs specs)
{
    voices.prepare (specs.voiceIndex);
    // Must come before the rates below are read, as they are asked of the synthesiser found here.
    findSynth();

    for (auto& v : voices)
        v.uptime = 0.0;

    if (auto* s = getSynth(); s != nullptr && specs.sampleRate > 0.0)
    {
        wrapLength = (double) s->getModulationBlockSize();
        // Converts the node's samples into the synthesiser's modulation samples: a node running at
        // 88200 Hz against a modulation rate of 44100 Hz advances 0.5 per sample.
        uptimeDelta = s->getModulationSampleRate() / specs.sampleRate;
    }
}

double orva_mod::readAt (double uptime) const noexcept
{
    auto* s = getSynth();
    const int blockSize = s != nullptr ? s->getModulationBlockSize() : 0;
    // Rounding can land one past the end: in a block of 64, 63.7 becomes 64 and is limited to 63.
    // Without a synthesiser the position is 0 and the result 0.0.
    const int position = juce::jlimit (0, juce::jmax (0, blockSize - 1), (int) std::nearbyint (uptime));
    return s != nullptr ? s->getModulationValueForNode (chainIndex.load (std::memory_order_relaxed), position) : 0.0;
}

// Places the voice where its note starts within the synthesiser's block: a timestamp of 128 with a
// step of 0.5 gives position 64.
void orva_mod::handleOrvaEvent (orva::OrvaEvent& e) noexcept
{
    if (e.isNoteOn())
        voices.get().uptime = (double) e.getTimeStamp() * uptimeDelta;
}

void orva_mod::process (SignalBlock& d) noexcept
{
    if (getSynth() == nullptr || ! voices.isSingleVoiceWrite())
        return;

    auto& v = voices.get();
    // Read before uptime advances, so the value belongs to the first sample of this block.
    const double value = readAt (v.uptime);

    if (value != v.value.value)
        v.value.setModValue (value);

    v.uptime = v.uptime + (double) d.numSamples * uptimeDelta;

    // Keeps the position inside the synthesiser's block: with a length of 512, 448 plus 64 wraps
    // to 0. wrapLength is 0 until prepare has found a synthesiser, and fmod by 0 would give NaN.
    if (wrapLength > 0.0)
        v.uptime = std::fmod (v.uptime, wrapLength);
}

void orva_mod::reset() noexcept
{
    if (voices.isSingleVoiceWrite())
    {
        if (auto* s = getSynth())
        {
            // A starting voice has a value before its first process this way. An offset equal to
            // the block size is brought back to the last position by readAt.
            const auto offset = juce::jmin (s->getStartingVoiceOffset(), s->getModulationBlockSize());
            voices.get().value.setModValue (readAt ((double) offset));
        }

        return;
    }

    // Outside a single voice there is no position to read, so every voice is set to 1.0.
    for (auto& v : voices)
        v.value.setModValue (1.0);
}

bool orva_mod::handleModulation (double& value) noexcept
{
    return voices.isSingleVoiceWrite() && voices.get().value.getChangedValue (value);
}

ExtraDisplay* orva_mod::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::modulationSource, *this, u);
}

// There is a single form, with numPolyVoices voices, so unlike the sequencer or the timer it has
// no second registration.
void registerModulationReader (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<orva_mod>> ("orva_mod"));
}

//==============================================================================
void TableNode::createParameters (juce::Array<ParameterData>& d)
{
    // Without a table processor as holder the node gets no "TableIndex" parameter at all.
    if (tableProcessor == nullptr)
        return;

    ParameterData i ("TableIndex", { 0.0, (double) juce::jmax (1, tableProcessor->getNumTables()), 1.0 }, 0.0);
    i.callback = [this] (double v) { setTableIndex (v); };
    d.add (i);
}

void TableNode::initialise (NodeBase* n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    tableProcessor = dynamic_cast<orva::LookupTableProcessor*> (network != nullptr ? network->getHolder() : nullptr);
    undoManager = n != nullptr ? n->getUndoManager() : nullptr;
}

// An index that fits no table, or a table of another type, stores null, and the signal then
// passes. The release pairs with the acquire loads on the audio side.
void TableNode::setTableIndex (double value) noexcept
{
    const int i = std::isfinite (value) ? (int) value : -1;
    orva::SampleLookupTable* t = nullptr;

    if (tableProcessor != nullptr && juce::isPositiveAndBelow (i, tableProcessor->getNumTables()))
        t = dynamic_cast<orva::SampleLookupTable*> (tableProcessor->getTable (i));

    table.store (t, std::memory_order_release);
}

// Shared by process and processSingle. When it returns early, currentValue stays, so the caller
// writes the last result again.
void TableNode::lookUp (float peak) noexcept
{
    auto* t = table.load (std::memory_order_acquire);

    if (t == nullptr)
        return;

    // Never waits: while the table is written, the value stays as it was.
    const orva::SpinReadWriteLock::ScopedTryReadLock sl (t->getLock());

    if (! sl.isHeld())
        return;

    const auto* data = t->getReadPointer();
    constexpr int size = orva::SampleLookupTable::tableSize;
    const double index = (double) juce::jlimit (0.0f, 1.0f, peak) * (double) size * t->getSampleIndexFactor();
    float out;

    // Written as a negation so that a NaN index also takes the first entry instead of reaching the
    // cast to int below.
    if (! (index > 0.0))
        out = data[0];
    else if (index >= (double) (size - 1))
        out = data[size - 1];
    else
    {
        // Linear interpolation: index 10.25 gives 0.75 of entry 10 plus 0.25 of entry 11. The
        // branch above keeps k + 1 within the table.
        const auto k = (int) index;
        const auto alpha = (float) (index - (double) k);
        out = data[k] * (1.0f - alpha) + data[k + 1] * alpha;
    }

    changed = (double) out != currentValue;

    if (changed)
        currentValue = (double) out;
}

void TableNode::process (SignalBlock& d) noexcept
{
    if (table.load (std::memory_order_acquire) == nullptr)
        return;

    float peak = 0.0f;

    // The peak is the largest magnitude across the channels: a block between -0.8 and 0.5 gives
    // 0.8. It is measured in full before the fill below overwrites the input.
    for (int c = 0; c < d.numChannels; ++c)
        peak = juce::jmax (peak, juce::FloatVectorOperations::findMaximum (d.data[c], d.numSamples),
                           -juce::FloatVectorOperations::findMinimum (d.data[c], d.numSamples));

    lookUp (peak);

    for (int c = 0; c < d.numChannels; ++c)
        juce::FloatVectorOperations::fill (d.data[c], (float) currentValue, d.numSamples);
}

void TableNode::processSingle (float* frame, int numChannels) noexcept
{
    if (table.load (std::memory_order_acquire) == nullptr)
        return;

    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = juce::jmax (peak, std::abs (frame[c]));

    lookUp (peak);

    for (int c = 0; c < numChannels; ++c)
        frame[c] = (float) currentValue;
}

void TableNode::reset() noexcept
{
    currentValue = 0.0;
    // Marked as changed so that a handleModulation right after the reset sends the 0.
    changed = true;
}

bool TableNode::handleModulation (double& value) noexcept
{
    if (! changed)
        return false;

    // Cleared on reading, so a result goes out once and not at every poll.
    changed = false;
    value = currentValue;
    return true;
}

ExtraDisplay* TableNode::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::tableEditor, *this, u);
}

void registerTable (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<TableNode>> ("table"));
}

//==============================================================================
template <int NV>
void seq_impl<NV>::createParameters (juce::Array<ParameterData>& d)
{
    // Unlike the table node, this one has its parameter even without a processor; the range then
    // ends at 1, as the lower limit of jmax keeps it from being empty.
    const int numPacks = processor != nullptr ? processor->getNumSliderPacks() : 0;
    ParameterData p ("SliderPack", { 0.0, (double) juce::jmax (1, numPacks), 1.0 }, 0.0);
    p.callback = [this] (double v) { setSliderPack (v); };
    d.add (p);
}

template <int NV>
void seq_impl<NV>::initialise (NodeBase* n)
{
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    processor = dynamic_cast<orva::SliderPackProcessor*> (network != nullptr ? network->getHolder() : nullptr);
}

template <int NV>
void seq_impl<NV>::setSliderPack (double value) noexcept
{
    const int i = std::isfinite (value) ? (int) value : -1;
    orva::SliderPackData* p = nullptr;

    if (processor != nullptr && juce::isPositiveAndBelow (i, processor->getNumSliderPacks()))
        p = processor->getSliderPackData (i);

    pack.store (p, std::memory_order_release);
}

// Returns true when the voice's step matches the peak, whether or not it moved, and false when the
// pack could not be read. A slider's value is read only when the step changes, so an edit to the
// current slider is heard after the step has moved or a reset.
template <int NV>
bool seq_impl<NV>::step (Voice& v, float peak, bool showStep) noexcept
{
    auto* p = pack.load (std::memory_order_acquire);
    int numSliders = 0;

    // Never waits: while the pack is written, the step and its value stay.
    if (p == nullptr || ! p->tryGetNumSliders (numSliders))
        return false;

    // With 8 sliders a peak of 0.5 selects slider 4. The limit just below 1 makes a full-scale
    // peak select slider 7 and not an eighth that does not exist.
    const int index = (int) ((double) numSliders * (double) juce::jlimit (0.0f, 0.999999f, peak));

    if (index != v.lastStep)
    {
        float value = 0.0f;

        if (! p->tryGetValue (index, value))
            return false;

        // Set only after the value was read: if that failed, lastStep still differs from the index
        // and the next call tries again.
        v.lastStep = index;
        v.value.setModValue ((double) value);

        // The pack's editors highlight the step on their next tick.
        if (showStep && index != p->getDisplayedIndex())
            p->setDisplayedIndex (index);
    }

    return true;
}

template <int NV>
void seq_impl<NV>::process (SignalBlock& d) noexcept
{
    if (pack.load (std::memory_order_acquire) == nullptr)
        return;

    auto& v = voices.get();
    float peak = 0.0f;

    for (int c = 0; c < d.numChannels; ++c)
        peak = juce::jmax (peak, juce::FloatVectorOperations::findMaximum (d.data[c], d.numSamples),
                           -juce::FloatVectorOperations::findMinimum (d.data[c], d.numSamples));

    // A failed read passes the signal only while the voice has no step yet; afterwards the block
    // is filled with the value held from the last step.
    if (! step (v, peak, true) && v.lastStep < 0)
        return;

    for (int c = 0; c < d.numChannels; ++c)
        juce::FloatVectorOperations::fill (d.data[c], (float) v.value.value, d.numSamples);
}

template <int NV>
void seq_impl<NV>::processSingle (float* frame, int numChannels) noexcept
{
    if (pack.load (std::memory_order_acquire) == nullptr)
        return;

    auto& v = voices.get();
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = juce::jmax (peak, std::abs (frame[c]));

    // The display is not updated from here, which spares the pack an index change per frame.
    if (! step (v, peak, false) && v.lastStep < 0)
        return;

    for (int c = 0; c < numChannels; ++c)
        frame[c] = (float) v.value.value;
}

template <int NV>
void seq_impl<NV>::reset() noexcept
{
    const auto resetOne = [] (Voice& v)
    {
        // Matches no slider, so the next step reads its value again even if the peak selects the
        // same one as before.
        v.lastStep = -1;
        v.value.setModValue (0.0);
    };

    if (voices.getCurrentVoice() >= 0 || NV == 1)
        resetOne (voices.get());
    else
        for (auto& v : voices)
            resetOne (v);
}

template <int NV>
ExtraDisplay* seq_impl<NV>::createExtraComponent (orva::PooledUIUpdater* u)
{
    return NodeDisplays::create (NodeDisplays::Kind::sliderPackEditor, *this, u);
}

template class seq_impl<1>;
template class seq_impl<numPolyVoices>;

// Both forms share one name: the one with numPolyVoices voices goes in as the polyphonic node, the
// single-voice one as the plain node. The timer and the MIDI source below are registered the same
// way.
void registerSequencer (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<seq_impl<numPolyVoices>>> ("seq"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<seq_impl<1>>> ("seq"));
}

void registerTempoSync (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<tempo_sync>> ("tempo_sync"));
}

void registerTimer (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<TimerNode<numPolyVoices>>> ("timer"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<TimerNode<1>>> ("timer"));
}

void registerMidiSource (NodeFactory& f)
{
    f.registerPolyNode (NodeFactory::makeItem<OrvaDspNodeBase<MidiSourceNode<numPolyVoices>>> ("midi"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<MidiSourceNode<1>>> ("midi"));
}

} // namespace core
} // namespace nodeloom
