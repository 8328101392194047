#pragma once

#include <atomic>
#include <memory>

#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/services/WeakListenerList.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/modules/midi/OrvaMidiSequence.h"

namespace orva {

/** A MIDI processor that plays MIDI sequences into its synth's events, in
    time with the engine tempo, with a loop range, a playback speed and
    sample-accurate play, stop and record commands, and that records the
    events passing through it into the current sequence.

    Threads: the audio thread runs the block hook and processOrvaEvent(); the
    message and scripting threads issue commands, change attributes, load and
    edit sequences; recordings are prepared and completed on the
    sample-loading thread while the voices are killed. The playback path
    allocates nothing, takes only spinning read locks and never holds a
    counted reference: an edit swaps sequences and tracks under the write
    locks, so between two blocks, and frees what it replaced on its own
    thread. Recorded events go from the audio thread through a fixed queue to
    the message thread, which keeps them; events that can't be kept or played
    are counted and reported there.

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

    /** Recorded events on their way from the audio thread to the message
        thread, which takes them every 30 ms: at 1000 events a second the
        message thread may stall for 16 s before one is lost. */
    static constexpr int recordQueueSize = 16384;

    /** The most events one recording keeps (with what the track held before):
        at 100 events a second, nearly six hours. */
    static constexpr int maxRecordedEvents = 1 << 21;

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
    /** The current sequence, read under the sequence list's read lock without
        counting a reference. While it lives, an edit that removes the sequence
        waits, and frees it on its own thread once the scope has ended; so
        this thread never frees a sequence. What the audio thread uses; any
        thread. While one lives, its thread calls nothing else that takes the
        list's lock (getCurrentSequence(), the commands, the position and loop
        functions): a writer waiting between two read locks of one thread
        would wait for ever.
    */
    class ScopedCurrentSequence
    {
    public:
        explicit ScopedCurrentSequence (const MidiPlayer& p) noexcept;

        OrvaMidiSequence* get() const noexcept { return sequence; }
        OrvaMidiSequence* operator->() const noexcept { return sequence; }
        explicit operator bool() const noexcept { return sequence != nullptr; }

    private:
        const SpinReadWriteLock::ScopedReadLock readLock;
        OrvaMidiSequence* const sequence;

        JUCE_DECLARE_NON_COPYABLE (ScopedCurrentSequence)
    };

    //==============================================================================
    // Audio thread

    bool processesWholeBuffer() const noexcept override { return true; }
    void preprocessBuffer (OrvaEventBuffer& buffer, int numSamples) noexcept override { handleBlock (buffer, numSamples); }

    /** Plays the block: the events of the current sequence in the block's
        range. A note-on goes out with its note-off (into the block or the
        chain's future buffer); what finds no room there is not played but
        counted and reported on the message thread. */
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

    /** Events of this recording that were not kept: the queue to the message
        thread was full, the recording held maxRecordedEvents, or the event
        lay beyond the largest timestamp. Each loss is told to the user. */
    int getNumLostRecordedEvents() const noexcept { return lostRecordedEvents.load(); }

    /** Sequence events that found no room in the block's event buffer or the
        chain's future buffer and were not played (logged). */
    int getNumLostPlaybackEvents() const noexcept { return lostPlaybackEvents.load(); }

    /** Takes the events the audio thread recorded since the last call into
        the recorded list and reports lost events. Runs every 30 ms on the
        message thread while anything waits; not the audio thread. */
    void handleAudioThreadRequests();

    /** A new one-track sequence from the recorded events (not added to the list). */
    OrvaMidiSequence::Ptr createSequenceFromRecordedEvents();

    //==============================================================================
    // Sequence list (not the audio thread unless noted)

    /** The current sequence, or null. Read lock. Not the audio thread: the
        reference it gives could be the last one (use ScopedCurrentSequence). */
    OrvaMidiSequence::Ptr getCurrentSequence() const;

