#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threads/SpinReadWriteLock.h"

namespace orva {

/** A multi-track MIDI sequence of the MIDI player.

    Tracks are juce::MidiMessageSequence objects whose timestamps are ticks,
    960 to a quarter note; each note-on keeps its paired note-off. The
    sequence also carries its time signature with the loop range, the index
    of the current track and a play cursor (the index, in the current track,
    of the event returned last by nextEventInRange()).

    Sequences are shared by counted pointers. A spinning read/write lock keeps
    the audio thread's reads apart from the editing threads; the audio thread
    only spins and yields, never sleeps in the operating system, and the
    playback path allocates nothing. The audio thread plays a block inside one
    ScopedPlayback, which holds the read lock for the whole block: an edit
    builds its track aside, swaps it in under the write lock between two
    blocks and frees the old one on its own thread.

    @see MidiPlayer
*/
class OrvaMidiSequence : public juce::ReferenceCountedObject,
                         public RestorableObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OrvaMidiSequence>;

    /** Ticks per quarter note inside every track. */
    static constexpr double ticksPerQuarter = 960.0;

    /** Length, metre and loop range of a sequence, stored as a "TimeSignature"
        tree. After every restore the values keep the limits below and
        loopStart <= loopEnd. A plain value; use it from one thread at a time.
    */
    struct TimeSignature : public RestorableObject
    {
        /** Limits of a signature a sequence takes: the beats of a bar as a MIDI
            time signature holds them (1 to 255), a note value from a whole
            note to the shortest a MIDI file gives (2^31), and a length that
            stays far inside what ticks and samples can count. */
        static constexpr double minNominator = 1.0, maxNominator = 255.0;
        static constexpr double minDenominator = 1.0, maxDenominator = 2147483648.0;
        static constexpr double maxLengthInQuarters = 16777216.0;

        /** A tree "TimeSignature" with "NumBars", "Nominator", "Denominator",
            "LoopStart" and "LoopEnd", in this order.
        */
        juce::ValueTree exportAsValueTree() const override;

        /** Reads the five values and keeps the loop range ordered; the tree's
            type is not checked. A missing value takes its default; one that is
            no finite number or breaks its limit is refused with a logged
            message and takes its default too (a loop point beyond 0 to 1 is
            limited instead). Not the audio thread.
        */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** Empty when every value keeps its limit and the loop range is
            ordered inside 0 to 1, otherwise what is wrong. Not the audio thread.
        */
        juce::String findProblem() const;

        /** findProblem() without the text. Any thread. */
        bool isValid() const noexcept;

        /** Bars x 4 / denominator x nominator. */
        double getNumQuarters() const noexcept { return numBars / denominator * 4.0 * nominator; }

        double numBars = 0.0;     ///< length in bars
        double nominator = 4.0;   ///< beats per bar
        double denominator = 4.0; ///< note value of one beat
        double loopStart = 0.0;   ///< loop start, 0 to 1 of the sequence
        double loopEnd = 1.0;     ///< loop end, 0 to 1 of the sequence
    };

    /** An empty sequence: no tracks, 4/4, no bars, loop 0 to 1. */
    OrvaMidiSequence();
    ~OrvaMidiSequence() override;

    //==============================================================================
    // Identity and length

    /** The id is stored with the state. Not the audio thread. */
    void setSequenceId (const juce::Identifier& newId) { id = newId; }
    const juce::Identifier& getId() const noexcept { return id; }

    int getNumTracks() const noexcept { return tracks.size(); }

    /** The time signature and loop range. The audio thread reads them through
        ScopedPlayback; a thread that changes them while the sequence may play
        holds the write side of getLock(). */
    TimeSignature& getTimeSignature() noexcept { return signature; }
    const TimeSignature& getTimeSignature() const noexcept { return signature; }

    /** The forced length in quarters, or -1 when none is set. */
    double getForcedLength() const noexcept { return forcedLengthInQuarters; }

    /** Forces the length to q quarters and sets the bars from it; a length
        outside 0 to TimeSignature::maxLengthInQuarters changes nothing and
        gives false. Write lock; not the audio thread. */
    bool setForcedLength (double q) noexcept;

    /** Copies the time signature and forces the length it describes; one
        that isn't valid (TimeSignature::isValid()) changes nothing and gives
        false. Write lock; not the audio thread. */
    bool applyTimeSignature (const TimeSignature& newSignature) noexcept;

