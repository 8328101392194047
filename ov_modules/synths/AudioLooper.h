#pragma once

#include <atomic>

#include "ov_core/processors/Processor.h"
#include "ov_core/processors/ProcessorWithData.h"

namespace orva
{

/** The voice of the audio looper: plays the looper's file at a playback ratio. */
class AudioLooperVoice
{
public:
    AudioLooperVoice() = default;

    /** Any thread; read by the voice while it renders. */
    void setPlaybackRatio (double newRatio) noexcept { playbackRatio.store (newRatio); }
    double getPlaybackRatio() const noexcept { return playbackRatio.load(); }

private:
    std::atomic<double> playbackRatio { 1.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLooperVoice)
};

//==============================================================================
/** The sound generator that loops an audio file of the pool. With "SyncMode"
    the playback is stretched so that the sample range lasts a whole number of
    quarter notes at the engine tempo.

    Sync modes: 1 no sync; 2, 3, 4, 5, 6 the range lasts 1, 2, 4, 8, 16
    quarters; any other mode acts as 2.
*/
class AudioLooper : public Processor,
                    public AudioSampleProcessor,
                    public TempoListener
{
public:
    enum SpecialParameters
    {
        // Indices 0 to 3 are the sound generator's gain, balance, voice limit and kill-fade time.
        SyncMode = 4,
        numAudioLooperParameters
    };

    static juce::Identifier getClassType() { return "AudioLooper"; }

    /** Message thread, or the loading thread while the audio is suspended. */
    AudioLooper (MainController* mc, const juce::String& id, int numVoices);
    ~AudioLooper() override;

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Audio Loop Player"; }
    juce::String getDescription() const override { return "A looper that plays an audio file"; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** The processor's state with the file and the range. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Stores the mode and gives every voice the playback ratio for the
        current tempo. Any thread: it takes no lock (the voices are fixed
        after construction and keep their ratio in an atomic). */
    void setSyncMode (int newSyncMode);

    /** A new engine tempo: the current mode is applied again. May come from the audio thread. */
    void tempoChanged (double newTempo) override;
    int getSyncMode() const noexcept { return syncMode.load(); }

    /** The playback ratio of the mode for a range length, a tempo and a
        sample rate; 1.0 where sync doesn't apply. */
    static double getPlaybackRatio (int mode, int rangeLength, double bpm, double sampleRate) noexcept;

    AudioLooperVoice* getVoice (int index) const noexcept { return voices[index]; }

    /** Guards the voice list. */
    juce::CriticalSection& getVoiceLock() const noexcept { return voiceLock; }

    juce::CriticalSection& getFileLock() const override { return fileLock; }

private:
    std::atomic<int> syncMode { 1 };
    juce::OwnedArray<AudioLooperVoice> voices;
    mutable juce::CriticalSection voiceLock, fileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLooper)
};

} // namespace orva
