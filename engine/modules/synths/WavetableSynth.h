#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/modules/modulators/WaveformBroadcaster.h"
#include "engine/core/data/SliderPackData.h"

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

    A new bank is built aside. While the audio runs, the audio thread swaps
    it in at the start of its next block or note-on (it holds the audio lock
    then); otherwise it is swapped in at once under the audio lock. Voices
    that play a sound of the old bank keep it until they end, and the old
    bank is freed on the message thread (or the thread of the next bank
    change) once no voice plays it.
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

    /** Replaces the sounds by those of a bank tree (see the class note). Not the audio thread. */
    void loadBankTree (const juce::ValueTree& bank);

    /** True while a bank waits for the audio thread or an old one waits to be freed. Not the audio thread. */
    bool isBankChangePending() const;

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

    /** Takes a new bank in, then the base's preparation of the segment. */
    void preVoiceRendering (int startSample, int numSamples) override;

    /** Takes a new bank in, then collects the sounds for the note. */
    int collectSoundsToBeStarted (const OrvaEvent& e) override;

private:
    /** The sounds of a bank, built aside; after a swap, the replaced ones. */
    struct Bank
    {
        juce::ReferenceCountedArray<juce::SynthesiserSound> sounds;
    };

    /** Frees the replaced banks once no voice plays them. Message thread. */
    struct BankCollector : public juce::Timer
    {
        explicit BankCollector (WavetableSynth& s) : synth (s) {}
        void timerCallback() override { synth.freeUnplayedBanks(); }
        WavetableSynth& synth;
    };

    /** Swaps a published bank in. Audio thread. */
    void takeNewBank() noexcept;

    /** Keeps the bank the audio thread replaced last. Under the retired lock. */
    void keepReplacedBank();

    /** Keeps a replaced bank (if any) until no voice plays it. Not the audio thread. */
    void retire (std::unique_ptr<Bank> old);

    /** Frees the kept banks that no voice plays. Not the audio thread. */
    void freeUnplayedBanks();

    int cachedGainIndex = -1;
    float cachedGain = 1.0f;
    std::atomic<int> loadedBankIndex { 0 };
    std::unique_ptr<SliderPackData> sliderPack;
    bool hqMode = false;
    ModulatorChain* tableIndexChain = nullptr;

    static constexpr int collectIntervalMs = 50;

    AudioThreadHandoff<Bank> banks;
    mutable std::mutex retiredLock;   // never taken on the audio thread
    std::vector<std::unique_ptr<Bank>> retiredBanks;
    BankCollector collector { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavetableSynth)
};

} // namespace orva
