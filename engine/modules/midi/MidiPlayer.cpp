/*
 * Plays, records, edits and saves the MIDI sequences of one processor. On the audio thread,
 * handleBlock() walks the current sequence in ticks, fills the event buffer and moves the
 * normalised position on, while processOrvaEvent() puts incoming events into a fixed queue during
 * a take. Work that thread can't do is flagged in AudioThreadRequests; the message thread drains
 * the queue and hands the preparing and completing of a take to the sample manager as jobs.
 * recordState goes from Idle over Preparing to Prepared, and over Flushing back to Prepared. Edits
 * replace the whole event list through an EditAction, and poolReferences runs parallel to the
 * sequence list by index.
 */
#include "engine/modules/midi/MidiPlayer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/services/UpdateDispatcher.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace {
// Property names of the saved state: exportAsValueTree() writes them and restoreFromValueTree()
// looks them up, so a renamed one loses its value in states already stored.
const juce::Identifier currentSequenceId ("CurrentSequence");
const juce::Identifier currentTrackId ("CurrentTrack");
const juce::Identifier loopEnabledId ("LoopEnabled");
const juce::Identifier playbackSpeedId ("PlaybackSpeed");
const juce::Identifier midiFilesId ("MidiFiles");
const juce::Identifier fileNameId ("FileName");

// Null when there is no file handler or no pool collection; the callers that load or save test for
// it.
MidiFilePool* getMidiFilePool (MainController* mc)
{
    if (auto* handler = mc->getProjectFileHandler())
        if (auto* pools = handler->getPoolCollection())
            return pools->getMidiFilePool();

    return nullptr;
}

/** The expansion a reference names, or null. */
Expansion* getExpansionFor (MainController* mc, const PoolReference& reference)
{
    if (auto* expansions = mc->getExpansionHandler())
        return expansions->getExpansionForReference (reference);

    return nullptr;
}

/** The MIDI-file pool of the expansion the reference names, else the project's. */
MidiFilePool* getMidiFilePool (MainController* mc, const PoolReference& reference)
{
    // An expansion that has no pool collection also falls through to the project's pool.
    if (auto* e = getExpansionFor (mc, reference))
        if (auto* pools = e->getPoolCollection())
            return pools->getMidiFilePool();

    return getMidiFilePool (mc);
}

/** Shortest loop, in sequence lengths: one beat. None for a sequence without bars. */
double getMinimumLoopLength (const OrvaMidiSequence::TimeSignature& sig) noexcept
{
    const double beats = sig.denominator * sig.numBars;
    // Zero bars or a count that isn't finite give 0.0, so the loop-point code then adds or
    // subtracts nothing instead of an infinite length.
    return beats > 0.0 && std::isfinite (beats) ? 1.0 / beats : 0.0;
}

// Expects one complete message, status byte first. MidiMessage copies the bytes, so the local
// array may go when this returns.
juce::MidiMessage rawMessage (std::initializer_list<juce::uint8> bytes, double tick)
{
    const juce::Array<juce::uint8> data (bytes);
    return juce::MidiMessage (data.getRawDataPointer(), data.size(), tick);
}

// MIDI stores the denominator as a power of two. The loop finds the smallest power that isn't
// below it: 4 gives 2, 8 gives 3, and 6 is rounded up to 3. The bound of 31 ends the loop for a
// huge or infinite denominator.
juce::MidiMessage timeSignatureEvent (const OrvaMidiSequence::TimeSignature& sig, double tick)
{
    int power = 0;

    while (power < 31 && std::ldexp (1.0, power) < sig.denominator)
        ++power;

    // The nominator has one byte in the message: without the limit 300 would wrap to 44, with it
    // 255 is written.
    const auto nominator = (juce::uint8) juce::jlimit (0, 255, (int) sig.nominator);
    return rawMessage ({ 0xFF, 0x58, 0x04, nominator, (juce::uint8) power, 0x01, 0x60 }, tick);
}

/** A tempo meta event: the bpm as microseconds per quarter note, limited to 24 bits. */
juce::MidiMessage tempoEvent (double bpm, double tick)
{
    // 120 bpm gives 60000000 / 120 = 500000, or 0x07A120, written as the bytes 07 A1 20. A bpm
    // that isn't positive gets the same 120 bpm that getMainBpm() falls back to.
    const double micros = bpm > 0.0 ? std::round (60000000.0 / bpm) : 500000.0;
    const auto v = (juce::uint32) juce::jlimit (1.0, (double) 0xFFFFFF, micros);
    return rawMessage ({ 0xFF, 0x51, 0x03, (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v }, tick);
}

bool holdsTempo (const juce::MidiMessageSequence& track)
{
    for (const auto* e : track)
        if (e->message.isTempoMetaEvent())
            return true;

    return false;
}

/** Whether a track of the file other than the one at the index holds a tempo event. */
bool otherTrackHoldsTempo (const juce::MidiFile& file, int index)
{
    for (int i = 0; i < file.getNumTracks(); ++i)
        if (i != index && holdsTempo (*file.getTrack (i)))
            return true;

    return false;
}

/** Written whole or not at all: a failed write leaves the old file as it was. */
bool writeMidiFile (const juce::File& target, const juce::MidiFile& midi)
{
    WholeFileWriter file (target);
    // The 1 selects MIDI file type 1, whose tracks play together; saveAsMidiFile() relies on that
    // for its padding tracks. The order of the && matters: commit() must not be reached after a
    // failed write to the stream.
    return midi.writeTo (file.getStream(), 1) && file.commit().wasOk();
}

// Compares whole segments after turning backslashes into slashes: "a/../b" and "a\..\b" are found,
// a name such as "take..2.mid" is not.
bool hasParentSegment (const juce::String& path)
{
    auto segments = juce::StringArray::fromTokens (path.replaceCharacter ('\\', '/'), "/", {});
    return segments.contains ("..");
}
} // namespace

//==============================================================================
/** Carries what the audio thread can't do itself to the message thread: the
    recorded events waiting in the queue, a recording to prepare or to
    complete, and lost events to report. Its own 30 ms timer polls a flag (one
    atomic store on the audio thread) and keeps running while no editor is
    open. */
struct MidiPlayer::AudioThreadRequests : public LockfreeAsyncUpdater
{
    explicit AudioThreadRequests (MidiPlayer& p) : player (p) {}

    void handleAsyncUpdate() override { player.handleAudioThreadRequests(); }

    MidiPlayer& player;
    // Raised on the audio thread and taken with exchange (false) on the message thread, so a
    // request is served once, and several raised before the next poll merge into one.
    std::atomic<bool> preparePending { false }, finishPending { false };
    std::atomic<double> finishPosition { 0.0 };
};

//==============================================================================
MidiPlayer::ScopedCurrentSequence::ScopedCurrentSequence (const MidiPlayer& p) noexcept
    : readLock (p.sequenceLock),
      sequence (p.sequences.getObjectPointer (p.currentSequenceIndex.load()))
{
}

//==============================================================================
MidiPlayer::EditAction::EditAction (MidiPlayer* p, const juce::Array<OrvaEvent>& events, double sr, double tempo)
    : player (p), newEvents (events), sampleRate (sr), bpm (tempo)
{
    // The old state is taken at construction, before perform() runs. Rate and tempo are kept with
    // it because the event list counts in samples: written back at another tempo, the same list
    // would land on other ticks.
    if (auto seq = p->getCurrentSequence())
    {
        {
            // The audio side and the loop attributes share the signature, so it is copied under
            // the sequence's own lock.
            const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
            signature = seq->getTimeSignature();
        }

        oldEvents = seq->toEventList (sampleRate, bpm);
        sequenceId = seq->getId();
    }
}

bool MidiPlayer::EditAction::perform() { return apply (newEvents); }
bool MidiPlayer::EditAction::undo() { return apply (oldEvents); }

