#pragma once

#include <atomic>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/midi/MidiPlayer.h"

namespace orva {

/** A master effect ("MidiMetronome") that follows a MIDI player and adds a
    short click to both channels on every beat of the player's current
    sequence, an octave higher on the first beat of each bar. The click is a
    decaying sine mixed with decaying noise.

    Attributes are addressed by index only: 0 enabled, 1 volume in dB,
    2 noise amount (0 pure sine, 1 pure noise). The player is found by its
    module id when the state is restored, or set with setPlayer().

    Attributes and the player: message thread. applyEffect(): audio thread.
*/
class MidiMetronome : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Enabled = 0,
        Volume,
        NoiseAmount,
        numAttributes
    };

    /** The loudest click, in dB: its peak stays below 2. */
    static constexpr float maxVolumeDecibels = 6.0f;

    MidiMetronome (MainController* mc, const juce::String& id);
    ~MidiMetronome() override;

    static juce::Identifier getClassType() { return "MidiMetronome"; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "MidiMetronome"; }
    juce::String getDescription() const override { return "A simple metronome that connects to a MIDI player."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    bool hasTail() const override { return false; }

    /** The base properties, then "PlayerID", "Enabled", "Volume" and "NoiseAmount". */
    juce::ValueTree exportAsValueTree() const override;

    /** Looks the player up by "PlayerID" among the modules of the main synth
        chain; a module that is no MIDI player leaves the metronome without one. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Follows this player (none with nullptr). Message thread. */
    void setPlayer (MidiPlayer* newPlayer);
    MidiPlayer* getPlayer() const noexcept { return player.get(); }

    /** Adds the clicks of the block. Audio thread. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

    /** The beat whose click was started last, -1 while stopped. Audio thread or tests. */
    int getLastBeat() const noexcept { return lastBeat; }

private:
    juce::WeakReference<MidiPlayer> player;

    std::atomic<bool> enabled { false };
    std::atomic<float> volume { 0.25f };
    std::atomic<float> noiseAmount { 0.5f };

    // Audio thread only
    float clickGain = 0.0f;
    int lastBeat = -1;
    double beatPosition = 0.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    int numerator = 4;
    int denominator = 4;
    juce::Random random;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiMetronome)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMetronome)
};

} // namespace orva
