#pragma once

// The tone generators of the core factory: the oscillator (sine, saw,
// triangle, square, noise) and the fm node (a sine whose phase follows the
// signal), both reading one sine table shared by the process.
//
// The phase runs in table samples (2048 a period) and is kept within one
// period: it never grows, so its precision stays the same however long a
// note plays. Parameters set on the thread that renders a voice reach that
// voice at once; set anywhere else they are posted (VoiceRequest) and taken
// into each voice's state the next time it renders.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace core
{

/** One period of a sine in 2048 floats (entry i = sin (i * pi / 1024)) and
    one more, the first again, so that an interpolation never wraps its
    index. Shared by the process through a juce::SharedResourcePointer: the
    first user makes it, the last frees it. */
struct SineLookupTable
{
    static constexpr int tableSize = 2048;

    SineLookupTable() noexcept;

    float data[tableSize + 1];
};

/** The phase state of a generator voice: the position in table samples
    (within one period), the advance per sample and the pitch factor. */
struct OscData
{
    double uptime = 0.0, uptimeDelta = 0.0, multiplier = 1.0;

    /** The advance per sample times the factor, brought within one period. */
    double getWrappedStep() const noexcept;
};

/** A phase brought into 0 ... 2048 (0 for one that is not finite). */
double wrapPhase (double tableSamples) noexcept;

/** The linear interpolation of the table at a phase within 0 ... 2048. */
inline float interpolateSine (const float* table, double phase) noexcept
{
    const auto i = (int) phase;
    const auto t = (float) (phase - (double) i);
    const auto k = i & (SineLookupTable::tableSize - 1);
    return (1.0f - t) * table[k] + t * table[k + 1];
}

//==============================================================================
/** Adds a sine, saw, triangle, square or noise ("Mode") to the first
    channel at "Frequency" times "Freq Ratio"; with "UseMidi" a note-on sets
    the frequency to the note's. The waveforms start a period at phase 0: the
    sine at 0, the others at -1. Noise leaves the phase where it is. */
template <int NV>
class oscillator_impl : public OrvaDspBase
{
public:
    enum Mode { sine, saw, triangle, square, noise, numModes };

    struct Voice
    {
        OscData osc;
        std::uint32_t seenDelta = 0, seenMultiplier = 0;
    };

    oscillator_impl();

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override;

    int getExtraHeight() const override { return 50; }
    bool isPolyphonic() const override { return NV > 1; }

    void setMode (double value) noexcept { mode.store ((int) value, std::memory_order_relaxed); }
    void setFrequency (double hertz) noexcept;
    void setPitchMultiplier (double ratio) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    /** Read by the display on the message thread. */
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    const juce::StringArray& getModeNames() const noexcept { return modeNames; }

    /** The state of the voice in use (tests). */
    const OscData& getState() const noexcept { return voices.get().osc; }

private:
    void take (Voice& v) noexcept;

    /** One value of the mode at the voice's phase; the phase advances by step (noise: not). */
    float tick (int m, OscData& o, double step) noexcept;

    const juce::StringArray modeNames { "Sine", "Saw", "Triangle", "Square", "Noise" };
    std::atomic<double> sampleRate { 44100.0 };
    PolyData<Voice, NV> voices;
    VoiceRequest<double> deltaRequest { 0.0 }, multiplierRequest { 1.0 };
    juce::Random random;
    juce::SharedResourcePointer<SineLookupTable> sineTable;
    NodePropertyT<bool> useMidi;
    std::atomic<int> mode { sine };
    std::atomic<double> frequency { 220.0 };
};

//==============================================================================
/** A sine in the first channel whose phase moves with the first channel's
    input: each input sample times "Modulator" x 102.4 table samples (0.05 of
    a period) is added to the phase after the sample it comes with. The other
    channels pass. One phase per voice (256); a note-on sets the frequency
    to its note's. */
class fm : public OrvaDspBase
{
public:
    struct Voice
    {
        OscData osc;
        double modGain = 0.0;
        std::uint32_t seenDelta = 0, seenMultiplier = 0, seenGain = 0;
    };

    fm();

    void createParameters (juce::Array<ParameterData>& d) override;
    void prepare (PrepareSpecs specs) override;
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override;
    bool isPolyphonic() const override { return true; }

    void setFrequency (double hertz) noexcept;
    void setModulatorGain (double value) noexcept;
    void setFreqMultiplier (double value) noexcept;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    const OscData& getState() const noexcept { return voices.get().osc; }

private:
    void take (Voice& v) noexcept;

    /** The value at the voice's phase; the phase advances by its step and the modulator. */
    static float tick (const float* table, Voice& v, double step, float modulator) noexcept
    {
        const float out = interpolateSine (table, v.osc.uptime);
        double u = v.osc.uptime + step + (double) modulator * v.modGain;

        if (! (u >= 0.0 && u < (double) SineLookupTable::tableSize))
            u = wrapPhase (u);

        v.osc.uptime = u;
        return out;
    }

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> frequency { 20.0 };
    PolyData<Voice, numPolyVoices> voices;
    VoiceRequest<double> deltaRequest { 0.0 }, multiplierRequest { 1.0 }, gainRequest { 0.0 };
    juce::SharedResourcePointer<SineLookupTable> sineTable;
};

/** The oscillator and the fm node's items of the core factory. */
void registerOscillator (NodeFactory& f);
void registerFm (NodeFactory& f);

extern template class oscillator_impl<1>;
extern template class oscillator_impl<numPolyVoices>;

} // namespace core
} // namespace nodeloom
