#pragma once

#include <atomic>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/modules/midi/MidiPlayerBaseType.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/JavascriptThreadPool.h"

namespace orva
{

class Processor;

namespace ScriptingObjects
{

/** The script's handle to one MIDI player module ("MidiPlayer"): it starts,
    stops and records playback, moves the position, loads MIDI files from the
    MIDI-file pool into new sequences, creates empty ones, selects sequence
    and track, reads and replaces the current track's events as message
    holders (one undoable edit each), sets the time signature, saves a track
    as a MIDI file and gives the note rectangles of a piano roll.

    It keeps a weak reference to the module: once the module is deleted every
    method falls back to its refusal (false, 0, void or nothing).

    Threads: the thread of the calling script. play(), stop(), record() and
    the reading methods may run on the audio thread (they take only the
    player's spinning read locks there); position, sequence and track go
    through the module's attribute setter, which defers what the audio thread
    can't do; what edits, loads, saves or lists the MIDI-file pool refuses the
    audio thread with a non-fatal report. The position timer ticks on the
    message thread.

    @see MidiPlayer, ScriptingMessageHolder
*/
class ScriptedMidiPlayer : public MidiPlayerBaseType,
                           public ConstScriptingObject,
                           public SuspendableTimer
{
public:
    /** player may be null or no MIDI player: the object is then invalid. */
    ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, Processor* player);
    ~ScriptedMidiPlayer() override;

    juce::Identifier objectTypeId() const override { return "MidiPlayer"; }

    bool targetExists() const override { return getPlayer() != nullptr; }
    bool wasTargetDeleted() const override { return hadPlayer && getPlayer() == nullptr; }

    /** The position with two decimals; empty without a sequence. */
    juce::String valueText() const override;

    /** The current sequence's id; empty without a sequence. */
    juce::String displayName() const override;
    juce::String dataTypeText() const override { return displayName(); }

    //==============================================================================
    // MidiPlayerBaseType

    void onSequenceLoaded (OrvaMidiSequence::Ptr) override {}
    void onSequencesCleared() override {}

    /** While repainting on position changes: notes the position when it
        moved and repaints the connected panel. Message thread. */
    void timerCallback() override;

    //==============================================================================
    // The script methods (the wrappers call these)

    /** The playback position inside the sequence, 0 to 1; 0 without a sequence. */
    double getPlaybackPosition() const;

    /** Sets CurrentPosition, limited to 0 to 1 (a value that is no number is refused). */
    void setPlaybackPosition (double newPosition);

    /** The current track's notes as [x, y, w, h] arrays in the area; void without a sequence. */
    juce::var getNoteRectangleList (const juce::var& targetArea) const;

    /** Keeps the script panel weakly, for repaints on position changes; any
        other value is reported ("Invalid panel") and the old panel stays. */
    void connectToPanel (const juce::var& panel);

    /** The connected panel while it lives, or null. */
    JavascriptThreadPool::RepaintTarget* getConnectedPanel() const noexcept { return connectedPanel.get(); }

    /** True starts the 50 ms position timer, false stops it. */
    void setRepaintOnPositionChange (bool shouldRepaint);
    bool isRepaintingOnPositionChange() const noexcept { return repaintOnPositionChange.load(); }

    /** The last position the timer noted (0 at start). */
    double getLastPosition() const noexcept { return lastPosition.load(); }

    /** The current track's events as new message holders; void without a sequence. */
    juce::var getEventList() const;

    /** Replaces the current track's events by those of the holders in the
        array, as one edit; other elements are reported and skipped. */
    void flushMessageList (const juce::var& messageList);

    /** Puts the first track of the sequence's MIDI file back into the current track. */
    void reset();

    /** Undo and redo of the player's edits; "Undo is deactivated" when it keeps none. */
    void undo();
    void redo();

    /** True when the command acted: the player exists and has a sequence. */
    bool play (int timestamp);
    bool stop (int timestamp);
    bool record (int timestamp);

    /** Loads the MIDI file into a new, current sequence. True when a sequence
        was loaded, or for an empty name (which only notifies when selectNew). */
    bool setFile (const juce::var& fileName, bool clearExisting, bool selectNew);

    /** Writes the current track into the MIDI file at the track index. */
    bool saveAsMidiFile (const juce::var& file, int trackIndex);

    /** The reference texts of the MIDI-file pool's entries. */
    juce::var getMidiFileList() const;

    /** 1-based; 0 selects no sequence. */
    void setTrack (int trackNumber);
    void setSequence (int sequenceNumber);

    bool isEmpty() const { return ! hasSequence(); }

    /** Appends and selects an empty sequence of that metre and length; a
        signature the sequence can't take is reported and nothing is created. */
    void create (int nominator, int denominator, int numBars);

    int getNumTracks() const;
    int getNumSequences() const;

    /** "Nominator", "Denominator", "NumBars", "LoopStart", "LoopEnd"; void without a sequence. */
    juce::var getTimeSignature() const;

    /** True when the signature was applied: nominator, denominator and bars
        above 0 and within the sequence's limits. */
    bool setTimeSignature (const juce::var& signatureObject);

    /** The player reaches a current sequence. Any thread. */
    bool hasSequence() const;

    /** The current sequence, or null. Not the audio thread: the reference
        it gives could be the last one. */
    OrvaMidiSequence::Ptr getSequence() const;

private:


    // Set by the script's thread, read by the timer on the message thread.
    std::atomic<bool> repaintOnPositionChange { false };
    std::atomic<double> lastPosition { 0.0 };
    bool hadPlayer = false;
    juce::WeakReference<JavascriptThreadPool::RepaintTarget> connectedPanel; // a script panel

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedMidiPlayer)
};

} // namespace ScriptingObjects
} // namespace orva