// Serves both perform() and undo(). The id ties the action to its sequence: without the test, an
// undo after switching sequences would write the events of one into another. A false from undo()
// also makes juce::UndoManager clear its history.
bool MidiPlayer::EditAction::apply (juce::Array<OrvaEvent> events)
{
    auto* p = player.get();

    if (p == nullptr || p->getSequenceId() != sequenceId)
        return false;

    auto seq = p->getCurrentSequence();

    if (seq == nullptr)
        return false;

    seq->fromEventList (events, bpm, sampleRate);
    // Comes after the events, so the remembered signature stands whatever fromEventList() does to
    // it. The length may have changed, hence the new position on the next line.
    seq->applyTimeSignature (signature);
    p->refreshPositionFromTicks();
    // Asynchronous because an edit can come from the job that completes a recording; the listeners
    // are still called on the message thread.
    p->notifySequenceListeners (juce::sendNotificationAsync);
    return true;
}

//==============================================================================
MidiPlayer::MidiPlayer (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      ownedUndoManager (std::make_unique<juce::UndoManager> (30000, 30))
{
    for (const char* name : { "Stop", "Play", "Record", "CurrentPosition", "CurrentSequence", "CurrentTrack", "ClearSequences", "PlaybackSpeed" })
        addAttribute (name, AttributeRanges::undeclared);

    // The ranges follow the attribute indices, not the names above. Choosing
    // a sequence or a track frees the recorded events, and a loop point is
    // written under the sequence's write lock, which waits for the audio
    // thread and the other readers: structural.
    const AttributeRange listNumber { 0.0f, (float) maxListNumber };
    setAttributeRange (CurrentPosition, AttributeRanges::normalised);
    setAttributeRange (CurrentSequence, listNumber.structural());
    setAttributeRange (CurrentTrack, listNumber.structural());
    setAttributeRange (LoopEnabled, AttributeRanges::toggle);
    setAttributeRange (LoopStart, AttributeRanges::normalised.structural());
    setAttributeRange (LoopEnd, AttributeRanges::normalised.structural());
    setAttributeRange (PlaybackSpeed, { (float) minPlaybackSpeed, (float) maxPlaybackSpeed });
    setAttributeRange (numSpecialParameters, { 0.0f, 0.0f }); // a name without an attribute

    // Allocated once, here, so that queueRecordedEvent() only copies into existing memory on the
    // audio thread.
    recordQueueData.allocate ((size_t) recordQueueSize, true);
    requests = std::make_unique<AudioThreadRequests> (*this);
    // Comes last: from here on onTempoChanged() can be called, so the members have to be in place.
    mc->addTempoListener (this);
}

MidiPlayer::~MidiPlayer()
{
    // The sources of callbacks go first: the tempo listener, then the requests, whose handler
    // drains the queue and reaches into the lists freed below. Clearing masterReference makes
    // notifications still waiting on the message thread find no player.
    getMainController()->removeTempoListener (this);
    requests = nullptr;
    masterReference.clear();
    sequences.clear();
    sequenceListeners.clear();
    poolReferences.clear();
    recordedEvents.clear();
    ownedUndoManager = nullptr;
}

// A quarter at 120 bpm and 48 kHz lasts 24000 samples, so ticks worth half a quarter give 12000. A
// bpm of 0 counts as 120.
double MidiPlayer::ticksToSamples (double ticks, double bpm, double sampleRate) noexcept
{
    const auto samplesPerQuarter = (double) OrvaMidiSequence::getSamplesPerQuarter (bpm == 0.0 ? 120.0 : bpm, sampleRate);
    return samplesPerQuarter * ticks / OrvaMidiSequence::ticksPerQuarter;
}

// Positive for its callers, which divide by it or derive sample counts from it.
double MidiPlayer::getMainBpm() const noexcept
{
    const double bpm = getMainController()->getBpm();
    return bpm > 0.0 ? bpm : 120.0;
}

// handleBlock() multiplies this factor by the block's samples: with 24000 samples to the quarter,
// 480 samples move playback by a fiftieth of a quarter. While no usable sample rate is known the
// factor is 0 and playback stands still.
void MidiPlayer::onTempoChanged (double bpm) noexcept
{
    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (bpm, getSampleRate());
    ticksPerSample = samplesPerQuarter > 0 ? OrvaMidiSequence::ticksPerQuarter / (double) samplesPerQuarter : 0.0;
}

void MidiPlayer::prepareToPlay (double sampleRate, int blockSize)
{
    MidiProcessor::prepareToPlay (sampleRate, blockSize);
    // onTempoChanged() reads getSampleRate(), so it has to follow the base call that is given the
    // new rate. A new rate changes the ticks per sample even at the same tempo.
    onTempoChanged (getMainBpm());
}

//==============================================================================
float MidiPlayer::readAttribute (int index) const
{
    // Sequence and track count from 1 outside and from 0 inside: index 2 reads as 3, and the index
    // -1, no sequence, reads as 0. applyAttribute() takes the 1 off again.
    switch (index)
    {
        case CurrentPosition: return (float) getPlaybackPosition();
        case CurrentSequence: return (float) (currentSequenceIndex.load() + 1);
        case CurrentTrack:    return (float) (currentTrackIndex.load() + 1);
        case LoopEnabled:     return loopEnabled.load() ? 1.0f : 0.0f;
        case LoopStart:       return (float) getLoopStart();
        case LoopEnd:         return (float) getLoopEnd();
        case PlaybackSpeed:   return (float) playbackSpeed.load();
        default:              return 0.0f;
    }
}

float MidiPlayer::getDefaultValue (int index) const
{
    // The 1.0 means the first track, looping on, the loop end at the end of the sequence and
    // normal speed. For CurrentSequence the 0 means none.
    switch (index)
    {
        case CurrentTrack:
        case LoopEnabled:
        case LoopEnd:
        case PlaybackSpeed: return 1.0f;
        default:            return 0.0f;
    }
}

void MidiPlayer::applyAttribute (int index, float v)
{
    switch (index)
    {
        case CurrentPosition:
        {
            const ScopedCurrentSequence current (*this);

            if (current)
            {
                Playback seq (*current.get());
                const auto& sig = seq.getTimeSignature();
                const float position = juce::jlimit ((float) sig.loopStart, (float) sig.loopEnd, v);
                ticksSincePlay = seq.lengthInQuarters() * OrvaMidiSequence::ticksPerQuarter * (double) position;
                refreshPosition (seq);
            }
            break;
        }
        case CurrentSequence:
        {
            {
                const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);
                // 0 becomes -1, no sequence; 3 becomes index 2; a number past the list ends at the
                // last sequence. An empty list has the upper limit -1, so nothing is selected. The
                // read lock keeps the size from changing between the limit and the store.
                currentSequenceIndex = juce::jlimit (-1, sequences.size() - 1, (int) (v - 1.0f));
            }

            // The recorded events belong to the sequence that was left. Idle makes the next
            // record() prepare a take from the newly chosen one; staying Prepared would merge the
            // old take into it.
            clearRecordedEvents();
            recordState = Idle;
            refreshPositionFromTicks();
            break;
        }
        case CurrentTrack:
        {
            // 0 and 1 both select the first track, so unlike the sequence index this can't become
            // -1 here.
            currentTrackIndex = juce::jmax (0, (int) (v - 1.0f));

            {
                const ScopedCurrentSequence current (*this);

                if (current)
                    current->selectTrack (currentTrackIndex.load());
            }

            // As for a new sequence: events recorded for the other track are dropped and the next
            // take is prepared anew.
            clearRecordedEvents();
            recordState = Idle;
            break;
        }
        case LoopEnabled:
            loopEnabled = v > 0.5f;
            break;
        case LoopStart:
        case LoopEnd:
        {
            const double value = juce::jlimit (0.0, 1.0, (double) v);

            {
                const ScopedCurrentSequence current (*this);

                if (current)
                {
                    // The audio thread reads the loop range while it plays.
                    const SpinReadWriteLock::ScopedWriteLock sl (current->getLock());
                    auto& sig = current->getTimeSignature();

                    if (index == LoopStart)
                    {
                        // The start stays a minimum loop length before the end: with a minimum of
                        // 0.0625 and the end at 0.5, a request for 0.48 is set to 0.4375.
                        sig.loopStart = juce::jmin (value, sig.loopEnd - getMinimumLoopLength (sig));

                        if (sig.loopEnd < sig.loopStart)
                            sig.loopEnd = sig.loopStart;
                    }
                    else
                    {
                        // The mirror case: with the start at 0.5 and the same minimum, a request
                        // for 0.52 becomes 0.5625.
                        sig.loopEnd = juce::jmax (value, sig.loopStart + getMinimumLoopLength (sig));

                        if (sig.loopStart > sig.loopEnd)
                            sig.loopStart = sig.loopEnd;
                    }
                }
            }

            // Outside the block above, so that the sequence's write lock is released before a
            // Playback reads the sequence again. The position may lie outside the new range and is
            // folded into it here.
            refreshPositionFromTicks();
            break;
        }
        case PlaybackSpeed:
        {
            // A repeated value must not silence sounding notes; a changed one ends them.
            if ((double) v != playbackSpeed.load())
            {
                // handleBlock() divides by the speed, so the lower limit has to stay above zero.
                playbackSpeed = juce::jlimit (minPlaybackSpeed, maxPlaybackSpeed, (double) v);
                getMainController()->allNotesOff();
            }
            break;
        }
        default:
            break;
    }
}