    /** The forced length, or the bars' length, or the last tick of any track.
        Read lock. */
    double getLengthInTicks() const noexcept;

    /** The forced length, or the bars' length, or the last tick of the first
        track in quarters, or 0. Read lock. */
    double lengthInQuarters() const noexcept;

    //==============================================================================
    // Tracks and cursor

    /** Appends an empty track, makes it current and rewinds the cursor. Write lock. */
    void addEmptyTrack();

    /** Events of the current track (0 without one). Read lock. */
    int getEventCount() const noexcept;

    /** The track at the index; -1 gives the current track; null when out of range. */
    const juce::MidiMessageSequence* getTrack (int index = -1) const noexcept;

    int getCurrentTrackIndex() const noexcept { return currentTrackIndex; }

    /** Index of the event returned last; -1 before the first. */
    int getLastPlayedIndex() const noexcept { return lastPlayedIndex; }

    /** The note-off paired with the event at the cursor, or null. Read lock:
        the holder is only safe to read while nothing replaces the track (the
        audio thread uses ScopedPlayback). */
    const juce::MidiMessageSequence::MidiEventHolder* getNoteOffForCurrentEvent() const noexcept;

    /** Puts the cursor before the first event. */
    void rewindCursor() noexcept { lastPlayedIndex = -1; }

    /** Puts the cursor before the first event at or after length x position. Read lock. */
    void seekToPosition (double normalisedPosition) noexcept;

    /** Makes another track current; the cursor keeps its tick when set. Read lock. */
    void selectTrack (int trackIndex) noexcept;

    /** Puts the track in place of the current one (appends it when the index
        names no track); takes ownership. The swap happens under the write
        lock, so between two blocks of the audio thread; the old track is freed
        afterwards on the calling thread. Not the audio thread. */
    void replaceCurrentTrack (juce::MidiMessageSequence* newTrack);

    //==============================================================================
    // Conversions (not the audio thread)

    /** Replaces the tracks by the channel events of the file (meta and system
        exclusive events dropped, tracks left empty dropped, ticks scaled to
        960 per quarter) and takes bars and metre from it.
    */
    void loadFromMidiFile (const juce::MidiFile& file);

    /** The bytes of a standard MIDI file read straight into the tracks: the
        tracks, order, note pairs and metre that reading them with
        juce::MidiFile and loadFromMidiFile() give, without the framework's
        copies of every track. Bytes the framework can't read give no tracks.
    */
    void loadFromMidiData (const void* data, size_t numBytes);

    /** The events of the current track in samples, sorted by timestamp: the
        note pairs with ids counted from 0 per pair, and every other channel
        event (controllers, pitch wheel, pressure, program changes) with id 0.
        Read lock.
    */
    juce::Array<OrvaEvent> toEventList (double sampleRate, double bpm) const;

    /** Builds a track from the events (samples) and puts it in place of the
        current one. Note-offs take the transpose of their note-on (the list is
        changed).
    */
    void fromEventList (juce::Array<OrvaEvent>& events, double bpm, double sampleRate);

    /** Every track copied into a type-1 file at the given resolution (ticks
        as they are). Read lock.
    */
    juce::MidiFile createMidiFile (int timeFormat = 960) const;

    /** Writes every track as a type-1 standard MIDI file with the given
        time-format word (ticks as they are), byte for byte what the
        framework's writer gives for the same tracks, without copying them.
        Read lock. False when the stream fails.
    */
    bool writeMidiFile (juce::OutputStream& out, int timeFormat = 960) const;

    /** The time-format word the stored "Data" keeps: the framework's default. */
    static constexpr int storedTimeFormat = 0xE728;

    /** The note rectangles of the current track, normalised to 0 to 1, then
        scaled to the area's size when it has one. Read lock.
    */
    juce::RectangleList<float> noteRectangles (juce::Rectangle<float> targetArea) const;

    /** Writes every track into a new file in the temporary folder, named
        after the id (a plain file name only) and returns it.
    */
    juce::File saveToTemporaryFile() const;

    //==============================================================================
    // Playback

    /** The next event of the current track inside [startTick, endTick), with
        wrap-around at the loop end; moves the cursor. Null when there is none.
        An event up to getBoundaryTolerance() before startTick counts as
        inside: the previous range ended there, so it was not played yet.
        Read lock for the call only; the audio thread walks a block with
        ScopedPlayback::nextEventInRange(), whose events stay valid.
    */
    const juce::MidiMessageSequence::MidiEventHolder* nextEventInRange (double startTick, double endTick) noexcept;

