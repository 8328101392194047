#pragma once

#include <atomic>
#include <memory>

#include "files/PoolReference.h"
#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/MidiProcessor.h"
#include "ov_core/threads/SpinReadWriteLock.h"
#include "ov_modules/midi/OrvaMidiSequence.h"

namespace orva {

/** A MIDI processor that plays MIDI sequences into its synth's events, in
    time with the engine tempo, with a loop range, a playback speed and
    sample-accurate play, stop and record commands, and that records the
    events passing through it into the current sequence.

    Threads: the audio thread runs the block hook and processOrvaEvent(); the
    message and scripting threads issue commands, change attributes, load and
    edit sequences; recordings are prepared and completed on the
    sample-loading thread while the voices are killed. The playback path
    allocates nothing and takes only spinning read locks.

    @see OrvaMidiSequence, MidiPlayerBaseType
*/
class MidiPlayer : public MidiProcessor,
                   public TempoListener
{
public:
    /** Told when the current sequence's content changes or no sequence is left.
        Held by weak reference. */
    class SequenceListener
    {
    public:
        virtual ~SequenceListener() { masterReference.clear(); }

        virtual void onSequenceLoaded (OrvaMidiSequence::Ptr newSequence) = 0;
        virtual void onSequencesCleared() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceListener)
    };

    enum SpecialParameters
    {
        CurrentPosition = 0,
        CurrentSequence,
        CurrentTrack,
        LoopEnabled,
        LoopStart,
        LoopEnd,
        PlaybackSpeed,
        numSpecialParameters
    };

    /** The highest sequence and track number the attributes take (1-based;
        0 chooses none), and the playback speed's limits. */
    static constexpr int maxListNumber = 65535;
    static constexpr double minPlaybackSpeed = 0.1, maxPlaybackSpeed = 10.0;

    enum PlayState
    {
        Stop = 0,
        Play,
        Record
    };

    enum RecordState
    {
        Idle = 0,
        Preparing,
        Prepared,
        Flushing
    };

    /** An edit of the current track: new events against the events it had. */
    class EditAction : public juce::UndoableAction
    {
    public:
        EditAction (MidiPlayer* player, const juce::Array<OrvaEvent>& newEvents, double sampleRate, double bpm);

        bool perform() override;
        bool undo() override;

    private:
        bool apply (juce::Array<OrvaEvent> events);

        OrvaMidiSequence::TimeSignature signature;
        juce::WeakReference<MidiPlayer> player;
        juce::Array<OrvaEvent> newEvents, oldEvents;
        double sampleRate, bpm;
        juce::Identifier sequenceId;
    };

    /** Message thread or the loading thread while suspended. */
    MidiPlayer (MainController* mc, const juce::String& id);
    ~MidiPlayer() override;

    static juce::Identifier getClassType() { return "MidiPlayer"; }

