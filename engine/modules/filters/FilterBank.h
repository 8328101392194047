#pragma once

#include <atomic>
#include <memory>

#include "engine/modules/filters/FilterSubTypes.h"

namespace orva {

/** The filter of the filter effects: one list of eighteen modes over the
    filter kinds, with either one filter (one voice) or one per voice.

    A mode change builds a new internal bank on the calling thread and swaps
    it in under the spin lock, so rendering sees the old or the new bank,
    never a half-built one. Parameter setters are serialised with mode changes
    so that they never reach a bank that is being deleted.

    Use renderMono() and reset() with a bank of one voice, renderPoly() and
    resetVoice() with more voices.
*/
class FilterBank
{
public:
    enum FilterMode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        StateVariableLP,
        StateVariableHP,
        MoogLP,
        OnePoleLowPass,
        OnePoleHighPass,
        StateVariablePeak,
        StateVariableNotch,
        StateVariableBandPass,
        Allpass,
        LadderFourPoleLP,
        LadderFourPoleHP,
        RingMod,
        numFilterModes
    };

    /** Indices of the filter kinds. */
    enum SubTypeIndex
    {
        MoogIndex = 0,
        LadderIndex = 1,
        StateVariableIndex = 2,
        StateVariableEqIndex = 3,
        BiquadIndex = 4,
        OnePoleIndex = 5,
        AllpassIndex = 6,
        RingModIndex = 7,
        noSubType = 9
    };

    /** The common interface of the internal banks of every kind. */
    class InternalBankBase
    {
    public:
        explicit InternalBankBase (int index) noexcept : subTypeIndex (index) {}
        virtual ~InternalBankBase() = default;

        virtual void setSampleRate (double sampleRate) noexcept = 0;
        virtual void setType (int type) noexcept = 0;
        virtual void setSmoothingTime (double seconds) noexcept = 0;
        virtual void setFrequency (double frequency) noexcept = 0;
        virtual void setQ (double q) noexcept = 0;
        virtual void setGain (double gain) noexcept = 0;

        virtual void renderMono (const FilterRenderData& r) noexcept = 0;
        virtual void renderPoly (const FilterRenderData& r) noexcept = 0;
        virtual void resetMono() noexcept = 0;
        virtual void resetVoice (int voiceIndex) noexcept = 0;

        const int subTypeIndex;
    };

    template <class SubType> class InternalMonoBank;
    template <class SubType> class InternalPolyBank;

    /** numVoices 1 makes a monophonic bank; more voices (at most 256) a polyphonic one. */
    explicit FilterBank (int numVoices);
    ~FilterBank();

    /** Selects the mode. StateVariablePeak filters with the state-variable
        equaliser's peak. LadderFourPoleHP has no filter: it is refused, as are
        values outside the list, and the bank keeps its mode and filter.
        Not the audio thread.
    */
    void setMode (int newMode);
    int getMode() const noexcept { return mode.load(); }

    /** Whether setMode() takes the mode. */
    static bool isSupportedMode (int m) noexcept;

    /** The frequency (Hz), Q and linear gain for this and every later
        internal bank, limited by the filters. A value that is not finite, and
        a sample rate that is not above 0, is refused: the bank keeps its own.
    */
    void setFrequency (double newFrequency) noexcept;
    void setQ (double newQ) noexcept;
    void setGain (float newGain) noexcept;
    void setSampleRate (double newSampleRate) noexcept;

    double getFrequency() const noexcept { return frequency; }
    double getQ() const noexcept { return q; }
    float getGain() const noexcept { return gain; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumVoices() const noexcept { return numVoices; }
    int getSubTypeIndex() const noexcept { return subTypeIndex; }
    int getSubMode() const noexcept { return subMode; }

    // Audio thread
    void renderMono (const FilterRenderData& r) noexcept;
    void renderPoly (const FilterRenderData& r) noexcept;
    void reset() noexcept;
    void resetVoice (int voiceIndex) noexcept;

    /** The display curve of the current mode and parameters. */
    juce::IIRCoefficients getApproximateCoefficients() const noexcept;

    /** The display curve of a mode (see the class description of the modes). */
    static juce::IIRCoefficients getCoefficients (int mode, double frequency, double q, float gain, double sampleRate) noexcept;

    /** Factors on frequency and gain for the display, written by the owner. */
    std::atomic<float> frequencyDisplayFactor { 1.0f };
    std::atomic<float> gainDisplayFactor { 1.0f };

    /** The voice whose modulation the owner copies into the display factors; -1 for one voice. */
    std::atomic<int> displayVoiceIndex { -1 };

private:
    void setType (int newSubTypeIndex, int newSubMode);
    std::unique_ptr<InternalBankBase> createBank (int index) const;

    juce::SpinLock lock;         // the bank pointer, rendering, resets and the sample rate
    juce::SpinLock writerLock;   // setters against the swap of a mode change
    std::atomic<int> mode { StateVariableLP };
    double frequency = 20000.0;
    float gain = 1.0f;
    double q = 1.0;
    double sampleRate = 44100.0;
    const int numVoices;
    int subTypeIndex = noSubType;
    int subMode = -1;
    std::unique_ptr<InternalBankBase> bank;

    JUCE_DECLARE_NON_COPYABLE (FilterBank)
};

} // namespace orva
