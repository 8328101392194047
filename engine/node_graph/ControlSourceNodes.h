#pragma once

// The control sources of the core factory that send values to modulation
// targets: the MIDI source (notes to gate, velocity, note number or
// frequency) and the timer (a value at a fixed interval), each passing its
// value through the script function its "Callback" names, the tempo sync
// (the length of a note value at the engine's tempo) and the modulation
// reader (a script synthesiser's own chains, per voice); the table node (a
// control signal shaped by a table of the script processor) and the
// sequencer (the slider of a slider pack the signal's peak selects).

#include <atomic>
#include <cstdint>

#include "engine/core/data/Table.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/node_graph/DspNetwork.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"
#include "engine/node_graph/ScriptFunctionManager.h"

namespace orva
{
class LookupTableProcessor;
class SliderPackData;
class SliderPackProcessor;
}

namespace nodeloom
{

class NodeFactory;
class ModulationSourceNode;

namespace core
{

//==============================================================================
/** Sends a value for each note event it accepts, by "Mode": "Gate" (1 at a
    note-on, 0 at a note-off), "Velocity" (velocity / 127), "NoteNumber"
    (note / 127) or "Frequency" ((Hz - 20) / 19980, not limited), each
    through "Callback". The signal passes. */
template <int NV>
class MidiSourceNode : public OrvaDspBase
{
public:
    enum Mode { gate, velocity, noteNumber, frequency, numModes };

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override { callback.initialise (n, this); }
    void prepare (PrepareSpecs specs) override { values.prepare (specs.voiceIndex); }
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;

    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 40; }
    bool isPolyphonic() const override { return NV > 1; }

    void process (SignalBlock&) noexcept {}
    void processSingle (float*, int) noexcept {}
    void reset() noexcept {}

    bool handleModulation (double& value) noexcept { return values.get().getChangedValue (value); }

    void setMode (double value) noexcept { mode.store ((int) value, std::memory_order_relaxed); }

    /** The value of the voice in use (the first one outside a voice): the display's meter. */
    double getCurrentValue() const noexcept { return values.get().value; }

    ScriptFunctionManager& getCallback() noexcept { return callback; }

private:
    std::atomic<int> mode { gate };
    ScriptFunctionManager callback;
    PolyData<ModValue, NV> values;
};

//==============================================================================
/** A timer: while "Active", a tick every "Interval" ms (counted in samples
    across blocks; the first one a full interval after it was switched on)
    sends "Callback" applied to 0 (0 without a function). With "FillMode"
    every channel holds the value sent last, changing at the tick's sample.
    An interval under one sample ticks once a block, at its first sample (in
    frames: once every block of the network's size). */
template <int NV>
class TimerNode : public OrvaDspBase
{
public:
    struct Voice
    {
        bool active = false;
        int samplesBetween = 22050, samplesLeft = 22050;
        ModValue value;
        std::uint32_t seenInterval = 0, seenActive = 0;
    };

    TimerNode();

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;

    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 40; }
    bool isPolyphonic() const override { return NV > 1; }

    void setInterval (double milliseconds) noexcept;
    void setActive (double value) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    bool handleModulation (double& value) noexcept { return voices.get().value.getChangedValue (value); }

    /** True once after each tick (the display's light); clears it. Message thread. */
    bool takeTick() noexcept { return tickFlag.exchange (false, std::memory_order_relaxed); }

    ScriptFunctionManager& getCallback() noexcept { return callback; }

    /** The voice in use (tests). */
    const Voice& getState() const noexcept { return voices.get(); }

private:
    void take (Voice& v) noexcept;
    void tick (Voice& v) noexcept;
    int toSamples (double milliseconds) const noexcept;

    std::atomic<bool> tickFlag { false };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> intervalMs { 500.0 };
    std::atomic<int> blockSize { 512 };
    juce::WeakReference<NodeBase> ownerNode;
    PolyData<Voice, NV> voices;
    VoiceRequest<int> intervalRequest { 22050 };
    VoiceRequest<bool> activeRequest { false };
    ScriptFunctionManager callback;
    NodePropertyT<bool> fillMode;
};

//==============================================================================
/** Sends the length in ms of the note value "Tempo" at the engine's tempo
    (0 bpm counts as 120) times "Multiplier" (1 .. 32), unscaled, whenever
    it changed; with "UseFreqDomain" the frequency of that length in Hz.
    The signal passes. */
class tempo_sync : public OrvaDspBase,
                   public orva::TempoListener
{
public:
    tempo_sync();
    ~tempo_sync() override;

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;
    int getExtraHeight() const override { return 24; }

    /** Any thread (the host's tempo comes on the audio thread). */
    void tempoChanged (double newTempo) override;

    void setTempo (double index) noexcept;
    void setMultiplier (double value) noexcept;

    void process (SignalBlock&) noexcept {}
    void processSingle (float*, int) noexcept {}
    void reset() noexcept {}

    bool handleModulation (double& value) noexcept;

    /** The length in ms (the display's text). Any thread. */
    double getCurrentTempoMilliseconds() const noexcept { return currentTempoMilliseconds.load (std::memory_order_relaxed); }

private:
    void refresh() noexcept;

    std::atomic<double> currentTempoMilliseconds { 500.0 };
    double lastTempoMs = 0.0;
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> multiplier { 1.0 };
    std::atomic<int> tempoIndex { 8 };
    orva::MainController* mainController = nullptr;
    NodePropertyT<bool> useFreqDomain;
};