//==============================================================================
double MidiPlayer::getPlaybackPosition() const noexcept
{
    // The position can run past 1.0 before the next block folds it back: 1.25 reads as 0.25. The
    // stopped marker -1.0 reads as 0, and so does a NaN.
    const double p = std::fmod (currentPosition.load(), 1.0);
    return std::isnan (p) ? 0.0 : p;
}

// Without a sequence the loop reads as the whole range, 0 here and 1 in getLoopEnd().
double MidiPlayer::getLoopStart() const noexcept
{
    const ScopedCurrentSequence current (*this);

    if (current)
        return Playback (*current.get()).getTimeSignature().loopStart;

    return 0.0;
}

double MidiPlayer::getLoopEnd() const noexcept
{
    const ScopedCurrentSequence current (*this);

    if (current)
        return Playback (*current.get()).getTimeSignature().loopEnd;

    return 1.0;
}

// Folds the ticks since the start into the loop. In a sequence of 16 quarters looping from 0.25 to
// 0.75, 10 quarters leave fmod (10, 8) = 2, plus the loop start at 4 makes 6, so the position is
// 0.375. A loop or sequence without length gives 0, which also keeps the division from a zero
// length.
double MidiPlayer::positionFromTicks (const Playback& seq) const noexcept
{
    const auto& sig = seq.getTimeSignature();
    const double length = seq.getLengthInTicks();
    const double loopLength = (sig.loopEnd - sig.loopStart) * length;

    if (loopLength > 0.0)
        return (std::fmod (ticksSincePlay.load(), loopLength) + sig.loopStart * length) / length;

    return 0.0;
}

// Position and event cursor are moved together: a new position with the old cursor would let
// nextEventInRange() go on from the wrong event.
void MidiPlayer::refreshPosition (Playback& seq) noexcept
{
    currentPosition = positionFromTicks (seq);
    seq.seekToPosition (currentPosition.load());
}

double MidiPlayer::getPositionFromTicks() const noexcept
{
    const ScopedCurrentSequence current (*this);

    if (current)
        return positionFromTicks (Playback (*current.get()));

    return 0.0;
}

// Takes the list's lock and opens a Playback itself, so the caller must not hold the write lock of
// either. Does nothing without a sequence.
void MidiPlayer::refreshPositionFromTicks() noexcept
{
    const ScopedCurrentSequence current (*this);

    if (current)
    {
        Playback seq (*current.get());
        refreshPosition (seq);
    }
}

//==============================================================================
void MidiPlayer::handleBlock (OrvaEventBuffer& buffer, int numSamples) noexcept
{
    // Kept for processOrvaEvent(), which needs it to find where the block began.
    lastBlockSize = numSamples;

    // Comparisons with NaN are false, so it would slip through the range tests below; it is turned
    // into the stopped marker instead.
    if (std::isnan (currentPosition.load()))
        currentPosition = -1.0;

    // -1.0 is stored as a marker and not computed, so the exact comparison holds.
    if (currentSequenceIndex.load() < 0 || currentPosition.load() == -1.0)
        return;

    // Both read locks for the whole block: the events below stay valid, and
    // whatever an edit replaces meanwhile is freed by the edit's thread.
    const ScopedCurrentSequence current (*this);

    if (! current)
        return;

    Playback seq (*current.get());
    const auto& sig = seq.getTimeSignature();

    // Past its end a sequence stops when looping is off. A recording stops there even with looping
    // on: a take is one pass.
    if (currentPosition.load() > sig.loopEnd && (! loopEnabled.load() || isRecording()))
    {
        // finishRecording() takes no lock of the list.
        if (isRecording())
            finishRecording();

        // After finishRecording(), which takes the end of the take from currentPosition; stopping
        // overwrites that with -1.0.
        stopSequence (current.get(), 0);
        return;
    }

    // A stopped player gets here when an edit or an attribute refreshed its position: the marker
    // is put back and nothing is played.
    if (playState.load() == Stop)
    {
        seq.rewindCursor();
        currentPosition = -1.0;
        timeStampForNextCommand = 0;
        return;
    }

    seq.selectTrack (currentTrackIndex.load());

    // The loop comes round here: the last block may have moved the position past the loop end, and
    // the ticks since the start lead back to the matching place after the loop start.
    if (currentPosition.load() < sig.loopStart || currentPosition.load() > sig.loopEnd)
        refreshPosition (seq);

    const double speed = playbackSpeed.load();
    // A play command at sample 100 of a 512-sample block leaves 412 samples to play, so the tick
    // range covers only those.
    const int startOffset = timeStampForNextCommand.load();
    const double delta = ticksPerSample.load() * speed * (double) (numSamples - startOffset);
    const double length = seq.getLengthInTicks();

    // Positions are fractions of the length, and the end of this method divides by it.
    if (length == 0.0)
        return;

    const double start = getPlaybackPosition() * length;
    double end = start + delta;

    // Without looping the range ends with the sequence, so nothing from its beginning is fetched.
    // The position still advances by the full delta below.
    if (! loopEnabled.load())
        end = juce::jmin (end, length);

    end = juce::jmax (end, start);

    const double bpm = getMainBpm();
    const double sampleRate = getSampleRate();
    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (bpm, sampleRate);
    const int channel = currentTrackIndex.load() + 1;
    const double loopLength = (sig.loopEnd - sig.loopStart) * length;
    const double tolerance = OrvaMidiSequence::getBoundaryTolerance (length);
    // A bypassed player still walks the events and advances its position; it only keeps them out
    // of the buffer, so playback is in the right place when the bypass ends.
    const bool bypassed = isBypassed();
    auto& eventIds = getMainController()->getEventHandler();
    int lost = 0;

    // If the range is longer than the loop, the walk can come round to events it has already had;
    // the first repeat ends it. The slots keep the earliest events, the ones a walk that comes
    // round meets first, so a walk of more than 16 events still ends. The fixed array needs no
    // allocation.
    const juce::MidiMessageSequence::MidiEventHolder* seen[16] = {};

    while (auto* e = seq.nextEventInRange (start, end))
    {
        bool alreadySeen = false;

        for (auto*& slot : seen)
        {
            if (slot == e)
            {
                alreadySeen = true;
                break;
            }

            if (slot == nullptr)
            {
                slot = e;
                break;
            }
        }

        if (alreadySeen)
            break;

        // A note-off goes out with its note-on.
        if (bypassed || e->message.isNoteOff (true))
            continue;

        OrvaEvent played (e->message);

        if (played.isEmpty())
            continue;

        // Behind the start: the range wrapped, or the event lies on the boundary.
        double offset = e->message.getTimeStamp() - start;

        // With a loop of 1000 ticks from 0 and a start at 950, an event at tick 10 is 940 behind
        // and so 60 ahead. An event behind by no more than the tolerance belongs to the start
        // itself; adding the loop length would put it a whole loop late.
        if (offset < 0.0)
            offset = offset < -tolerance ? offset + loopLength : 0.0;

        // At double speed the block covers twice the ticks, so an event 60 ticks ahead is reached
        // in the time of 30.
        offset /= speed;
        const auto timeStamp = (juce::int64) startOffset + (juce::int64) ((double) samplesPerQuarter * offset / OrvaMidiSequence::ticksPerQuarter);

        // Computed in 64 bits and limited before the cast, so a far event can't overflow into a
        // negative timestamp.
        played.setTimeStamp ((int) juce::jlimit ((juce::int64) 0, (juce::int64) OrvaEvent::maxWrittenTimeStamp, timeStamp));
        played.setChannel (channel);
        // processOrvaEvent() skips artificial events, so what the player plays isn't recorded as
        // input.
        played.makeArtificial();

        if (! played.isNoteOn())
        {
            if (buffer.getNumUsed() < OrvaEventBuffer::bufferSize)
                buffer.addEvent (played);
            else
                ++lost;

            continue;
        }

        auto* noteOff = seq.getNoteOffForCurrentEvent();
        int sampleOffset = 0;

        if (noteOff != nullptr)
        {
            double offTicks = noteOff->message.getTimeStamp() - start;

            if (offTicks < 0.0)
                offTicks = offTicks < -tolerance ? offTicks + length : 0.0;

            const double samples = ticksToSamples (offTicks, bpm, sampleRate);
            sampleOffset = (int) juce::jlimit (0.0, (double) OrvaEvent::maxWrittenTimeStamp, samples);
        }

        // A note is played with its note-off or not at all: never a note that hangs.
        const bool offInBlock = noteOff != nullptr && sampleOffset < numSamples;
        // A note that ends in this block needs two free slots, a longer one needs a slot here and
        // room in the future buffer. With one slot left, the short note is dropped and the long
        // one can still be played.
        const bool roomInBlock = buffer.getNumUsed() + (offInBlock ? 2 : 1) <= OrvaEventBuffer::bufferSize;
        const bool roomLater = noteOff == nullptr || offInBlock || getFutureBufferRoom() > 0;

        if (! roomInBlock || ! roomLater)
        {
            lost += noteOff != nullptr ? 2 : 1;
            continue;
        }

        // The note-on is registered before getEventIdForNoteOff() is asked below; in the other
        // order there would be no such note to find an id for.
        eventIds.pushArtificialNoteOn (played);
        buffer.addEvent (played);

        if (noteOff != nullptr)
        {
            OrvaEvent off (noteOff->message);
            off.makeArtificial();
            off.setChannel (channel);
            off.setEventId (eventIds.getEventIdForNoteOff (off));
            off.setTimeStamp (sampleOffset);

            if (offInBlock)
                buffer.addEvent (off);
            else
                addEventToFutureBuffer (off);
        }
    }

    if (lost > 0)
    {
        // Logging is left to the message thread; here the loss is only counted and flagged.
        lostPlaybackEvents.fetch_add (lost);
        requests->triggerAsyncUpdate();
    }

    // Adds the full delta, not the limited range, so a sequence that doesn't loop gets past its
    // loop end and the next block stops it.
    currentPosition = currentPosition.load() + delta / length;
    ticksSincePlay = ticksSincePlay.load() + delta;
    // The command's offset applies to the block it came with; kept, it would delay each later
    // block.
    timeStampForNextCommand = 0;
}

