#pragma once

#include <atomic>
#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/modules/dsp/ClockSeededRandom.h"

namespace orva {

/** The sound of the audio looper: every note, channel and velocity. */
class AudioLooperSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

//==============================================================================
/** Plays the looper's sample range from the start: looped or once, forwards
    or reversed, at the playback ratio of the tempo sync. Audio thread, except
    setPlaybackRatio().
*/
class AudioLooperVoice : public ModulatorSynthVoice
{
public:
    explicit AudioLooperVoice (ModulatorSynth* owner);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;

    /** Any thread; read by the voice while it renders. */
    void setPlaybackRatio (double newRatio) noexcept { playbackRatio.store (newRatio); }
    double getPlaybackRatio() const noexcept { return playbackRatio.load(); }

    /** The buffer index (0 to lastIndex) the phase x (0 or more) reads when
        the cycle of cycleLength samples starts loopOffset samples into the
        range and loopOffset + cycleLength is at most lastIndex + 1. */
    static int getReadPosition (juce::int64 x, bool reversed, int loopOffset, int cycleLength, int lastIndex) noexcept;

private:
    std::atomic<double> playbackRatio { 1.0 };
    ClockSeededRandom random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLooperVoice)
};

//==============================================================================
/** The audio loop player ("AudioLooper"): a sound generator that plays the
    file of its audio sample processor part. Every note plays the sample range
    from the start, optionally looped, reversed, repitched around a root note,
    with a random start offset; "SyncMode" stretches the playback so that the
    range lasts a whole number of quarter notes at the engine tempo.

    Sync modes: 1 no sync; 2, 3, 4, 5, 6 the range lasts 1, 2, 4, 8, 16
    quarters; any other mode acts as 2.

    The loaded buffer is guarded by the file lock (the synth's lock over its
    voices and sounds), which the audio thread never takes. Every change of
    the file, the range or the loop builds a file state aside (a handle that
    keeps the buffer, and the ranges limited to it); the audio thread takes
    it in at the start of a block or segment and leaves the state it replaced
    for the next change to free. A new file waits up to fileChangeWaitMs for
    the audio thread to take it, so that the old one is let go at once. While
    no audio runs the state is taken in at once, unless a block in flight
    holds the audio lock; then that block or the next one takes it.
*/
class AudioLooper : public ModulatorSynth,
                    public AudioSampleProcessor,
                    public TempoListener
{
public:
    enum SpecialParameters
    {
        SyncMode = numModulatorSynthParameters,
        LoopEnabled,
        PitchTracking,
        RootNote,
        SampleStartMod,
        Reversed,
        numAudioLooperParameters
    };

    /** The documentation of the looper's attributes. */
    struct Documentation : public ModulatorSynth::Documentation
    {
        Documentation();
    };

    static juce::Identifier getClassType() { return "AudioLooper"; }

    /** Message thread, or the loading thread while the audio is suspended. */
    AudioLooper (MainController* mc, const juce::String& id, int numVoices);
    ~AudioLooper() override;

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Audio Loop Player"; }
    juce::String getDescription() const override { return "Plays a single audio sample."; }
    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    ProcessorDocumentation* createDocumentation() const override { return new Documentation(); }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    /** The synth's properties, the six attributes, then the file and the ranges. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Takes a new file state in and renders. Audio thread. */
    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override;

    /** Stores the mode and gives every voice the playback ratio for the
        current tempo. Any thread: it takes no lock (the voices are fixed
        after construction and keep their ratio in an atomic). */
    void setSyncMode (int newSyncMode);
    int getSyncMode() const noexcept { return syncMode.load(); }

    /** Keep the range length for setSyncMode(), which can't take the buffer
        lock, and hand the voices a new file state. */
    void rangeUpdated() override;
    void newBufferLoaded() override;
    void loopRangeUpdated() override;

    /** Reloads the file without handing the voices the unloaded state in between. */
    void entryReloaded (PoolReference ref) override;

    /** The longest a file change waits for the audio thread to take the new file. */
    static constexpr int fileChangeWaitMs = 100;

    /** A new engine tempo: the current mode is applied again. May come from the audio thread. */
    void tempoChanged (double newTempo) override;

    /** The playback ratio of the mode for a range length, a tempo and a
        sample rate; 1.0 where sync doesn't apply. */
    static double getPlaybackRatio (int mode, int rangeLength, double bpm, double sampleRate) noexcept;

    /** The note whose frequency range holds the frequency, or -1. */
    static int getNoteForFrequency (double hz) noexcept;

    /** The note of the pitch detected in the audio (two channels as their
        mean, more as the first), at its sample rate; -1 when none is found.
        At most the first 2^21 samples are read. */
    static int detectRootNote (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Without the synthesiser's lock (getVoice() takes it): the voices are fixed after construction. */
    AudioLooperVoice* getLooperVoice (int index) const noexcept { return static_cast<AudioLooperVoice*> (voices[index]); }

    juce::CriticalSection& getFileLock() const override { return const_cast<AudioLooper*> (this)->getSynthesiserLock(); }

    //==============================================================================
    // Read by the voices (audio thread)

    bool isReversed() const noexcept { return reversed.load(); }
    bool isPitchTracking() const noexcept { return pitchTracking.load(); }
    int getRootNote() const noexcept { return rootNote.load(); }
    int getSampleStartModulation() const noexcept { return startModulation.load(); }

    /** What the voices read in this block: the range within the buffer and
        the loop within the range (the whole range when the loop range lies
        outside it). */
    struct BlockState
    {
        const juce::AudioBuffer<float>* buffer = nullptr;  ///< null: nothing to play
        int rangeStart = 0, rangeEnd = 0, rangeLength = 0;
        int loopStart = 0, loopEnd = 0;
        bool loop = false;
        double fileSampleRate = 0.0;                       ///< 0 when the file gives none
    };

    /** The state of the current block. Audio thread. */
    const BlockState& getBlockState() const noexcept { return blockState; }

    /** Takes a new file state in, then the base's preparation of the segment. Audio thread. */
    void preVoiceRendering (int startSample, int numSamples) override;

    /** The played position of the newest voice (0 to 1), -1 when none plays. */
    float getDisplayPosition() const noexcept { return displayPosition.load(); }
    void setDisplayPosition (float p) noexcept { displayPosition.store (p); }

    /** True on every fifth call: the position display needs no more. */
    bool shouldUpdateDisplay() noexcept { return displayCounter.fetch_add (1) % 5 == 0; }

private:
    /** A file state: the handle that keeps the buffer alive and what the voices read. */
    struct FileState
    {
        std::shared_ptr<AudioSampleBufferPool::ItemPtr> file;
        BlockState block;
    };

    /** Builds the state of the file, range and loop and hands it over (see
        the class note); a range or loop change made while a new file loads
        is left to the file's own state. Not the audio thread. */
    void publishFileState (bool newFile);

    /** Takes a published file state in. Audio thread, or under the audio lock. */
    void takeNewFileState() noexcept;

    /** A file loaded while pitch tracking is on sets the root note to its
        pitch: detected on the message thread, outside the file lock. */
    struct RootNoteDetection : public juce::AsyncUpdater
    {
        explicit RootNoteDetection (AudioLooper& l) : looper (l) {}
        ~RootNoteDetection() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

        AudioLooper& looper;
        AudioSampleBufferPool::ItemPtr file; // under the file lock
    };

    RootNoteDetection rootNoteDetection { *this };
    std::atomic<int> displayCounter { 0 };
    std::atomic<int> cachedRangeLength { 0 };
    std::atomic<bool> reversed { false };
    std::atomic<bool> pitchTracking { false };
    std::atomic<int> rootNote { 64 };
    std::atomic<int> startModulation { 0 };
    std::atomic<int> syncMode { 1 };
    std::atomic<float> displayPosition { -1.0f };
    BlockState blockState;

    std::unique_ptr<FileState> fileState;                           // the audio thread's
    AudioThreadHandoff<FileState> fileStates;
    std::shared_ptr<AudioSampleBufferPool::ItemPtr> fileHandle;     // shared by the states of one file; under the file lock
    bool holdFileStates = false;                                    // under the file lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLooper)
};

} // namespace orva
