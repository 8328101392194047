#pragma once

#include <memory>

#include "ov_core/processors/ModulatorSynth.h"
#include "ov_core/processors/ProcessorWithData.h"
#include "ov_modules/modulators/WaveformBroadcaster.h"
#include "tools/SliderPackData.h"

namespace orva {

/** A stack of normalised single-cycle tables for one MIDI note, built from
    one child of a bank file.
*/
class WavetableSound : public ModulatorSynthSound
{
public:
    static constexpr int maxTables = 64;
    static constexpr int maxTableSize = 1 << 16;

    /** The sound of a bank child, or null when the child can't be played:
        no tables, more than 64, an empty or oversized table, a note outside
        0 to 127. Not the audio thread. */
    static std::unique_ptr<WavetableSound> create (const juce::ValueTree& child);

    bool appliesToNote (int note) override { return note == noteNumber; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

    /** Table positions per output sample at the root note for the rate. */
    void setSampleRateForPlayback (double rate) noexcept;
    double getIncrement() const noexcept { return increment; }

    int getNoteNumber() const noexcept { return noteNumber; }
    int getTableSize() const noexcept { return tableSize; }
    int getNumTables() const noexcept { return numTables; }
    double getStoredSampleRate() const noexcept { return storedSampleRate; }
    float getMaximumPeak() const noexcept { return maximumPeak; }
    float getTablePeak (int table) const noexcept { return peaks[table]; }
    float getNormalisationGain() const noexcept { return 1.0f; }

    /** The table's samples (normalised unless its peak was 0). */
    const float* getTable (int table) const noexcept { return data.getReadPointer (0, table * tableSize); }

private:
    WavetableSound() = default;

    float maximumPeak = 0.0f;
    float peaks[maxTables] {};
    int noteNumber = 0;
    juce::AudioSampleBuffer data;
    double storedSampleRate = 48000.0;
    double increment = 1.0;
    int tableSize = 0;
    int numTables = 0;
};

//==============================================================================
/** Morphs through the tables of its sound, led by the "Table Index" chain. */
class WavetableSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WavetableSynthVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<WavetableSound*> (s) != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    void setHqMode (bool on) noexcept { hqMode = on; }
    bool isHqModeOn() const noexcept { return hqMode; }

    WavetableSound* getCurrentSound() const noexcept { return currentSound; }
    int getDisplayIndex() const noexcept { return displayIndex; }

private:
    WavetableSound* currentSound = nullptr;
    int displayIndex = 0;
    bool hqMode = true;
};

//==============================================================================
/** The wavetable synthesiser ("WavetableSynth"): plays the sounds of the bank
    file chosen by "LoadedBankIndex" (the n-th ".owt" file of the audio-files
    folder), morphing between neighbouring tables by the "Table Index" chain,
    with a 128-step slider pack that scales the level along the stack.
*/
class WavetableSynth : public ModulatorSynth,
                       public SliderPackProcessor,
                       public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        HqMode = numModulatorSynthParameters,
        LoadedBankIndex,
        numWavetableParameters
    };

    enum ExtraChains
    {
        TableIndexModulation = numInternalChains,
        numWavetableChains
    };

    static constexpr int tableIndexSlot = 2;

    /** The highest bank number "LoadedBankIndex" takes. */
    static constexpr int maxBankIndex = 4096;

    /** The number of levels of the slider pack, and the longest stored text
        of them a state may hold (128 floats take under 700 characters). */
    static constexpr int numLevels = 128;
    static constexpr int maxStoredLevelsLength = 2048;

    static juce::Identifier getClassType() { return "WavetableSynth"; }

    WavetableSynth (MainController* mc, const juce::String& id, int numVoices);
    ~WavetableSynth() override;

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Wavetable Synthesiser"; }
    juce::String getDescription() const override { return "A two-dimensional wavetable synthesiser."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWavetableChains; }
    int getNumInternalChains() const override { return numWavetableChains; }

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    SliderPackData* getSliderPackData (int) override { return sliderPack.get(); }

    /** The table the newest voice plays. Message thread. */
    void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) override;

    /** Loads the bank with that number (1 is the first ".owt" file of the
        audio-files folder in path order); 0, a missing file or an index past
        the list leaves no sounds. Not the audio thread. */
    void loadWavetableFromIndex (int index);

    /** Replaces the sounds by those of a bank tree. Not the audio thread. */
    void loadBankTree (const juce::ValueTree& bank);

    /** The bank files in load order. */
    juce::Array<juce::File> getBankFiles() const;

    ModulatorChain* getTableIndexChain() const noexcept { return tableIndexChain; }

    //==============================================================================
    // Audio thread

    /** The slider value for a level index, limited to 0 to 1, looked up
        only when the index changes. */
    float getLevelForIndex (int k) noexcept;

    /** Makes the next lookup read the slider again. */
    void invalidateLevelCache() noexcept { cachedGainIndex = -1; }

private:
    int cachedGainIndex = -1;
    float cachedGain = 1.0f;
    int loadedBankIndex = 0;
    std::unique_ptr<SliderPackData> sliderPack;
    bool hqMode = false;
    ModulatorChain* tableIndexChain = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavetableSynth)
};

} // namespace orva