void MidiPlayer::processOrvaEvent (OrvaEvent& e) noexcept
{
    if (isBypassed())
        return;

    if (e.isAllNotesOff())
    {
        // An all-notes-off also stops the player, at the event's own sample, and ends a running
        // take through stop().
        stop (e.getTimeStamp());
        return;
    }

    // Input is recorded only while Prepared: events that arrive during Preparing or Flushing would
    // fall into a list that is just being replaced or closed.
    if (! isRecording() || e.isArtificial() || recordState.load() != Prepared)
        return;

    double quarters = 0.0;

    {
        const ScopedCurrentSequence current (*this);

        if (! current)
            return;

        quarters = Playback (*current.get()).lengthInQuarters();
    }

    const double ticks = quarters * getPlaybackPosition() * OrvaMidiSequence::ticksPerQuarter;
    const auto samples = (juce::int64) ticksToSamples (ticks, getMainBpm(), getSampleRate());
    // handleBlock() has already moved the position past this block, so the block size is taken off
    // to reach its start: position at sample 4800, block of 512, event at 100 gives 4288 + 100 =
    // 4388. Before the first full block the start is held at 0.
    const auto timeStamp = juce::jmax ((juce::int64) 0, samples - lastBlockSize) + e.getTimeStamp();

    OrvaEvent copy (e);
    // Same mapping as in playback: the channel stands for the track, index 0 being channel 1.
    copy.setChannel (currentTrackIndex.load() + 1);

    // Beyond the largest timestamp an event can't be placed: the take is full.
    if (timeStamp > (juce::int64) OrvaEvent::maxTimeStamp)
    {
        lostRecordedEvents.fetch_add (1);
        requests->triggerAsyncUpdate();
        return;
    }

    copy.setTimeStamp ((int) timeStamp);
    queueRecordedEvent (copy);
}

// The writing end of the queue, for the audio thread. The queue may hand out its free space in two
// pieces; a single slot lies in one of them. When it is full the event is counted as lost and
// nothing already queued is overwritten.
void MidiPlayer::queueRecordedEvent (const OrvaEvent& e) noexcept
{
    int start1, size1, start2, size2;
    recordQueue.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 > 0)
    {
        recordQueueData[size1 > 0 ? start1 : start2] = e;
        recordQueue.finishedWrite (1);
    }
    else
    {
        lostRecordedEvents.fetch_add (1);
    }

    requests->triggerAsyncUpdate();
}

// The reading end of the queue. The queue allows one reader at a time, so the callers hold
// recordLock. With keep false the waiting events are consumed and dropped.
void MidiPlayer::takeQueuedEvents (bool keep)
{
    int start1, size1, start2, size2;
    recordQueue.prepareToRead (recordQueue.getNumReady(), start1, size1, start2, size2);

    if (keep)
    {
        int lost = 0;

        for (const auto& [start, size] : { std::pair<int, int> { start1, size1 }, { start2, size2 } })
        {
            // Takes what still fits: with room for 3 and a piece of 5, 3 are kept and 2 count as
            // lost.
            const int kept = juce::jlimit (0, size, maxRecordedEvents - recordedEvents.size());
            recordedEvents.addArray (recordQueueData.get() + start, kept);
            lost += size - kept;
        }

        if (lost > 0)
            lostRecordedEvents.fetch_add (lost);

        // This atomic copy of the size lets the audio thread ask whether there is a take without
        // waiting for recordLock.
        numRecordedEvents.store (recordedEvents.size());
    }

    recordQueue.finishedRead (size1 + size2);
}

void MidiPlayer::handleAudioThreadRequests()
{
    if (requests->preparePending.exchange (false))
        prepareRecording();

    {
        const juce::ScopedLock sl (recordLock);
        takeQueuedEvents (true);
    }

    reportLostEvents();

    if (requests->finishPending.exchange (false))
    {
        // Copied into the job, so a later take that stores a new position can't change the end of
        // this one.
        const double position = requests->finishPosition.load();

        getMainController()->getSampleManager().addPreloadFunction (this, [position] (Processor* p)
        {
            static_cast<MidiPlayer*> (p)->completeRecording (position);
            return SafeFunctionCall::Status::OK;
        });
    }
}

