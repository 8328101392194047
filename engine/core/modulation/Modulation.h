#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/modulation/PlotterFeed.h"
#include "engine/core/processors/ModulationModes.h"

namespace orva {

class Processor;

/** The modulation side of modulators and modulator chains: how values act on
    their target (mode, intensity, bipolar flag).

    In every modulator it is one shared virtual base of VoiceModulation and
    TimeModulation; the most-derived class passes the mode to its constructor.

    Accessors and setters may be called from any thread as plain stores; the
    plotter push runs on the audio thread.
*/
class Modulation : public ModulationModes
{
public:
    /** What a modulation signal drives (ModulationModes::Mode): given by the
        most-derived constructor, never changed. */
    using Mode = ModulationModes::Mode;

    /** A linear ramp of the intensity at the control rate. */
    struct IntensitySmoother
    {
        /** Retargets to value (see Modulation::setIntensity()). */
        void setTarget (float value) noexcept;

        /** Ramps towards the intensity over floor(rate * seconds) steps. */
        void reset (double rate, double seconds, float intensity) noexcept;

        /** The next smoothed value (one per control-rate value). */
        float getNext() noexcept;

        /** No ramp: current value = target, no steps. */
        void setStill() noexcept { current = target; countdown = 0; stepsToTarget = 0; }

        bool isSmoothing() const noexcept { return countdown > 0; }

        float current = 0.0f;
        float target = 0.0f;
        int countdown = 0;
        float step = 0.0f;
        int stepsToTarget = 0;
    };

    explicit Modulation (Mode m);
    virtual ~Modulation();

    /** The processor this modulation belongs to (every modulator returns itself). */
    virtual Processor* getProcessor() = 0;

    /** Whether pushPlotterValues() forwards values. */
    virtual bool shouldUpdatePlotter() const { return true; }

    Mode getMode() const noexcept { return mode; }
    float getIntensity() const noexcept { return intensity; }
    bool isBipolar() const noexcept { return bipolar; }
    void setBipolar (bool shouldBeBipolar) noexcept { bipolar = shouldBeBipolar; }

    /** 0.0 in PanMode, 1.0 otherwise. */
    float getNeutralValue() const noexcept { return getNeutralValue (mode); }
    static float getNeutralValue (Mode m) noexcept { return m == PanMode ? 0.0f : 1.0f; }

    /** The intensities a mode accepts: 0 to 1 in gain mode, -1 to 1 octaves
        in pitch mode (shown as -12 to 12 semitones), -1 to 1 in pan mode. */
    static juce::Range<float> getIntensityRange (Mode m) noexcept
    {
        return m == GainMode ? juce::Range<float> (0.0f, 1.0f) : juce::Range<float> (-1.0f, 1.0f);
    }

    /** Stores the intensity, limited to the mode's range, and retargets the
        smoother. A value that is not finite is refused: the intensity stays
        and the result is false. Any thread. */
    bool setIntensity (float newIntensity) noexcept;

    /** Feeds a display until it is replaced or deleted (it says so through
        its deletion callback). The display gets this modulation's mode as its
        display mode and the value text of the modulator chain this modulation
        is or sits in, and values from the audio thread: a replacement or
        deletion waits for a push in progress, so the audio thread never
        writes into a display that is gone. Message thread. */
    void setPlotter (PlotterFeed* plotter);
    PlotterFeed* getPlotter() const noexcept { return plotter; }

    /** Appends values [startIndex, startIndex + numValues) to a connected
        display when shouldUpdatePlotter() is true. Audio thread. */
    void pushPlotterValues (const float* values, int startIndex, int numValues) noexcept;

    /** The octave-to-ratio conversion of a pitch block: only the end values are exponentiated. */
    static void convertPitchBlock (float* values, int numValues) noexcept;

    IntensitySmoother& getIntensitySmoother() noexcept { return intensitySmoother; }
    const IntensitySmoother& getIntensitySmoother() const noexcept { return intensitySmoother; }

protected:
    IntensitySmoother intensitySmoother;

private:
    void detachPlotter() noexcept;

    const Mode mode;
    PlotterFeed* plotter = nullptr;                     // message thread
    std::atomic<PlotterFeed*> plotterTarget { nullptr }; // what the audio thread feeds
    std::atomic<int> plotterPushes { 0 };           // pushes in progress
    float intensity;
    bool bipolar;

    JUCE_DECLARE_NON_COPYABLE (Modulation)
};

//==============================================================================
/** The per-voice interface of modulators that keep values per voice. */
class VoiceModulation : public virtual Modulation
{
public:
    VoiceModulation (int numVoices, Mode m);

    /** Starts the voice and returns its start value. Audio thread. */
    virtual float startVoice (int voiceIndex) noexcept = 0;

    /** The voice's note-off. Audio thread. */
    virtual void stopVoice (int voiceIndex) noexcept = 0;

    /** stopVoice() for every voice. Audio thread. */
    virtual void stopAllVoices() noexcept;

    int getLastStartedVoice() const noexcept { return lastStartedVoice; }
    void setLastStartedVoice (int v) noexcept { lastStartedVoice = v; }

    /** The voice while a per-voice calculation runs, -1 otherwise. */
    int getCurrentVoice() const noexcept { return currentVoice; }
    void setCurrentVoice (int v) noexcept { currentVoice = v; }

    int getNumVoices() const noexcept { return voiceCount; }

protected:
    int lastStartedVoice = 0;
    int currentVoice = -1;
    const int voiceCount;
};

//==============================================================================
/** The per-block interface of modulators that compute value streams at the
    control rate (one value per 8 samples).
*/
class TimeModulation : public virtual Modulation
{
public:
    explicit TimeModulation (Mode m);

    /** Writes raw values (normally 0 to 1) into the value buffer at the
        control-rate positions startIndex to startIndex + numValues - 1. Audio thread.
    */
    virtual void computeBlock (int startIndex, int numValues) noexcept = 0;

    /** The start of the value buffer. */
    virtual float* getBlockValues() noexcept;

    /** Control rate = sampleRate * 0.125; a 50 ms intensity ramp. Not the audio thread. */
    virtual void prepareTimeModulation (double sampleRate);

    /** True when the owning processor has a sample rate. */
    virtual bool isInitialised() const noexcept;

    /** Lends the memory the values are written to (never owned). Audio thread. */
    void setValueBuffer (float* data, int size) noexcept;

    /** Applies intensity and bipolar mapping to the values from startIndex and
        combines them into destination (multiplied in gain and pitch mode,
        added in pan mode). Audio thread.
    */
    void applyBlockValues (float* destination, int startIndex, int numValues) noexcept;

    double getControlRate() const noexcept { return controlRate; }

protected:
    juce::AudioSampleBuffer internalBuffer;
    double controlRate = 0.0;
};

} // namespace orva