    /** The audio thread's view of the sequence for one block: holds the read
        lock while it lives, so the events it hands out stay valid and nothing
        the sequence owns is replaced or freed meanwhile. Allocates nothing.

        While one lives, its thread calls no other function of the sequence
        that locks: a writer waiting between two read locks of one thread
        would wait for ever.
    */
    class ScopedPlayback
    {
    public:
        explicit ScopedPlayback (OrvaMidiSequence& s) noexcept : sequence (s), readLock (s.lock) {}

        const TimeSignature& getTimeSignature() const noexcept { return sequence.signature; }
        double getLengthInTicks() const noexcept { return sequence.lengthInTicksUnlocked(); }
        double lengthInQuarters() const noexcept { return sequence.lengthInQuartersUnlocked(); }

        /** See OrvaMidiSequence::nextEventInRange(). */
        const juce::MidiMessageSequence::MidiEventHolder* nextEventInRange (double startTick, double endTick) noexcept
        {
            return sequence.nextEventInRangeUnlocked (startTick, endTick);
        }

        const juce::MidiMessageSequence::MidiEventHolder* getNoteOffForCurrentEvent() const noexcept
        {
            return sequence.noteOffForCurrentEventUnlocked();
        }

        void selectTrack (int trackIndex) noexcept { sequence.selectTrackUnlocked (trackIndex); }
        void seekToPosition (double normalisedPosition) noexcept { sequence.seekToPositionUnlocked (normalisedPosition); }
        void rewindCursor() noexcept { sequence.rewindCursor(); }

    private:
        OrvaMidiSequence& sequence;
        const SpinReadWriteLock::ScopedReadLock readLock;

        JUCE_DECLARE_NON_COPYABLE (ScopedPlayback)
    };

    //==============================================================================
    // State

    /** A "MidiFile" tree: "ID", a "TimeSignature" child and the zstd-compressed
        MIDI data as Base64 text in "Data". */
    juce::ValueTree exportAsValueTree() const override;

    /** Reads the tree; data that doesn't decode keeps the tracks, and the
        sequence always ends with a forced length from the time signature. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The lock that guards the tracks; the player's edits hold its write side. */
    SpinReadWriteLock& getLock() const noexcept { return lock; }

    /** Block ranges come from a position in floating point: the start of one
        may lie a rounding error after the end of the one before, and an event
        exactly on that boundary would belong to neither. Events this far (in
        ticks) before a range's start still belong to it. */
    static double getBoundaryTolerance (double lengthInTicks) noexcept;

    /** The samples of one quarter: (int) (60 / bpm x sampleRate) in single
        precision; a bpm of 0 counts as 120. */
    static int getSamplesPerQuarter (double bpm, double sampleRate) noexcept;

private:
    double lengthInTicksUnlocked() const noexcept;
    double lengthInQuartersUnlocked() const noexcept;
    const juce::MidiMessageSequence::MidiEventHolder* nextEventInRangeUnlocked (double startTick, double endTick) noexcept;
    const juce::MidiMessageSequence::MidiEventHolder* noteOffForCurrentEventUnlocked() const noexcept;
    void selectTrackUnlocked (int trackIndex) noexcept;
    void seekToPositionUnlocked (double normalisedPosition) noexcept;
    void setForcedLengthUnlocked (double q) noexcept;

    /** Takes the signature's fields; the length follows when it is within bounds. Under the write lock. */
    void assignSignatureUnlocked (const TimeSignature& newSignature) noexcept;
    void useLoadedTracks (juce::OwnedArray<juce::MidiMessageSequence>& kept, double nominator, double denominator);
    void fillMidiFile (juce::MidiFile& file) const;

    TimeSignature signature;
    mutable SpinReadWriteLock lock;
    juce::Identifier id;
    juce::OwnedArray<juce::MidiMessageSequence> tracks;
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<int> lastPlayedIndex { -1 }; // the play cursor: the audio thread and commands move it
    double forcedLengthInQuarters = -1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvaMidiSequence)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaMidiSequence)
};

/** The fixed texts of the module that plays MIDI sequences. */
struct MidiPlayerTexts
{
    static constexpr const char* name = "MIDI Player";
    static constexpr const char* description = "A player for MIDI sequences.";
};

} // namespace orva