// The counts only grow during a take, and the message names the total: with 5 reported and 12 lost
// it says 12. The first loss is told at once.
void MidiPlayer::reportLostEvents()
{
    // While losses go on, one message a second; what was held back follows.
    const auto now = juce::Time::getMillisecondCounter();
    bool heldBack = false;

    const auto report = [&] (std::atomic<int>& lostCount, std::atomic<int>& reportedCount, bool tellTheUser, const juce::String& what)
    {
        const int lost = lostCount.load();
        int reported = reportedCount.load();

        if (lost <= reported)
            return;

        if (reported > 0 && now - lastLossReport.load() < 1000)
        {
            heldBack = true;
            return;
        }

        // This runs on the message thread and in the job that completes a recording; the exchange
        // lets one of them report a given loss.
        if (! reportedCount.compare_exchange_strong (reported, lost))
            return;

        lastLossReport = now;
        const auto text = "MIDI player " + getId() + ": " + juce::String (lost) + " " + what;
        juce::Logger::writeToLog (text);
        getMainController()->getDebugLogger().logMessage (text);

        if (tellTheUser)
            getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
    };

    report (lostRecordedEvents, reportedRecordedLosses, true, "events could not be recorded: the recording is full.");
    report (lostPlaybackEvents, reportedPlaybackLosses, false, "events of the sequence were not played: the block's event buffer was full.");

    // Asks for another round, so a loss held back is told even if no further one follows.
    if (heldBack)
        requests->triggerAsyncUpdate();
}

//==============================================================================
bool MidiPlayer::play (int timestampInBuffer)
{
    sendPooledChangeMessage();

    {
        // Checked in a scope of its own: the list's read lock is released before
        // finishRecording(), which may queue a job. The list can change in between, so the
        // sequence is looked up again and tested for null once more. stop() does the same.
        const ScopedCurrentSequence current (*this);

        if (! current)
            return false;
    }

    // The position where the recording ends is the one before the command.
    if (isRecording())
        finishRecording();

    const ScopedCurrentSequence current (*this);
    return playSequence (current.get(), timestampInBuffer);
}

bool MidiPlayer::playSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept
{
    if (seq == nullptr)
        return false;

    // Going from recording to playing keeps position and cursor, so playback runs on from where
    // the take ended.
    if (! isRecording())
    {
        currentPosition = 0.0;
        seq->rewindCursor();
    }

    playState = Play;
    timeStampForNextCommand = timestampInBuffer;
    ticksSincePlay = 0.0;
    return true;
}

bool MidiPlayer::stop (int timestampInBuffer)
{
    sendPooledChangeMessage();

    {
        const ScopedCurrentSequence current (*this);

        if (! current)
            return false;
    }

    // Has to come before stopSequence(): the end of the take is read from currentPosition, which
    // stopping sets to -1.0.
    if (isRecording())
        finishRecording();

    const ScopedCurrentSequence current (*this);
    return stopSequence (current.get(), timestampInBuffer);
}

bool MidiPlayer::stopSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept
{
    if (seq == nullptr)
        return false;

    seq->rewindCursor();
    playState = Stop;
    timeStampForNextCommand = timestampInBuffer;
    // The marker that makes handleBlock() return early from the next block on.
    currentPosition = -1.0;
    return true;
}

bool MidiPlayer::record (int timestampInBuffer)
{
    sendPooledChangeMessage();

    {
        const ScopedCurrentSequence current (*this);
        recordSequence (current.get(), timestampInBuffer);
    }

    // Only from Idle is a take prepared. In Prepared the events of earlier takes are still there,
    // and the new ones are added to them.
    if (recordState.load() == Idle)
        queueRecordingPreparation();

    return false;
}

void MidiPlayer::recordSequence (OrvaMidiSequence* seq, int timestampInBuffer) noexcept
{
    // From a stop the take starts at the beginning; from playback it joins in at the current
    // position.
    if (playState.load() == Stop)
    {
        currentPosition = 0.0;
        ticksSincePlay = 0.0;

        if (seq != nullptr)
            seq->rewindCursor();
    }

    playState = Record;
    timeStampForNextCommand = timestampInBuffer;

    if (seq != nullptr)
    {
        Playback playback (*seq);
        refreshPosition (playback);
    }
}

//==============================================================================
void MidiPlayer::clearRecordedEvents()
{
    // Declared before the lock and so destroyed after it: the old events are freed with recordLock
    // released.
    juce::Array<OrvaEvent> empty;

    const juce::ScopedLock sl (recordLock);
    takeQueuedEvents (false);
    recordedEvents.swapWith (empty);
    numRecordedEvents.store (0);
}

void MidiPlayer::queueRecordingPreparation()
{
    // The loading thread's queue is not for the audio thread: the message
    // thread queues the preparation.
    if (getMainController()->getKillStateHandler().isCurrentThreadAudio())
    {
        // Set at once and not when the message thread gets to it: a second record() in the
        // meantime no longer finds Idle and queues no second preparation.
        recordState = Preparing;
        requests->preparePending = true;
        requests->triggerAsyncUpdate();
        return;
    }

    prepareRecording();
}

void MidiPlayer::prepareRecording()
{
    recordState = Preparing;

    getMainController()->getSampleManager().addPreloadFunction (this, [] (Processor* p)
    {
        auto* mp = static_cast<MidiPlayer*> (p);
        juce::Array<OrvaEvent> events;

        // The take starts with the events the sequence already has. Completing it replaces the
        // whole event list, so without them recording would erase the earlier notes.
        if (auto seq = mp->getCurrentSequence())
            events = seq->toEventList (mp->getSampleRate(), mp->getMainBpm());

        {
            const juce::ScopedLock sl (mp->recordLock);
            // Events still in the queue belong to no take that goes on and would otherwise turn up
            // in the new one.
            mp->takeQueuedEvents (false);
            mp->recordedEvents.swapWith (events);
            mp->numRecordedEvents.store (mp->recordedEvents.size());
        }

        // A new take: its losses are counted and told afresh.
        mp->lostRecordedEvents = 0;
        mp->reportedRecordedLosses = 0;
        // Last, since processOrvaEvent() queues input from this moment on; set earlier, the first
        // events could be thrown away by the clearing above.
        mp->recordState = Prepared;
        return SafeFunctionCall::Status::OK;
    });
}

// Ends a take from either kind of thread: the audio thread leaves a request, others queue the job
// directly. With nothing recorded and nothing queued there is no job and the state stays as it is.
void MidiPlayer::finishRecording()
{
    if (getMainController()->getKillStateHandler().isCurrentThreadAudio())
    {
        finishRecordingFromAudioThread();
        return;
    }

    if (numRecordedEvents.load() == 0 && recordQueue.getNumReady() == 0)
        return;

    // Copied now, because the callers move or reset the position right after this call.
    const double position = currentPosition.load();

    // Set before the job is queued: the job may end (setting Prepared) before
    // the queueing call returns.
    recordState = Flushing;

    getMainController()->getSampleManager().addPreloadFunction (this, [position] (Processor* p)
    {
        static_cast<MidiPlayer*> (p)->completeRecording (position);
        return SafeFunctionCall::Status::OK;
    });
}

void MidiPlayer::finishRecordingFromAudioThread() noexcept
{
    if (numRecordedEvents.load() == 0 && recordQueue.getNumReady() == 0)
        return;

    recordState = Flushing;
    // Stored before the flag is raised: the message thread reads the position once it has seen the
    // flag.
    requests->finishPosition = currentPosition.load();
    requests->finishPending = true;
    requests->triggerAsyncUpdate();
}

// The last sample before the stop: 24000 samples per quarter, 16 quarters and position 0.5 give
// 192000 - 1 = 191999. A stop at position 0 would give -1 and is raised to 0.
int MidiPlayer::getRecordingEnd (double position) const
{
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return 0;

    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (getMainBpm(), getSampleRate());
    const double end = std::trunc ((double) samplesPerQuarter * seq->getLengthInTicks() * position / OrvaMidiSequence::ticksPerQuarter) - 1.0;
    return (int) juce::jlimit (0.0, (double) OrvaEvent::maxWrittenTimeStamp, std::isnan (end) ? 0.0 : end);
}

