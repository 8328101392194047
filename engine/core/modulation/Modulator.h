#pragma once

#include <atomic>
#include <bitset>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/modulation/Modulation.h"
#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/Processor.h"

namespace orva {

class SliderPackData;

/** Base of every modulator: a processor with a colour that receives every
    event reaching its chain.

    @see VoiceStartModulator, TimeVariantModulator, EnvelopeModulator
*/
class Modulator : public Processor
{
public:
    bool isModulator() const noexcept final { return true; }

    /** Message thread or the loading thread. */
    Modulator (MainController* mc, const juce::String& id, int numVoices);
    ~Modulator() override;

    /** Receives every event that reaches the owning chain. Audio thread. */
    virtual void handleOrvaEvent (const OrvaEvent& e) noexcept = 0;

    /** Stores the colour and gives every child chain the colour with alpha *= 0.8. Message thread. */
    virtual void setColour (juce::Colour newColour);

    /** The stored colour (transparent black when unset). */
    juce::Colour getColour() const override { return colour; }

protected:
    /** True when no colour was set yet. */
    bool isColourUnset() const noexcept { return colour.getARGB() == 0; }

private:
    juce::Colour colour { (juce::uint32) 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Modulator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Modulator)
};

//==============================================================================
/** A modulator that computes one value per voice from the note-on and keeps
    it for the voice's life. A concrete subclass passes its mode to
    Modulation (mode) in its constructor.
*/
class VoiceStartModulator : public Modulator,
                            public VoiceModulation
{
public:
    VoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    Processor* getProcessor() override { return this; }

    /** A note-on computes the unsaved value; other events are ignored. Audio thread. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    /** Stores the unsaved value for the voice and returns it. Audio thread. */
    float startVoice (int voiceIndex) noexcept override;

    /** Leaves -1.0 as the voice's value. Audio thread. */
    void stopVoice (int voiceIndex) noexcept override;

    /** The voice's value. Audio thread. */
    virtual float getVoiceValue (int voiceIndex) const noexcept;

    /** The subclass's value (0 to 1) for a note-on. Audio thread. */
    virtual float computeVoiceStartValue (const OrvaEvent& e) noexcept = 0;

    juce::Path getSpecialSymbol() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

protected:
    float unsavedValue = 1.0f;
    std::vector<float> voiceValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceStartModulator)
};

//==============================================================================
/** A modulator that computes one value stream shared by all voices. A
    concrete subclass passes its mode to Modulation (mode) in its constructor
    and supplies handleOrvaEvent() and computeBlock().
*/
class TimeVariantModulator : public Modulator,
                             public TimeModulation
{
public:
    TimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);

    Processor* getProcessor() override { return this; }

    /** The processor's preparation, then the time modulation's (50 ms intensity ramp). Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::Path getSpecialSymbol() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The combined value at the start of the last computed range (written by the chain). */
    float getLastConstantValue() const noexcept { return lastConstantValue; }
    void setLastConstantValue (float v) noexcept { lastConstantValue = v; }

private:
    float lastConstantValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeVariantModulator)
};