//==============================================================================
/** Reads the chain "Index" selects ("Pitch" unscaled, "Extra 1" and
    "Extra 2" scaled into the targets' ranges) of the script synthesiser
    that holds the network, once a block per voice at the voice's position
    in the synthesiser's block (from its note-on's timestamp on), and sends
    it when it changed. Inside a voice only; elsewhere it reads nothing.
    The signal passes. */
class orva_mod : public OrvaDspBase
{
public:
    struct Voice
    {
        ModValue value;
        double uptime = 0.0;
    };

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;
    int getExtraHeight() const override { return 30; }
    bool isPolyphonic() const override { return true; }

    void setIndex (double value) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float*, int) noexcept {}
    void reset() noexcept;

    bool handleModulation (double& value) noexcept;

    /** The voice's position in the synthesiser's block (tests). */
    double getUptime() const noexcept { return voices.get().uptime; }

private:
    /** The holder when it provides its chains' modulation. */
    DspNetwork::Holder* getSynth() const noexcept;
    void findSynth();
    double readAt (double uptime) const noexcept;

    juce::WeakReference<ModulationSourceNode> modSource;
    std::atomic<int> chainIndex { -1 };
    PolyData<Voice, numPolyVoices> voices;
    double uptimeDelta = 0.0, wrapLength = 0.0;
    juce::WeakReference<DspNetwork::Holder> synth;
};

//==============================================================================
/** Looks the block's (or frame's) peak, limited to 0 .. 1, up in the table
    "TableIndex" selects of the script processor that holds the network, and
    fills every channel with the result, which it sends when it changed.
    Without such a table the signal passes. The audio thread only tries the
    table's lock: while the interface writes it, the last value stays. */
class TableNode : public OrvaDspBase
{
public:
    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;
    int getExtraWidth() const override { return 512; }
    int getExtraHeight() const override { return 100; }

    void setTableIndex (double value) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    bool handleModulation (double& value) noexcept;

    /** The table in use (the display's); null for none. */
    orva::SampleLookupTable* getTable() const noexcept { return table.load (std::memory_order_acquire); }

    /** The undo manager of the network (the display's editor). */
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

private:
    void lookUp (float peak) noexcept;

    // The tables live as long as their processor, which holds the network.
    orva::LookupTableProcessor* tableProcessor = nullptr;
    std::atomic<orva::SampleLookupTable*> table { nullptr };
    juce::UndoManager* undoManager = nullptr;
    double currentValue = 0.0;
    bool changed = true;
};

//==============================================================================
/** Selects with the block's (or frame's) peak, limited to 0 .. 0.999999,
    one of the sliders of the slider pack "SliderPack" selects (of the
    script processor that holds the network), fills every channel with that
    slider's value and sends it when the step changed. Without a pack the
    signal passes. The audio thread only tries the pack's lock: while the
    interface writes the pack, the last step and value stay. */
template <int NV>
class seq_impl : public OrvaDspBase
{
public:
    struct Voice
    {
        int lastStep = -1;
        ModValue value;
    };

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override { voices.prepare (specs.voiceIndex); }
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;
    int getExtraWidth() const override { return 512; }
    int getExtraHeight() const override { return 100; }
    bool isPolyphonic() const override { return NV > 1; }

    void setSliderPack (double value) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    bool handleModulation (double& value) noexcept { return voices.get().value.getChangedValue (value); }

    /** The pack in use (the display's); null for none. */
    orva::SliderPackData* getSliderPack() const noexcept { return pack.load (std::memory_order_acquire); }

    /** The step of the voice in use (tests). */
    int getLastStep() const noexcept { return voices.get().lastStep; }

private:
    /** The voice's step for the peak; false while the pack is written. */
    bool step (Voice& v, float peak, bool showStep) noexcept;

    // The packs live as long as their processor, which holds the network.
    orva::SliderPackProcessor* processor = nullptr;
    std::atomic<orva::SliderPackData*> pack { nullptr };
    PolyData<Voice, NV> voices;
};

void registerSequencer (NodeFactory& f);
void registerTempoSync (NodeFactory& f);
void registerTable (NodeFactory& f);
void registerModulationReader (NodeFactory& f);
void registerTimer (NodeFactory& f);
void registerMidiSource (NodeFactory& f);

extern template class seq_impl<1>;
extern template class seq_impl<numPolyVoices>;
extern template class MidiSourceNode<1>;
extern template class MidiSourceNode<numPolyVoices>;
extern template class TimerNode<1>;
extern template class TimerNode<numPolyVoices>;

} // namespace core
} // namespace nodeloom