// Leaves each note-on with a note-off that doesn't come before it, and folds transposition into
// the note numbers. end is the sample where open notes are closed.
void MidiPlayer::closeRecordedNotes (juce::Array<OrvaEvent>& events, int end)
{
    const auto playedNote = [] (const OrvaEvent& e) { return e.getNoteNumber() + e.getTransposeAmount(); };

    // A note-off is found by its id and the note it plays (ids of the
    // sequence's own pairs, counted from 0, and of incoming notes may
    // coincide: a pair also plays the same note). Each key leads to the
    // note-offs that have it, in list order; a take of many events is walked
    // once, not once per note.
    const auto keyOf = [] (int id, int note) { return ((juce::int64) id << 16) | (juce::int64) (note & 0xFFFF); };
    // Id 5 and note 60 make the key 5 * 65536 + 60 = 327740; the mask keeps a negative note from
    // spilling into the id's bits.
    std::unordered_map<juce::int64, std::vector<int>> noteOffs;
    // Indexed directly by event id, so ids have to stay below 65536.
    std::vector<bool> idHasNoteOn (65536, false);
    // The walk below stops here and so passes over the note-offs it appends.
    const int numGiven = events.size();

    for (int i = 0; i < numGiven; ++i)
    {
        const auto& e = events.getReference (i);

        if (e.isNoteOff())
            noteOffs[keyOf (e.getEventId(), playedNote (e))].push_back (i);
        else if (e.isNoteOn())
            idHasNoteOn[e.getEventId()] = true;
    }

    // The first note-off of a key that still has it.
    const auto firstNoteOff = [&] (juce::int64 key)
    {
        // An entry goes stale when limiting changes a note below: a note played as 132 becomes
        // 127, and its note-off no longer matches the key it was filed under. Comparing again
        // skips such entries.
        const auto found = noteOffs.find (key);

        if (found != noteOffs.end())
            for (int j : found->second)
                if (keyOf (events.getReference (j).getEventId(), playedNote (events.getReference (j))) == key)
                    return j;

        return -1;
    };

    for (int i = 0; i < numGiven; ++i)
    {
        const auto e = events[i];

        if (! e.isNoteOn())
            continue;

        const int note = juce::jlimit (0, 127, playedNote (e));
        const int noteOffIndex = firstNoteOff (keyOf (e.getEventId(), playedNote (e)));
        // A reference into the array: it holds until events.add() below, which may move the
        // elements, so it isn't used after that.
        auto& on = events.getReference (i);

        if (noteOffIndex != -1)
        {
            auto& off = events.getReference (noteOffIndex);

            // A note-off before its note-on can't end the note, so it moves to the end of the
            // take: on at 5000, off at 200, end at 9600 gives 9600. With the note-on at 9700 it
            // goes to 9700.
            if (off.getTimeStamp() < on.getTimeStamp())
                off.setTimeStamp (juce::jmax (end, on.getTimeStamp()));

            if (on.getTransposeAmount() != 0)
            {
                // Note 60 transposed by 12 is stored as 72 without transposition. Both halves are
                // changed alike, or the pair would no longer play the same note.
                on.setNoteNumber (note);
                on.setTransposeAmount (0);
                off.setNoteNumber (note);
                off.setTransposeAmount (0);

                auto& list = noteOffs[keyOf (off.getEventId(), note)];
                // Filed under its new key as well, in ascending order, since firstNoteOff()
                // returns the first match.
                list.insert (std::upper_bound (list.begin(), list.end(), noteOffIndex), noteOffIndex);
            }
        }
        else
        {
            on.setNoteNumber (note);
            on.setTransposeAmount (0);

            // A note played in the block the stop came in may lie past the
            // end: its note-off never comes before it.
            OrvaEvent off (OrvaEvent::Type::NoteOff, (uint8_t) note, 1, (uint8_t) on.getChannel());
            off.setEventId (on.getEventId());
            off.setTimeStamp (juce::jmax (end, on.getTimeStamp()));
            // The size before add() is the index the new note-off will get.
            noteOffs[keyOf (off.getEventId(), note)].push_back (events.size());
            events.add (off);
        }
    }

    // Note-offs whose note-on was never recorded go.
    events.removeIf ([&idHasNoteOn] (const OrvaEvent& e) { return e.isNoteOff() && ! idHasNoteOn[e.getEventId()]; });
}

void MidiPlayer::completeRecording (double position)
{
    if (getCurrentSequence() == nullptr)
    {
        // Without a sequence there is nothing to write to; the recorded events stay where they
        // are.
        recordState.exchange (Prepared);
        return;
    }

    const int end = getRecordingEnd (position);
    juce::Array<OrvaEvent> events;

    {
        // Later recordings append to the closed notes.
        const juce::ScopedLock sl (recordLock);
        // A last look into the queue: events played just before the stop may not have been
        // collected by the timer yet.
        takeQueuedEvents (true);
        closeRecordedNotes (recordedEvents, end);
        numRecordedEvents.store (recordedEvents.size());
        // Copied, so that the edit below, with its conversion and notification, runs without
        // recordLock.
        events = recordedEvents;
    }

    reportLostEvents();

    // When this is off the take stays in recordedEvents, where createSequenceFromRecordedEvents()
    // can fetch it.
    if (applyRecording)
        applyEdit (events);

    recordState.exchange (Prepared);
}

OrvaMidiSequence::Ptr MidiPlayer::createSequenceFromRecordedEvents()
{
    OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
    seq->addEmptyTrack();

    juce::Array<OrvaEvent> events;

    {
        const juce::ScopedLock sl (recordLock);
        // A snapshot, so the conversion doesn't hold up the collecting of new events.
        events = recordedEvents;
    }

    seq->fromEventList (events, getMainBpm(), getSampleRate());
    return seq;
}

//==============================================================================
OrvaMidiSequence::Ptr MidiPlayer::getCurrentSequence() const
{
    // The returned pointer shares ownership, and the last one to let go frees the sequence. That
    // must not happen on the audio thread, which uses ScopedCurrentSequence instead.
    jassert (! getMainController()->getKillStateHandler().isCurrentThreadAudio());

    const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);
    // Index -1, no sequence, is out of range for the array and yields null.
    return sequences[currentSequenceIndex.load()];
}

int MidiPlayer::getNumSequences() const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);
    return sequences.size();
}

void MidiPlayer::appendSequence (OrvaMidiSequence::Ptr newSequence, bool select)
{
    appendSequenceFrom (newSequence, select, {});
}

void MidiPlayer::appendSequenceFrom (OrvaMidiSequence::Ptr newSequence, bool select, const PoolReference& reference)
{
    int numSequences;

    {
        // Held from the copying of the list to the swap, so that two appends can't both start from
        // the same old list and lose a sequence. As clearSequences() takes it too, the list can be
        // read here without its read lock.
        const juce::ScopedLock el (listEditLock);

        // One reference for each sequence, an empty one for a sequence of no
        // file: reloading and storing find a sequence's own file by its index.
        poolReferences.resize (sequences.size());
        poolReferences.add (reference);

        // Built aside, so that nothing is allocated or freed under the write
        // lock; the old list holds only sequences the new one holds too.
        juce::ReferenceCountedArray<OrvaMidiSequence> updated;
        updated.ensureStorageAllocated (sequences.size() + 1);
        updated.addArray (sequences);
        updated.add (newSequence);
        numSequences = updated.size();

        const SpinReadWriteLock::ScopedWriteLock sl (sequenceLock);
        sequences.swapWith (updated);
    }

    if (select)
    {
        // Set after the swap, when the new index exists in the list.
        currentSequenceIndex = numSequences - 1;
        sendChangeMessage();
    }

    notifySequenceListeners (juce::sendNotificationAsync);
}

void MidiPlayer::clearSequences()
{
    {
        const juce::ScopedLock ul (undoLock);

        // The recorded actions belong to sequences that go now; EditAction::apply() would refuse
        // them by their id.
        if (undoManager == ownedUndoManager.get() && undoManager != nullptr)
            undoManager->clearUndoHistory();
    }

    juce::ReferenceCountedArray<OrvaMidiSequence> old;

    {
        const juce::ScopedLock el (listEditLock);
        const SpinReadWriteLock::ScopedWriteLock sl (sequenceLock);
        sequences.swapWith (old);
        // Reset under the same write lock as the list, so a reader doesn't meet the old index with
        // the new list.
        currentSequenceIndex = -1;
    }

    // The sequences are freed here, on this thread: the audio thread held no
    // reference of its own and has let go of the list.
    old.clear();

    poolReferences.clear();
    clearRecordedEvents();
    recordState = Idle;
}