    //==============================================================================
    // Processor

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return MidiPlayerTexts::name; }
    juce::String getDescription() const override { return MidiPlayerTexts::description; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void tempoChanged (double newTempo) override { onTempoChanged (newTempo); }

    /** Ticks per sample for the tempo at the stored sample rate. */
    void onTempoChanged (double bpm) noexcept;

    //==============================================================================
    // Audio thread

    bool processesWholeBuffer() const noexcept override { return true; }
    void preprocessBuffer (OrvaEventBuffer& buffer, int numSamples) noexcept override { handleBlock (buffer, numSamples); }

    /** Plays the block: the notes of the current sequence in the block's range. */
    void handleBlock (OrvaEventBuffer& buffer, int numSamples) noexcept;

    /** Stops on all-notes-off and records incoming events while recording. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    //==============================================================================
    // Commands (any thread; they take effect at the offset inside the next block)

    bool play (int timestampInBuffer);
    bool stop (int timestampInBuffer);
    bool record (int timestampInBuffer);

    PlayState getPlayState() const noexcept { return (PlayState) playState.load(); }
    int getRecordState() const noexcept { return recordState.load(); }

    /** The position inside the current sequence, 0 to 1 (0 while stopped). */
    double getPlaybackPosition() const noexcept;

    double getLoopStart() const noexcept;
    double getLoopEnd() const noexcept;

    /** The position inside the loop that the tick position gives, or 0. */
    double getPositionFromTicks() const noexcept;

    /** Sets the position from the tick position and moves the cursor there. */
    void refreshPositionFromTicks() noexcept;

    /** Ticks advanced per sample at speed 1. */
    double getTicksPerSample() const noexcept { return ticksPerSample.load(); }

    double getPlaybackSpeed() const noexcept { return playbackSpeed.load(); }
    bool isLoopEnabled() const noexcept { return loopEnabled.load(); }

    /** The samples that the ticks span: (int) (60 / bpm x sampleRate) in single
        precision (bpm 0 counts as 120) x ticks / 960. */
    static double ticksToSamples (double ticks, double bpm, double sampleRate) noexcept;

    //==============================================================================
    // Recording

    /** Copies the current track into the recorded events on the loading thread. */
    void prepareRecording();

    /** Queues the completion of the recording at the current position. */
    void finishRecording();

    /** Closes every recorded note at the position (in sequence lengths, not
        wrapped) and applies the events to the current sequence. Loading thread
        while the voices are killed (or when nothing renders).
    */
    void completeRecording (double position);

    /** The last sample before the position (in sequence lengths) at the
        current tempo and sample rate, limited to 0 .. 2^30 - 1. */
    int getRecordingEnd (double position) const;

    /** Ends every recorded note: a held note gets a note-off (velocity 1) at
        end, a note-off recorded before its note-on moves to end, a note-off
        without note-on goes, and transposes are folded into the note numbers
        (limited to 0 .. 127). */
    static void closeRecordedNotes (juce::Array<OrvaEvent>& events, int end);

    /** The events recorded so far (timestamps in samples). Not while recording. */
    const juce::Array<OrvaEvent>& getRecordedEvents() const noexcept { return recordedEvents; }

    /** Applies the recorded events to the current sequence (on at construction). */
    void setApplyRecording (bool shouldApply) noexcept { applyRecording = shouldApply; }

    /** A new one-track sequence from the recorded events (not added to the list). */
    OrvaMidiSequence::Ptr createSequenceFromRecordedEvents();

    //==============================================================================
    // Sequence list (not the audio thread unless noted)

    /** The current sequence, or null. Read lock; any thread. */
    OrvaMidiSequence::Ptr getCurrentSequence() const;

    int getNumSequences() const noexcept { return sequences.size(); }

    /** Appends the sequence; select makes it current and sends a change message. */
    void appendSequence (OrvaMidiSequence::Ptr newSequence, bool select = true);

    /** Removes every sequence and file reference and the recorded events. */
    void clearSequences();

    /** Loads a MIDI file from the MIDI-file pool (the expansion's, for a
        reference into one) and appends it as the current sequence. */
    void loadSequenceFile (const PoolReference& reference);

    PoolReference getPoolReference() const;
    juce::Identifier getSequenceId() const;

    /** Applies the signature to the current sequence and tells the listeners
        at once. A signature that breaks a limit of OrvaMidiSequence::TimeSignature
        is refused with a logged message and false; the sequence keeps its own. */
    bool setTimeSignature (const OrvaMidiSequence::TimeSignature& newSignature);

    /** Replaces the current track's events as one edit. */
    void applyEdit (const juce::Array<OrvaEvent>& newEvents);

    /** Puts the first track of the current sequence's file back into its current track. */
    void reloadCurrentSequence();

    /** Replaces the current track by an empty one. */
    void emptyCurrentSequence();

    /** Writes the current track into a MIDI file of the MIDI-files folder as
        track trackIndex. fileName is "{PROJECT_FOLDER}" followed by a path
        inside that folder, an expansion's reference into its MIDI-files
        folder, or an absolute path inside one of these; other names are
        refused with a logged message. True when a file was written.
    */
    bool saveAsMidiFile (const juce::String& fileName, int trackIndex);

    /** The folder saveAsMidiFile() writes into. */
    juce::File getMidiFilesFolder() const;

    juce::UndoManager* getUndoManager();

    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);

    /** At once for a synchronous kind, else on the message thread. */
    void notifySequenceListeners (juce::NotificationType n);

private:
    bool isRecording() const noexcept { return playState.load() == Record; }
    double getMainBpm() const noexcept;
    void finishRecordingFromAudioThread() noexcept;
    void clearRecordedEvents();

    struct RecordingFinisher;

    mutable SpinReadWriteLock sequenceLock;
    juce::Array<OrvaEvent> recordedEvents;
    juce::SpinLock recordLock;
    int recordCapacity = 0; // events the recorded list holds without growing
    std::atomic<int> numRecordedEvents { 0 }; // the list's size, for threads that don't hold its lock
    std::atomic<int> recordState { Idle };

    std::unique_ptr<juce::UndoManager> ownedUndoManager;
    juce::UndoManager* undoManager = nullptr;

    juce::Array<PoolReference> poolReferences;
    juce::Array<juce::WeakReference<SequenceListener>> sequenceListeners;

    int lastBlockSize = -1;
    juce::ReferenceCountedArray<OrvaMidiSequence> sequences;

    std::atomic<int> playState { Stop };
    std::atomic<double> ticksSincePlay { 0.0 };
    std::atomic<double> currentPosition { -1.0 };
    std::atomic<int> currentSequenceIndex { -1 };
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<bool> loopEnabled { true };
    std::atomic<int> timeStampForNextCommand { 0 };
    std::atomic<double> ticksPerSample { 0.0 };
    std::atomic<double> playbackSpeed { 1.0 };
    bool applyRecording = true;

    std::unique_ptr<RecordingFinisher> recordingFinisher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPlayer)
};

} // namespace orva