    /** Read lock; any thread. */
    int getNumSequences() const noexcept;

    /** Appends the sequence; select makes it current and sends a change
        message. The list is built aside and swapped in under the write lock. */
    void appendSequence (OrvaMidiSequence::Ptr newSequence, bool select = true);

    /** Removes every sequence and file reference and the recorded events. The
        sequences are freed on the calling thread, after the swap. */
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

    /** The most tracks a MIDI file's header can count (16 bits): saveAsMidiFile()
        refuses a track index at or beyond it. */
    static constexpr int maxMidiFileTracks = 65535;

    /** The folder saveAsMidiFile() writes into. */
    juce::File getMidiFilesFolder() const;

    /** The undo manager edits go through, or null when undo is off. */
    juce::UndoManager* getUndoManager();

    /** Makes edits undoable through the player's own undo manager, or (false)
        performs them at once without undo records, as at construction. The
        history is cleared either way. Not the audio thread.
    */
    void setUndoEnabled (bool shouldBeEnabled);

    /** Undoes or redoes the last edit transaction. False when undo is off or
        nothing is left to undo or redo. Not the audio thread. */
    bool undo();
    bool redo();

    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);

    /** At once for a synchronous kind, else on the message thread. A
        listener removed on another thread meanwhile waits for the walk. */
    void notifySequenceListeners (juce::NotificationType n);

private:
    using Playback = OrvaMidiSequence::ScopedPlayback;

    bool isRecording() const noexcept { return playState.load() == Record; }

    /** appendSequence() for a sequence of a file (an empty reference for none). */
    void appendSequenceFrom (OrvaMidiSequence::Ptr newSequence, bool select, const PoolReference& reference);

    double getMainBpm() const noexcept;
    void finishRecordingFromAudioThread() noexcept;
    void clearRecordedEvents();
    void queueRecordingPreparation();

    // The commands and position functions on a sequence the caller holds.
    bool playSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept;
    bool stopSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept;
    void recordSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept;
    double positionFromTicks (const Playback& seq) const noexcept;
    void refreshPosition (Playback& seq) noexcept;

    /** Audio thread: hands one event to the message thread, or counts it lost. */
    void queueRecordedEvent (const OrvaEvent& e) noexcept;

    /** Moves the queued events into the recorded list (keep) or drops them.
        Holds recordLock; not the audio thread. */
    void takeQueuedEvents (bool keep);

    void reportLostEvents();

    struct AudioThreadRequests;

    mutable SpinReadWriteLock sequenceLock;
    juce::CriticalSection listEditLock; // one edit of the list at a time; never the audio thread

    // The recording: the audio thread writes the queue, the other threads read
    // it and keep the list under recordLock (never taken by the audio thread).
    juce::CriticalSection recordLock;
    juce::Array<OrvaEvent> recordedEvents;
    juce::AbstractFifo recordQueue { recordQueueSize };
    juce::HeapBlock<OrvaEvent> recordQueueData;
    std::atomic<int> numRecordedEvents { 0 }; // the list's size, for threads that don't hold its lock
    std::atomic<int> recordState { Idle };
    std::atomic<int> lostRecordedEvents { 0 }, reportedRecordedLosses { 0 };
    std::atomic<int> lostPlaybackEvents { 0 }, reportedPlaybackLosses { 0 };
    std::atomic<juce::uint32> lastLossReport { 0 };

    std::unique_ptr<juce::UndoManager> ownedUndoManager;
    juce::UndoManager* undoManager = nullptr;
    juce::CriticalSection undoLock; // edits come from the scripting, message and loading threads

    juce::Array<PoolReference> poolReferences;
    WeakListenerList<SequenceListener, juce::CriticalSection> sequenceListeners; // a walk holds its lock: a listener leaves after it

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

    std::unique_ptr<AudioThreadRequests> requests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPlayer)
};

} // namespace orva