// Takes the pool of the expansion the reference names, or the project's. If no data comes back,
// list and selection stay as they are.
void MidiPlayer::loadSequenceFile (const PoolReference& reference)
{
    auto* pool = getMidiFilePool (getMainController(), reference);

    if (pool == nullptr)
        return;

    auto item = pool->loadEntry (reference, FindOrLoadWeak);

    if (auto* data = item.getData())
    {
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->loadFromMidiFile (data->getData());
        appendSequenceFrom (seq, true, reference);
    }
}

PoolReference MidiPlayer::getPoolReference() const
{
    // Found by the sequence's index, which works because both lists are kept in step; with no
    // sequence selected the reference is empty.
    return poolReferences[currentSequenceIndex.load()];
}

juce::Identifier MidiPlayer::getSequenceId() const
{
    if (auto seq = getCurrentSequence())
        return seq->getId();

    return {};
}

bool MidiPlayer::setTimeSignature (const OrvaMidiSequence::TimeSignature& newSignature)
{
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    // Tested before anything is changed, so a refused signature leaves the sequence as it was.
    if (const auto problem = newSignature.findProblem(); problem.isNotEmpty())
    {
        const auto text = "MIDI player " + getId() + ": the time signature was refused: " + problem;
        juce::Logger::writeToLog (text);
        getMainController()->getDebugLogger().logMessage (text);
        return false;
    }

    seq->applyTimeSignature (newSignature);
    refreshPositionFromTicks();
    // Synchronous, unlike after an edit: the listeners have been called, on this thread, when the
    // method returns.
    notifySequenceListeners (juce::sendNotificationSync);
    return true;
}

void MidiPlayer::applyEdit (const juce::Array<OrvaEvent>& newEvents)
{
    // Built before the lock: the constructor reads the present events, which is the state an undo
    // returns to.
    auto action = std::make_unique<EditAction> (this, newEvents, getSampleRate(), getMainBpm());
    const juce::ScopedLock ul (undoLock);

    if (auto* um = getUndoManager())
    {
        // Without a new transaction juce::UndoManager would join this edit to the previous one,
        // and one undo would take back both.
        if (ownedUndoManager != nullptr)
            ownedUndoManager->beginNewTransaction();

        // The manager takes ownership, hence release(). In the other branch the unique_ptr frees
        // the action once it has run.
        um->perform (action.release());
    }
    else
    {
        action->perform();
    }
}

void MidiPlayer::reloadCurrentSequence()
{
    if (getCurrentSequence() == nullptr)
        return;

    // Sequences made by scripts have no file to reload.
    const auto reference = getPoolReference();
    auto* pool = getMidiFilePool (getMainController());

    if (! reference.isValid() || pool == nullptr)
        return;

    auto item = pool->loadEntry (reference, FindOrLoadWeak);

    if (auto* data = item.getData())
    {
        OrvaMidiSequence::Ptr temp (new OrvaMidiSequence());
        temp->loadFromMidiFile (data->getData());
        // Goes through applyEdit(), so a reload can be undone and the sequence object, with its
        // id, stays the same.
        applyEdit (temp->toEventList (getSampleRate(), getMainBpm()));
    }
}

void MidiPlayer::emptyCurrentSequence()
{
    // Otherwise the next completed take would write the old recorded events back into the emptied
    // sequence.
    clearRecordedEvents();
    applyEdit ({});
}

juce::File MidiPlayer::getMidiFilesFolder() const
{
    auto* handler = getMainController()->getProjectFileHandler();

    if (handler == nullptr)
        return {};

    auto folder = handler->getFolderOfType (FileHandlerBase::MidiFiles);

    // When the handler names no folder for this type, the usual subfolder of the project's root is
    // taken.
    if (folder == juce::File())
        folder = handler->getRootDirectory().getChildFile (FileHandlerBase::getSubDirectoryName (FileHandlerBase::MidiFiles));

    return folder;
}

// Writes the current track into the track trackIndex, counted from 0, of a MIDI file. There are
// three cases: a track of an existing file is replaced, an existing file with fewer tracks is
// filled up first, or a new file is made. The returned value tells whether the file was written.
bool MidiPlayer::saveAsMidiFile (const juce::String& fileName, int trackIndex)
{
    const auto refuse = [&fileName] (const juce::String& reason)
    {
        juce::Logger::writeToLog ("The MIDI file " + fileName.quoted() + " was not saved: " + reason);
        return false;
    };

    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    if (trackIndex < 0)
        return refuse ("the track index is negative.");

    // The header counts the tracks in 16 bits.
    if (trackIndex >= maxMidiFileTracks)
        return refuse ("a MIDI file holds at most " + juce::String (maxMidiFileTracks) + " tracks; the track index "
                       + juce::String (trackIndex) + " lies beyond them.");

    // Only files inside the MIDI-files folder are written: the project's, or
    // that of the expansion the name points into.
    const PoolReference named (getMainController(), fileName, FileHandlerBase::MidiFiles);
    auto* expansion = named.getMode() == PoolReference::ExpansionFile ? getExpansionFor (getMainController(), named) : nullptr;
    const auto folder = expansion != nullptr ? expansion->getFolderOfType (FileHandlerBase::MidiFiles) : getMidiFilesFolder();
    const juce::String projectWildcard ("{PROJECT_FOLDER}");
    juce::File target;

    if (folder == juce::File())
        return refuse ("there is no MIDI files folder.");

    // A ".." segment could lead out of the folder again, whichever branch below resolves the name.
    if (hasParentSegment (fileName))
        return refuse ("it must lie inside the MIDI files folder.");

    if (expansion != nullptr)
    {
        target = named.getFile();
    }
    else if (fileName.startsWith (projectWildcard))
    {
        const auto relative = fileName.substring (projectWildcard.length()).replaceCharacter ('\\', '/');

        // getChildFile() takes an absolute path as it stands and would forget the folder. So
        // "{PROJECT_FOLDER}a.mid" is accepted and "{PROJECT_FOLDER}/a.mid" is not.
        if (relative.isEmpty() || relative.startsWithChar ('/'))
            return refuse ("it must lie inside the MIDI files folder.");

        target = folder.getChildFile (relative);
    }
    else if (juce::File::isAbsolutePath (fileName))
    {
        target = juce::File (fileName);
    }

    // Applies to the three branches above alike. A plain relative name matches none of them,
    // leaves target empty and is refused here too.
    if (target == juce::File() || ! target.isAChildOf (folder) || target.isDirectory())
        return refuse ("it must lie inside the MIDI files folder.");

    // -1 means that the player has no track of its own to name, so the one selected in the
    // sequence is saved.
    const int trackToSave = currentTrackIndex.load() == -1 ? seq->getCurrentTrackIndex() : currentTrackIndex.load();
    juce::MidiMessageSequence copy;

    {
        const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
        auto* track = seq->getTrack (trackToSave);

        if (track == nullptr)
            return false;

        // Copied under the sequence's lock; the events added and rescaled below touch neither the
        // sequence nor what is playing.
        copy = *track;
    }

    const auto sig = seq->getTimeSignature();
    const double lengthInTicks = seq->getLengthInTicks();

    copy.addEvent (timeSignatureEvent (sig, 0.0));
    // The end-of-track event sits at the sequence's full length, so empty bars after the last note
    // are kept in the file.
    copy.addEvent (rawMessage ({ 0xFF, 0x2F, 0x00 }, lengthInTicks));
    copy.sort();

    const PoolReference reference (getMainController(), target.getFullPathName(), FileHandlerBase::MidiFiles);
    auto* pool = getMidiFilePool (getMainController(), reference);

    if (pool == nullptr)
        return refuse ("there is no MIDI file pool.");

    // The file plays at the tempo the sequence plays at, unless it has a tempo of its own.
    const auto tempo = tempoEvent (getMainBpm(), 0.0);

    // Adds the tempo only to a copy without one, so a tempo of the track's own isn't contradicted
    // at tick 0.
    const auto giveCopyTheTempo = [&copy, &tempo]
    {
        if (! holdsTempo (copy))
        {
            copy.addEvent (tempo);
            copy.sort();
        }
    };

    bool ok = false;

    if (reference.fileExists())
    {
        auto item = pool->loadEntry (reference, ReloadOrLoadStrong);
        auto* data = item.getData();

        if (data == nullptr)
            return false;

        // A reference into the data that item holds: it must not be used once item is reset below.
        auto& pooled = data->getData();
        // A positive format counts ticks per quarter. In a file with 480, an event one quarter
        // into the sequence is moved to tick 480; unscaled, the track would run at another pace
        // than its neighbours.
        const int timeFormat = pooled.getTimeFormat();

        // The saved track follows the resolution of the file it goes into.
        if (timeFormat > 0 && timeFormat != (int) OrvaMidiSequence::ticksPerQuarter)
            for (auto* e : copy)
                e->message.setTimeStamp (e->message.getTimeStamp() * (double) timeFormat / OrvaMidiSequence::ticksPerQuarter);

        const double endTick = timeFormat > 0 ? lengthInTicks * (double) timeFormat / OrvaMidiSequence::ticksPerQuarter : lengthInTicks;

        // In a file whose tracks play together a tempo in one of them counts for the others too,
        // so a second one is left out.
        if (! otherTrackHoldsTempo (pooled, trackIndex))
            giveCopyTheTempo();

        if (trackIndex < pooled.getNumTracks())
        {
            // juce::MidiFile can append tracks but not exchange one, so the file is put together
            // anew with the copy in its place.
            juce::MidiFile newFile;
            newFile.setTicksPerQuarterNote (timeFormat > 0 ? timeFormat : (int) OrvaMidiSequence::ticksPerQuarter);

            for (int i = 0; i < pooled.getNumTracks(); ++i)
                newFile.addTrack (i == trackIndex ? copy : *pooled.getTrack (i));

            ok = writeMidiFile (target, newFile);
            // The entry is let go before the pool is emptied and filled from the folder again, so
            // that later loads find the new contents.
            item = {};
            pool->clearData();
            pool->loadAllFilesFromFolder();
            pool->loadEntry (reference, ReloadOrLoadStrong);
        }
        else
        {
            // A file with 2 tracks and trackIndex 4 gets fillers at 2 and 3, and the copy becomes
            // track 4. Each filler holds a centred pitch wheel, the time signature and an end at
            // the sequence's length in the file's own ticks.
            for (int i = pooled.getNumTracks(); i < trackIndex; ++i)
            {
                juce::MidiMessageSequence filler;
                filler.addEvent (rawMessage ({ 0xE0, 0x00, 0x40 }, 0.0));
                filler.addEvent (timeSignatureEvent (sig, 0.0));
                filler.addEvent (rawMessage ({ 0xFF, 0x2F, 0x00 }, endTick));
                pooled.addTrack (filler);
            }

            pooled.addTrack (copy);
            ok = writeMidiFile (target, pooled);
            // pooled was extended in memory before the write. Loading the entry again brings the
            // pool back in line with the disk, also when the write failed.
            item = {};
            pool->loadEntry (reference, ReloadOrLoadStrong);
        }
    }
    else
    {
        juce::MidiFile newFile;
        newFile.setTicksPerQuarterNote ((int) OrvaMidiSequence::ticksPerQuarter);

        // The fillers of a new file carry the tempo, so the copy needs it itself only when it is
        // the first track.
        for (int i = 0; i < trackIndex; ++i)
        {
            juce::MidiMessageSequence filler;
            filler.addEvent (tempo);
            newFile.addTrack (filler);
        }

        if (trackIndex == 0)
            giveCopyTheTempo();

        newFile.addTrack (copy);
        ok = writeMidiFile (target, newFile);
        pool->loadEntry (reference, ReloadOrLoadStrong);
    }

    return ok;
}