//==============================================================================
/** A modulator that runs one value stream per voice (or one shared stream in
    monophonic mode) over the life of each voice. A concrete subclass passes
    its mode to Modulation (mode) and calls initStates() at the end of its
    constructor.
*/
class EnvelopeModulator : public Modulator,
                          public VoiceModulation,
                          public TimeModulation
{
public:
    /** The base of every envelope's per-voice state. */
    class ModulatorState
    {
    public:
        explicit ModulatorState (int v) noexcept : voiceIndex (v) {}
        virtual ~ModulatorState() = default;

        /** The voice this state belongs to, -1 for the monophonic state. */
        const int voiceIndex;

        JUCE_DECLARE_NON_COPYABLE (ModulatorState)
    };

    enum Parameters
    {
        Monophonic = 0,
        Retrigger,
        numEnvelopeParameters
    };

    EnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~EnvelopeModulator() override;

    Processor* getProcessor() override { return this; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;

    /** 0: monophonic (then notifies the bypass listeners, a structural
        change); 1: retrigger. */
    void applyAttribute (int index, float newValue) override;

    /** The processor's preparation; control rate; intensity changes act at once. Not the audio thread. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Pressed-key tracking in monophonic mode; an all-notes-off stops every voice. Audio thread. */
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;

    /** True when monophonic or the current voice is the last started one. */
    bool shouldUpdatePlotter() const override;

    float startVoice (int) noexcept override { return 1.0f; }
    void stopVoice (int) noexcept override {}

    /** Whether the envelope still plays for the voice. Audio thread. */
    virtual bool isVoicePlaying (int voiceIndex) const noexcept = 0;

    /** True when the voice's next block is known to hold one value only
        (before intensity), which is then written to value; an envelope that
        cannot tell returns false and has its block computed. A voice held
        steady plays: isVoicePlaying() is true for it. Audio thread. */
    virtual bool getSteadyValue (int voiceIndex, float& value) const noexcept
    {
        juce::ignoreUnused (voiceIndex, value);
        return false;
    }

    /** Returns the voice's state to idle. Audio thread. */
    virtual void reset (int voiceIndex) noexcept { juce::ignoreUnused (voiceIndex); }

    /** A new state of the envelope's own kind (or null). Construction only. */
    virtual ModulatorState* createVoiceState (int voiceIndex) const = 0;

    juce::Path getSpecialSymbol() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool isInMonophonicMode() const noexcept { return monophonic; }
    bool shouldRetrigger() const noexcept { return retrigger; }

    /** The number of held keys (monophonic mode only). */
    int getNumPressedKeys() const noexcept { return numPressedKeys; }

    /** stopVoice() for every voice. Audio thread. */
    void allNotesOff() noexcept { stopAllVoices(); }

protected:
    /** The gain of a level in dB: 0 at or below -100 dB, and for a level too
        large for a float. */
    static float levelToGain (float dB) noexcept
    {
        const float gain = dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
        return std::isfinite (gain) ? gain : 0.0f;
    }

    /** The level read back for a gain set from setDecibels: the level as set,
        so that storing and restoring it gives the same number; -100 for silence. */
    static float gainToLevel (float gain, float setDecibels) noexcept
    {
        return gain > 0.0f ? juce::jmax (-100.0f, setDecibels) : -100.0f;
    }

    /** Creates one state per voice and the monophonic state through createVoiceState(). */
    void initStates();

    ModulatorState* getState (int voiceIndex) const noexcept
    {
        return juce::isPositiveAndBelow (voiceIndex, states.size()) ? states.getUnchecked (voiceIndex) : nullptr;
    }

    ModulatorState* getMonophonicState() const noexcept { return monophonicState.get(); }

    juce::OwnedArray<ModulatorState> states;
    std::unique_ptr<ModulatorState> monophonicState;

private:
    std::atomic<bool> monophonic { false };
    std::atomic<bool> retrigger { true };
    std::bitset<128> pressedKeys;
    juce::uint8 numPressedKeys = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeModulator)
};

//==============================================================================
/** Logs (framework log and debug log) that a value of a stored state was not
    restored, and why. Message thread or the loading thread. */
void logRefusedStateValue (Processor& p, const juce::Identifier& key, const juce::String& why);

/** Restores "Intensity" (1.0 when missing) through Modulation::setIntensity():
    limited to the mode's range; a value that is not finite is logged and the
    intensity stays. */
void restoreIntensityFromState (Modulation& m, Processor& p, const juce::ValueTree& v);

/** Restores slider values stored as Base64 (SliderPackData::toBase64()) unless
    the text declares more than maxSliders values: then the values stay and the
    refusal is logged. Returns whether the text was taken. */
bool restoreSliderPackFromState (SliderPackData& data, Processor& p, const juce::Identifier& key,
                                 const juce::String& text, int maxSliders);

} // namespace orva
