#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"

namespace orva {

/** The low-frequency oscillator: one value stream for all voices at the
    control rate, from five built-in shapes, a drawn curve or a step sequence;
    free running in hertz or locked to the tempo, restarted at note-on, with a
    fade-in, output smoothing and two chains that scale its depth and rate.

    Attributes: any thread (NumSteps is applied on the message thread);
    tables and state: message or loading thread; events and computeBlock():
    audio thread (no allocation, no lock but the smoother's).
*/
class LfoModulator : public TimeVariantModulator,
                     public TempoListener,
                     public LookupTableProcessor,
                     public SliderPackProcessor,
                     public WaveformComponent::Broadcaster
{
public:
    enum Waveform { Sine = 1, Triangle, Saw, Square, Random, Custom, Steps };

    enum Parameters
    {
        Frequency = 0,
        FadeIn,
        WaveFormType,
        Legato,
        TempoSync,
        SmoothingTime,
        NumSteps,
        LoopEnabled,
        PhaseOffset,
        numParameters
    };

    enum InternalChains { IntensityChain = 0, FrequencyChain, numInternalChains };

    static constexpr int tableSize = 512;

    /** The most step sliders (NumSteps and stored step data). */
    static constexpr int maxSteps = 128;

    /** The highest frequency in hertz. */
    static constexpr float maxFrequency = 1000.0f;

    /** The phase (in table units) is taken back by this much whenever it
        reaches it, 512 periods: a float copy of a larger phase would no longer
        carry the fraction that interpolates between table entries. */
    static constexpr double phaseWrap = 512.0 * (double) tableSize;

    LfoModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~LfoModulator() override;

    static juce::Identifier getClassType() { return "LFO"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "LFO Modulator"; }
    juce::String getDescription() const override { return "A LFO Modulator modulates the signal with a low frequency"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    /** Clears the pressed-key count, then the processor's bypass. */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::dontSendNotification) override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void tempoChanged (double newTempo) override;

    Table* getTable (int) const override { return customTable.get(); }
    SliderPackData* getSliderPackData (int) override { return stepData.get(); }

    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;

    /** The phase increment per control value (512 units a period). */
    double getPhaseIncrement() const noexcept { return increment; }

    /** The fade-in gain of the last computed value. */
    float getFadeInGain() const noexcept { return fadeInGain; }

    ModulatorChain* getInternalChain (int index) const noexcept { return chains.getChain (index); }

private:
    struct WaveformUpdater : public SafeChangeListener
    {
        explicit WaveformUpdater (LfoModulator& l) : lfo (l) {}
        void changeListenerCallback (SafeChangeBroadcaster*) override { lfo.triggerWaveformUpdate(); }
        LfoModulator& lfo;
    };

    void calculateIncrement() noexcept;
    void setFadeInTime (float ms) noexcept;
    void setWaveform (int newWaveform) noexcept;
    void restart() noexcept;
    float calculateNewValue() noexcept;
    float customEntry (int index) const noexcept;

    /** A step slider's value, limited to 0..1 (scripts share the values). */
    float stepValue (int index) const noexcept;

    float frequency = 3.0f;
    int tempoIndex = 8;
    bool tempoSync = false;

    float fadeInTime = 1000.0f;
    float fadeInCoefficient = 0.0f;
    float fadeInOffset = 1.0f;
    float fadeInGain = 0.0f;

    std::atomic<int> waveform { Sine };   // also read by the waveform display
    std::atomic<const float*> currentTable { nullptr };

    std::unique_ptr<SampleLookupTable> customTable;
    std::unique_ptr<SliderPackData> stepData;
    std::unique_ptr<WaveformUpdater> waveformUpdater;

    double phase = 0.0;                 // 0 to phaseWrap
    juce::int64 wrappedCycles = 0;      // the periods taken off the phase
    double increment = 0.0;
    double phaseOffset = 0.0;
    juce::int64 cycleIndex = 0;
    int currentStep = 0;
    float lastStepValue = 0.0f;
    float randomValue = 1.0f;
    juce::Random random;
    float holdValue = -1.0f;
    float frequencyFactor = 1.0f;
    int numPressedKeys = 0;
    bool legato = true;
    bool loopEnabled = true;

    float smoothingTime = 5.0f;
    Smoother smoother;

    int frequencyRefreshCounter = 0;
    int rulerCounter = 0;
    int rulerInterval = 20;

    std::vector<float> stepDisplayValues;

    ModulatorChainCollection chains;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LfoModulator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoModulator)
};

} // namespace orva