// Lets go of undoManager once the owned manager it points to is gone. applyEdit(), undo() and
// redo() call this with undoLock held.
juce::UndoManager* MidiPlayer::getUndoManager()
{
    if (ownedUndoManager == nullptr && undoManager != nullptr)
        undoManager = nullptr;

    return undoManager;
}

void MidiPlayer::setUndoEnabled (bool shouldBeEnabled)
{
    const juce::ScopedLock ul (undoLock);

    if (ownedUndoManager == nullptr)
        return;

    // Cleared when switching on as well as off: edits made without undo are missing from the
    // history, and older actions would restore a state from before them.
    ownedUndoManager->clearUndoHistory();
    undoManager = shouldBeEnabled ? ownedUndoManager.get() : nullptr;
}

bool MidiPlayer::undo()
{
    const juce::ScopedLock ul (undoLock);
    auto* um = getUndoManager();
    // False when undo is off, when there is nothing to take back or when the action refuses.
    return um != nullptr && um->undo();
}

bool MidiPlayer::redo()
{
    const juce::ScopedLock ul (undoLock);
    auto* um = getUndoManager();
    return um != nullptr && um->redo();
}

void MidiPlayer::addSequenceListener (SequenceListener* l)
{
    sequenceListeners.add (l);
}

void MidiPlayer::removeSequenceListener (SequenceListener* l)
{
    sequenceListeners.remove (l);
}

void MidiPlayer::notifySequenceListeners (juce::NotificationType n)
{
    if (n == juce::sendNotificationAsync)
    {
        // The player may be gone when the message is delivered; the weak reference then yields
        // null and nothing is called.
        juce::WeakReference<MidiPlayer> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* p = weak.get())
                p->notifySequenceListeners (juce::sendNotificationSync);
        });
        return;
    }

    // Looked up at delivery, so after an asynchronous call the listeners get the sequence that is
    // current then, not the one at the time of the request.
    auto seq = getCurrentSequence();

    sequenceListeners.call ([&seq] (SequenceListener& l)
    {
        if (seq != nullptr)
            l.onSequenceLoaded (seq);
        else
            l.onSequencesCleared();
    });
}

//==============================================================================
juce::ValueTree MidiPlayer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    // Stored as attribute values, so sequence and track count from 1 here, as
    // restoreFromValueTree() expects.
    v.setProperty (currentSequenceId, getAttribute (CurrentSequence), nullptr);
    v.setProperty (currentTrackId, getAttribute (CurrentTrack), nullptr);
    v.setProperty (loopEnabledId, getAttribute (LoopEnabled), nullptr);
    v.setProperty (playbackSpeedId, getAttribute (PlaybackSpeed), nullptr);

    juce::ValueTree files (midiFilesId);
    juce::ReferenceCountedArray<OrvaMidiSequence> listed;

    // Only the list is copied under its lock: the audio thread never waits
    // for the sequences to be written.
    {
        const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);
        // Copies the pointers, and with them a share in each sequence, so none is freed while it
        // is being written.
        listed = sequences;
    }

    for (int i = 0; i < listed.size(); ++i)
    {
        auto child = listed.getObjectPointerUnchecked (i)->exportAsValueTree();
        // The same index in both lists; a sequence that came from no file has an empty reference
        // here.
        child.setProperty (fileNameId, poolReferences[i].getReferenceString(), nullptr);
        files.addChild (child, -1, nullptr);
    }

    v.addChild (files, -1, nullptr);
    return v;
}

void MidiPlayer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);

    clearSequences();

    for (const auto& child : v.getChildWithName (midiFilesId))
    {
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->restoreFromValueTree (child);
        // The contents come from the saved state, not from the file; the reference is kept for a
        // later reload. Nothing is selected yet.
        appendSequenceFrom (seq, false, PoolReference (getMainController(), child.getProperty (fileNameId).toString(), FileHandlerBase::MidiFiles));
    }

    // After the sequences: the number is limited to the list, so set earlier it would end as no
    // sequence. The track follows because it is selected in the current sequence. A missing
    // property means 0, or normal speed for the last one.
    setInternalAttribute (CurrentSequence, (float) v.getProperty (currentSequenceId, 0.0));
    setInternalAttribute (CurrentTrack, (float) v.getProperty (currentTrackId, 0.0));
    setInternalAttribute (LoopEnabled, (float) v.getProperty (loopEnabledId, 0.0));
    setInternalAttribute (PlaybackSpeed, (float) v.getProperty (playbackSpeedId, 1.0));
}

} // namespace orva
