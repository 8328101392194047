/*
 * Plays the notes of a selected MIDI sequence into the event buffer of each audio block, records
 * incoming events, and writes the result back to the sequence or to a MIDI file. play(), stop()
 * and record() set the state and a time offset; handleBlock() acts on them and moves the position
 * on. The position is a fraction of the sequence length, with -1 for stopped, while ticksSincePlay
 * counts ticks and gives the position back after a loop or a seek. Edits run through EditAction so
 * that they can be undone. sequenceLock guards the list of sequences and recordLock the recorded
 * events.
 */
#include "ov_modules/midi/MidiPlayer.h"

#include <cmath>

#include "files/Expansion.h"
#include "files/ExpansionHandler.h"
#include "files/Pool.h"
#include "files/PoolCollection.h"
#include "ov_core/main_controller/SampleManager.h"
#include "ov_core/services/DebugLogger.h"

namespace orva {

namespace {
const juce::Identifier currentSequenceId ("CurrentSequence");
const juce::Identifier currentTrackId ("CurrentTrack");
const juce::Identifier loopEnabledId ("LoopEnabled");
const juce::Identifier playbackSpeedId ("PlaybackSpeed");
const juce::Identifier midiFilesId ("MidiFiles");
const juce::Identifier fileNameId ("FileName");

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
    // An expansion without a pool collection also ends up with the project's pool.
    if (auto* e = getExpansionFor (mc, reference))
        if (auto* pools = e->getPoolCollection())
            return pools->getMidiFilePool();

    return getMidiFilePool (mc);
}

/** Shortest loop, in sequence lengths: one beat. None for a sequence without bars. */
double getMinimumLoopLength (const OrvaMidiSequence::TimeSignature& sig) noexcept
{
    const double beats = sig.denominator * sig.numBars;
    // A product that is zero, negative or not finite gives 0, which lets the loop start and the
    // loop end meet.
    return beats > 0.0 && std::isfinite (beats) ? 1.0 / beats : 0.0;
}

juce::MidiMessage rawMessage (std::initializer_list<juce::uint8> bytes, double tick)
{
    // The bytes are used as they stand, so the caller supplies the complete message, including the
    // length byte of a meta event.
    const juce::Array<juce::uint8> data (bytes);
    return juce::MidiMessage (data.getRawDataPointer(), data.size(), tick);
}

juce::MidiMessage timeSignatureEvent (const OrvaMidiSequence::TimeSignature& sig, double tick)
{
    int power = 0;

    // MIDI files store the denominator as a power of two. For 8 the loop passes 1, 2 and 4 and
    // ends at power 3; the limit of 31 ends it for huge values.
    while (power < 31 && std::ldexp (1.0, power) < sig.denominator)
        ++power;

    // The numerator has a single byte in the message, so larger values are limited rather than
    // wrapped.
    const auto nominator = (juce::uint8) juce::jlimit (0, 255, (int) sig.nominator);
    return rawMessage ({ 0xFF, 0x58, 0x04, nominator, (juce::uint8) power, 0x01, 0x60 }, tick);
}

/** Writes through a temporary file, so a failed write leaves the old file as it was. */
bool writeMidiFile (const juce::File& target, const juce::MidiFile& midi)
{
    target.getParentDirectory().createDirectory();
    // The temporary file lies beside the target, so the folder has to exist before this line.
    juce::TemporaryFile temp (target);

    {
        // The inner scope closes the stream before the temporary file takes the place of the
        // target.
        juce::FileOutputStream fos (temp.getFile(), 16384);

        if (! fos.openedOk() || ! midi.writeTo (fos, 1))
            return false;

        // Writes out what is still buffered, so that an error in the last bytes shows in the
        // status below.
        fos.flush();

        if (fos.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

bool hasParentSegment (const juce::String& path)
{
    // Both kinds of slash separate segments, and a segment has to be exactly two dots: "a\..\b" is
    // found, "a..b/c" is not.
    auto segments = juce::StringArray::fromTokens (path.replaceCharacter ('\\', '/'), "/", {});
    return segments.contains ("..");
}
} // namespace

//==============================================================================
/** Hands a recording that ends on the audio thread to the message thread,
    which queues its completion. */
struct MidiPlayer::RecordingFinisher : public PooledUIUpdater::Broadcaster,
                                       public PooledUIUpdater::Listener
{
    explicit RecordingFinisher (MidiPlayer& p) : player (p)
    {
        enablePooledUpdate (p.getMainController()->getGlobalUIUpdater());
        addPooledChangeListener (this);
    }

    ~RecordingFinisher() override { removePooledChangeListener (this); }

    void handlePooledMessage (PooledUIUpdater::Broadcaster*) override
    {
        // Takes the request and clears it in one step, so one finished recording queues one
        // completion however many messages arrive.
        if (! pending.exchange (false))
            return;

        const double position = pendingPosition.load();
        player.getMainController()->getSampleManager().addPreloadFunction (&player, [position] (Processor* p)
        {
            // The cast relies on p being the player handed over as the first argument above.
            static_cast<MidiPlayer*> (p)->completeRecording (position);
            return SafeFunctionCall::Status::OK;
        });
    }

    MidiPlayer& player;
    std::atomic<bool> pending { false };
    std::atomic<double> pendingPosition { 0.0 };
};

//==============================================================================
MidiPlayer::EditAction::EditAction (MidiPlayer* p, const juce::Array<OrvaEvent>& events, double sr, double tempo)
    : player (p), newEvents (events), sampleRate (sr), bpm (tempo)
{
    if (auto seq = p->getCurrentSequence())
    {
        // Taken before the edit. The events on both sides are lists in samples, so the sample rate
        // and tempo of this moment are kept and used again for each later undo or redo.
        signature = seq->getTimeSignature();
        oldEvents = seq->toEventList (sampleRate, bpm);
        sequenceId = seq->getId();
    }
}

bool MidiPlayer::EditAction::perform() { return apply (newEvents); }
bool MidiPlayer::EditAction::undo() { return apply (oldEvents); }

bool MidiPlayer::EditAction::apply (juce::Array<OrvaEvent> events)
{
    auto* p = player.get();

    // The action can outlive the player or the selection. The id keeps old events from being
    // written into a different sequence; juce::UndoManager clears its history when an undo returns
    // false.
    if (p == nullptr || p->getSequenceId() != sequenceId)
        return false;

    auto seq = p->getCurrentSequence();

    // Still needed after the id test: without a sequence on both occasions the two ids are empty
    // and equal.
    if (seq == nullptr)
        return false;

    seq->fromEventList (events, bpm, sampleRate);
    // Puts back the signature captured at construction, with its loop range, whichever direction
    // the edit goes.
    seq->applyTimeSignature (signature);
    // The length may have changed with the events, so the position and the cursor are worked out
    // again from the ticks.
    p->refreshPositionFromTicks();
    p->notifySequenceListeners (juce::sendNotificationAsync);
    return true;
}

//==============================================================================
MidiPlayer::MidiPlayer (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      ownedUndoManager (std::make_unique<juce::UndoManager> (30000, 30))
{
    for (const char* name : { "Stop", "Play", "Record", "CurrentPosition", "CurrentSequence", "CurrentTrack", "ClearSequences", "PlaybackSpeed" })
        parameterNames.add (name);

    // The ranges follow the attribute indices, not the names above. Choosing
    // a sequence or a track frees the recorded events: structural.
    const AttributeRange listNumber { 0.0f, (float) maxListNumber };
    setAttributeRange (CurrentPosition, AttributeRanges::normalised);
    setAttributeRange (CurrentSequence, listNumber.structural());
    setAttributeRange (CurrentTrack, listNumber.structural());
    setAttributeRange (LoopEnabled, AttributeRanges::toggle);
    setAttributeRange (LoopStart, AttributeRanges::normalised);
    setAttributeRange (LoopEnd, AttributeRanges::normalised);
    setAttributeRange (PlaybackSpeed, { (float) minPlaybackSpeed, (float) maxPlaybackSpeed });
    setAttributeRange (numSpecialParameters, { 0.0f, 0.0f }); // a name without an attribute

    recordingFinisher = std::make_unique<RecordingFinisher> (*this);
    mc->addTempoListener (this);
}

MidiPlayer::~MidiPlayer()
{
    getMainController()->removeTempoListener (this);
    // The finisher holds a plain reference to the player, so it goes while the members it uses
    // still exist.
    recordingFinisher = nullptr;
    // From here on weak references to the player give null, which turns notifications still queued
    // on the message thread into no-ops.
    masterReference.clear();
    sequences.clear();
    sequenceListeners.clear();
    poolReferences.clear();
    recordedEvents.clear();
    ownedUndoManager = nullptr;
}

double MidiPlayer::ticksToSamples (double ticks, double bpm, double sampleRate) noexcept
{
    // A tempo of 0 counts as 120 bpm. If a quarter is 24000 samples long, half of ticksPerQuarter
    // gives 12000 samples.
    const auto samplesPerQuarter = (double) OrvaMidiSequence::getSamplesPerQuarter (bpm == 0.0 ? 120.0 : bpm, sampleRate);
    return samplesPerQuarter * ticks / OrvaMidiSequence::ticksPerQuarter;
}

double MidiPlayer::getMainBpm() const noexcept
{
    const double bpm = getMainController()->getBpm();
    return bpm > 0.0 ? bpm : 120.0;
}

void MidiPlayer::onTempoChanged (double bpm) noexcept
{
    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (bpm, getSampleRate());
    // The inverse of the samples per quarter, scaled to ticks. Without a usable quarter length the
    // factor is 0 and playback stands still instead of dividing by zero.
    ticksPerSample = samplesPerQuarter > 0 ? OrvaMidiSequence::ticksPerQuarter / (double) samplesPerQuarter : 0.0;
}

void MidiPlayer::prepareToPlay (double sampleRate, int blockSize)
{
    MidiProcessor::prepareToPlay (sampleRate, blockSize);
    // The ticks per sample depend on the sample rate as well as on the tempo, so a new rate needs
    // the same update.
    onTempoChanged (getMainBpm());
}

//==============================================================================
float MidiPlayer::readAttribute (int index) const
{
    switch (index)
    {
        case CurrentPosition: return (float) getPlaybackPosition();
        // Sequences and tracks count from 1 on the outside and from 0 inside. An index of -1,
        // nothing selected, therefore reads as 0.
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
            if (auto seq = getCurrentSequence())
            {
                const auto& sig = seq->getTimeSignature();
                const float position = juce::jlimit ((float) sig.loopStart, (float) sig.loopEnd, v);
                ticksSincePlay = seq->lengthInQuarters() * OrvaMidiSequence::ticksPerQuarter * (double) position;
                refreshPositionFromTicks();
            }
            break;
        }
        case CurrentSequence:
        {
            // The reverse of readAttribute(): 1 selects index 0 and 0 selects nothing. With three
            // sequences, 7 ends up at index 2; with none, any number gives -1.
            currentSequenceIndex = juce::jlimit (-1, sequences.size() - 1, (int) (v - 1.0f));
            clearRecordedEvents();
            // The recorded events belonged to the earlier selection. Idle makes the next record()
            // prepare a new list from the sequence chosen now.
            recordState = Idle;
            refreshPositionFromTicks();
            break;
        }
        case CurrentTrack:
        {
            // There is no "no track" here: 0 and 1 both select the first track.
            currentTrackIndex = juce::jmax (0, (int) (v - 1.0f));

            if (auto seq = getCurrentSequence())
                seq->selectTrack (currentTrackIndex.load());

            clearRecordedEvents();
            recordState = Idle;
            break;
        }
        case LoopEnabled:
            loopEnabled = v > 0.5f;
            break;
        case LoopStart:
        {
            const double value = juce::jlimit (0.0, 1.0, (double) v);

            if (auto seq = getCurrentSequence())
            {
                auto& sig = seq->getTimeSignature();
                // The start keeps the minimum length away from the end. With the end at 0.5 and a
                // minimum of 0.125, a request for 0.45 becomes 0.375.
                sig.loopStart = juce::jmin (value, sig.loopEnd - getMinimumLoopLength (sig));

                if (sig.loopEnd < sig.loopStart)
                    sig.loopEnd = sig.loopStart;
            }

            refreshPositionFromTicks();
            break;
        }
        case LoopEnd:
        {
            const double value = juce::jlimit (0.0, 1.0, (double) v);

            if (auto seq = getCurrentSequence())
            {
                auto& sig = seq->getTimeSignature();
                // The mirror of LoopStart: with the start at 0.5 and a minimum of 0.125, a request
                // for 0.55 becomes 0.625.
                sig.loopEnd = juce::jmax (value, sig.loopStart + getMinimumLoopLength (sig));

                if (sig.loopStart > sig.loopEnd)
                    sig.loopStart = sig.loopEnd;
            }

            refreshPositionFromTicks();
            break;
        }
        case PlaybackSpeed:
        {
            // Setting the speed that is already in use does nothing, so repeated equal values do
            // not call allNotesOff().
            if ((double) v != playbackSpeed.load())
            {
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
    // handleBlock() may leave the position past the end, so 1.25 reads as 0.25. The stopped marker
    // -1 reads as zero, as does a value that is not a number.
    const double p = std::fmod (currentPosition.load(), 1.0);
    return std::isnan (p) ? 0.0 : p;
}

double MidiPlayer::getLoopStart() const noexcept
{
    if (auto seq = getCurrentSequence())
        return seq->getTimeSignature().loopStart;

    return 0.0;
}

double MidiPlayer::getLoopEnd() const noexcept
{
    if (auto seq = getCurrentSequence())
        return seq->getTimeSignature().loopEnd;

    return 1.0;
}

double MidiPlayer::getPositionFromTicks() const noexcept
{
    if (auto seq = getCurrentSequence())
    {
        const auto& sig = seq->getTimeSignature();
        const double length = seq->getLengthInTicks();
        const double loopLength = (sig.loopEnd - sig.loopStart) * length;

        // Wraps the ticks into the loop and adds the loop start. With 1000 ticks and a loop from
        // 0.25 to 0.75, 600 ticks wrap to 100, plus 250 gives 0.35. An empty loop or sequence
        // skips this and returns 0, as fmod by zero gives no number.
        if (loopLength > 0.0)
            return (std::fmod (ticksSincePlay.load(), loopLength) + sig.loopStart * length) / length;
    }

    return 0.0;
}

void MidiPlayer::refreshPositionFromTicks() noexcept
{
    if (auto seq = getCurrentSequence())
    {
        // Position and cursor are set together; moving one without the other would play events
        // from a different place than the one shown.
        currentPosition = getPositionFromTicks();
        seq->seekToPosition (currentPosition.load());
    }
}

//==============================================================================
void MidiPlayer::handleBlock (OrvaEventBuffer& buffer, int numSamples) noexcept
{
    // processOrvaEvent() needs the block size to find the start of the block for a recorded event,
    // so it is noted even when nothing plays.
    lastBlockSize = numSamples;

    // A value that is not a number would fail each comparison below, so it is treated as stopped.
    if (std::isnan (currentPosition.load()))
        currentPosition = -1.0;

    if (currentSequenceIndex.load() < 0 || currentPosition.load() == -1.0)
        return;

    // The counted pointer keeps the sequence alive for this block even if another thread removes
    // it from the list meanwhile.
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return;

    const auto& sig = seq->getTimeSignature();

    // Has to come before the wrap further down, which would bring the position back into the loop
    // and hide that the end was passed. A recording stops here even with the loop on, so it lasts
    // for one pass at most.
    if (currentPosition.load() > sig.loopEnd && (! loopEnabled.load() || isRecording()))
    {
        stop (0);
        return;
    }

    // stop() has already set -1, so this is reached when a seek or a loop change has moved the
    // position of a stopped player. It goes back to the stopped marker.
    if (playState.load() == Stop)
    {
        seq->rewindCursor();
        currentPosition = -1.0;
        timeStampForNextCommand = 0;
        return;
    }

    seq->selectTrack (currentTrackIndex.load());

    // This is where a loop starts over: a position past the loop end is worked out again from the
    // ticks. It also moves a fresh start at 0 to the loop start.
    if (currentPosition.load() < sig.loopStart || currentPosition.load() > sig.loopEnd)
        refreshPositionFromTicks();

    const double speed = playbackSpeed.load();
    const int startOffset = timeStampForNextCommand.load();
    // A command in the middle of a block leaves only the rest of it to play: with 512 samples and
    // an offset of 128, 384 samples count.
    const double delta = ticksPerSample.load() * speed * (double) (numSamples - startOffset);
    const double length = seq->getLengthInTicks();

    // Everything below divides by the length or scales with it.
    if (length == 0.0)
        return;

    const double start = getPlaybackPosition() * length;
    double end = start + delta;

    if (! loopEnabled.load())
        end = juce::jmin (end, length);

    // Keeps the range from running backwards when the cap above lies before the start.
    end = juce::jmax (end, start);

    const double bpm = getMainBpm();
    const double sampleRate = getSampleRate();
    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (bpm, sampleRate);
    const int channel = currentTrackIndex.load() + 1;
    const double loopLength = (sig.loopEnd - sig.loopStart) * length;
    const bool bypassed = isBypassed();
    auto& eventIds = getMainController()->getEventHandler();

    // Remembers the first sixteen events of this block. When a loop is shorter than the block, the
    // cursor can come round to one of them again, and that ends the search instead of repeating it
    // without end.
    const juce::MidiMessageSequence::MidiEventHolder* seen[16] = {};

    while (auto* e = seq->nextEventInRange (start, end))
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

        // Note-offs are fetched through their note-on below. A bypassed player still takes events
        // from the sequence and moves on, so it is in time when the bypass ends.
        if (bypassed || ! e->message.isNoteOn())
            continue;

        double offset = e->message.getTimeStamp() - start;

        // A negative distance means the event lies after the jump back to the loop start. With a
        // loop from 250 to 750 ticks and a start at 700, an event at 260 gives -440, and adding
        // 500 puts it 60 ticks ahead.
        if (offset < 0.0)
            offset += loopLength;

        // At double speed the sequence covers two ticks in the time of one, so 100 ticks ahead are
        // reached after the time of 50.
        offset /= speed;
        const auto timeStamp = (juce::int64) startOffset + (juce::int64) ((double) samplesPerQuarter * offset / OrvaMidiSequence::ticksPerQuarter);

        OrvaEvent on (e->message);
        // The sum is made in 64 bits and limited before the cast, so a long distance cannot
        // overflow the time stamp.
        on.setTimeStamp ((int) juce::jlimit ((juce::int64) 0, (juce::int64) OrvaEvent::maxWrittenTimeStamp, timeStamp));
        on.setChannel (channel);
        on.makeArtificial();
        // The note-on is registered before it is copied into the buffer, and before the note-off
        // asks for its id below.
        eventIds.pushArtificialNoteOn (on);
        buffer.addEvent (on);

        if (auto* noteOff = seq->getNoteOffForCurrentEvent())
        {
            OrvaEvent off (noteOff->message);
            off.makeArtificial();

            double offTicks = noteOff->message.getTimeStamp() - start;

            // The note-off stands earlier in the sequence than the start of this range, so the
            // note reaches across the end and its stop belongs to the next round.
            if (offTicks < 0.0)
                offTicks += length;

            const double samples = ticksToSamples (offTicks, bpm, sampleRate);
            const int sampleOffset = (int) juce::jlimit (0.0, (double) OrvaEvent::maxWrittenTimeStamp, samples);

            // Set before the id is asked for, because the lookup gets this event and the note-on
            // was registered with the same channel.
            off.setChannel (channel);
            off.setEventId (eventIds.getEventIdForNoteOff (off));
            off.setTimeStamp (sampleOffset);

            // With 512 samples, a note-off at 511 still goes into this buffer; one at 700 has to
            // wait for a later block.
            if (sampleOffset < numSamples)
                buffer.addEvent (off);
            else
                addEventToFutureBuffer (off);
        }
    }

    // The position is not limited here. If it passes the loop end, the next call sees that and
    // either stops or wraps it.
    currentPosition = currentPosition.load() + delta / length;
    ticksSincePlay = ticksSincePlay.load() + delta;
    // The offset belongs to the block in which the command came; the next block plays from its
    // first sample.
    timeStampForNextCommand = 0;
}

void MidiPlayer::processOrvaEvent (OrvaEvent& e) noexcept
{
    if (isBypassed())
        return;

    // Stops the player whether or not it is recording, at the time of the event within the block.
    if (e.isAllNotesOff())
    {
        stop (e.getTimeStamp());
        return;
    }

    // The player marks its own notes as artificial, so this test keeps playback from being
    // recorded a second time. Until the list is Prepared, and while it is being flushed, events
    // are not recorded.
    if (! isRecording() || e.isArtificial() || recordState.load() != Prepared)
        return;

    if (auto seq = getCurrentSequence())
    {
        const double ticks = seq->lengthInQuarters() * getPlaybackPosition() * OrvaMidiSequence::ticksPerQuarter;
        const auto samples = (juce::int64) ticksToSamples (ticks, getMainBpm(), getSampleRate());

        OrvaEvent copy (e);
        copy.setChannel (currentTrackIndex.load() + 1);
        // The position is taken as the end of the block, so its size is subtracted to find the
        // start. At sample 10000 with a block of 512, an event at 100 is recorded at 9588. Near
        // the beginning the start is held at 0.
        const auto timeStamp = juce::jmax ((juce::int64) 0, samples - lastBlockSize) + e.getTimeStamp();
        copy.setTimeStamp ((int) juce::jmin ((juce::int64) OrvaEvent::maxWrittenTimeStamp, timeStamp));

        // Never waits and never grows the list here: an event that finds the
        // list busy or full is not recorded.
        const juce::SpinLock::ScopedTryLockType sl (recordLock);

        if (sl.isLocked() && recordedEvents.size() < recordCapacity)
        {
            recordedEvents.add (copy);
            // Mirrors the list size in an atomic, so the code that ends a recording can test for
            // an empty list without taking the lock.
            numRecordedEvents.store (recordedEvents.size());
        }
    }
}

//==============================================================================
bool MidiPlayer::play (int timestampInBuffer)
{
    sendPooledChangeMessage();

    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    // Play during a recording ends the recording but keeps the position, so the music carries on.
    // Otherwise playback starts from the beginning.
    if (isRecording())
    {
        finishRecording();
    }
    else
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

    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    // Comes before the position is set to -1 below, because the end of the recording is worked out
    // from the current position.
    if (isRecording())
        finishRecording();

    seq->rewindCursor();
    playState = Stop;
    timeStampForNextCommand = timestampInBuffer;
    currentPosition = -1.0;
    return true;
}

bool MidiPlayer::record (int timestampInBuffer)
{
    sendPooledChangeMessage();

    // Recording from a stopped player starts at the beginning; from a playing one it joins in
    // where playback is.
    if (playState.load() == Stop)
    {
        currentPosition = 0.0;
        ticksSincePlay = 0.0;

        if (auto seq = getCurrentSequence())
            seq->rewindCursor();
    }

    playState = Record;
    timeStampForNextCommand = timestampInBuffer;
    // Turns the ticks into a position within the loop and moves the cursor there, so a start with
    // 0 ticks begins at the loop start.
    refreshPositionFromTicks();

    // Once Prepared, the list stays as it is and a further recording adds to it. Preparing again
    // would replace it with the events of the sequence.
    if (recordState.load() == Idle)
        prepareRecording();

    return false;
}

//==============================================================================
void MidiPlayer::clearRecordedEvents()
{
    // Declared before the lock, so it is destroyed after it: the old events are freed once the
    // lock is open again, not while the audio thread may be trying for it.
    juce::Array<OrvaEvent> empty;

    const juce::SpinLock::ScopedLockType sl (recordLock);
    recordedEvents.swapWith (empty);
    // With a capacity of 0 the audio thread adds nothing until a new list has been prepared.
    recordCapacity = 0;
    numRecordedEvents.store (0);
}

void MidiPlayer::prepareRecording()
{
    // Set before the job is queued, so a second record() does not queue another one.
    recordState = Preparing;

    getMainController()->getSampleManager().addPreloadFunction (this, [] (Processor* p)
    {
        auto* mp = static_cast<MidiPlayer*> (p);
        juce::Array<OrvaEvent> events;

        // The list starts with the notes the sequence already has, so a recording is added to them
        // instead of replacing them.
        if (auto seq = mp->getCurrentSequence())
            events = seq->toEventList (mp->getSampleRate(), mp->getMainBpm());

        // Leaves room for 2048 new events: 100 existing ones give a capacity of 2148. The memory
        // is allocated here, because the audio thread must not do it.
        const int capacity = juce::jmax (2048, events.size() + 2048);
        events.ensureStorageAllocated (capacity);

        {
            const juce::SpinLock::ScopedLockType sl (mp->recordLock);
            // A swap keeps the lock short. The earlier list ends up in events and is freed after
            // the lock is released.
            mp->recordedEvents.swapWith (events);
            mp->recordCapacity = capacity;
            mp->numRecordedEvents.store (mp->recordedEvents.size());
        }

        // Set last: this state lets processOrvaEvent() add events, so the list has to be in place
        // by then.
        mp->recordState = Prepared;
        return SafeFunctionCall::Status::OK;
    });
}

void MidiPlayer::finishRecording()
{
    // The audio thread does not queue the job itself but leaves that to the finisher on the
    // message thread.
    if (getMainController()->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::AudioThread)
    {
        finishRecordingFromAudioThread();
        return;
    }

    // With nothing recorded or loaded there is nothing to close, and the record state stays as it
    // is.
    if (numRecordedEvents.load() == 0)
        return;

    // Captured now, because stop() sets the position to -1 right after this call while the job may
    // run later.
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
    if (numRecordedEvents.load() == 0)
        return;

    // From here processOrvaEvent() adds nothing more, so the list stays still until the completion
    // has run.
    recordState = Flushing;
    // The position is stored before the flag, since the finisher reads it as soon as it sees the
    // flag set.
    recordingFinisher->pendingPosition = currentPosition.load();
    recordingFinisher->pending = true;
    recordingFinisher->sendPooledChangeMessage();
}

int MidiPlayer::getRecordingEnd (double position) const
{
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return 0;

    const int samplesPerQuarter = OrvaMidiSequence::getSamplesPerQuarter (getMainBpm(), getSampleRate());
    // The last sample before the position. With 24000 samples per quarter, four quarters and a
    // position of 0.5, that is 48000 - 1 = 47999. A position of 0 would give -1 and is limited to
    // 0.
    const double end = std::trunc ((double) samplesPerQuarter * seq->getLengthInTicks() * position / OrvaMidiSequence::ticksPerQuarter) - 1.0;
    return (int) juce::jlimit (0.0, (double) OrvaEvent::maxWrittenTimeStamp, std::isnan (end) ? 0.0 : end);
}

void MidiPlayer::closeRecordedNotes (juce::Array<OrvaEvent>& events, int end)
{
    // The note that sounded, with the transposition included; this is what on and off are compared
    // by.
    const auto playedNote = [] (const OrvaEvent& e) { return e.getNoteNumber() + e.getTransposeAmount(); };

    // The index moves on at the end of the body, because a removal puts the next event at the same
    // index. Note-offs added on the way are visited too and stay, as their note-on is in the list.
    for (int i = 0; i < events.size();)
    {
        // A copy, not a reference: the list can grow or shrink below, which may move its elements.
        const auto e = events[i];

        if (e.isNoteOn())
        {
            const int note = juce::jlimit (0, 127, playedNote (e));
            int noteOffIndex = -1;

            // Ids of the sequence's own pairs (counted from 0) and of incoming
            // notes may coincide: a pair also plays the same note.
            for (int j = 0; j < events.size(); ++j)
            {
                const auto& o = events.getReference (j);

                if (o.isNoteOff() && o.getEventId() == e.getEventId() && playedNote (o) == playedNote (e))
                {
                    noteOffIndex = j;
                    break;
                }
            }

            auto& on = events.getReference (i);

            if (noteOffIndex != -1)
            {
                auto& off = events.getReference (noteOffIndex);

                // The note was held past the jump back to the loop start, so its note-off carries
                // an earlier time. With the note-on at 40000, the note-off at 1000 and the end at
                // 47999, the note-off moves to 47999.
                if (off.getTimeStamp() < on.getTimeStamp())
                    off.setTimeStamp (end);

                // The transposition is folded into the note number of both events, so the pair
                // still matches: 60 with +2 becomes 62 with 0.
                if (on.getTransposeAmount() != 0)
                {
                    on.setNoteNumber (note);
                    on.setTransposeAmount (0);
                    off.setNoteNumber (note);
                    off.setTransposeAmount (0);
                }
            }
            else
            {
                on.setNoteNumber (note);
                on.setTransposeAmount (0);

                // The key was still down when the recording ended, so the note is closed at the
                // end with the same id. The reference to the note-on is not used after the add,
                // which may move the storage.
                OrvaEvent off (OrvaEvent::Type::NoteOff, (uint8_t) note, 1, (uint8_t) on.getChannel());
                off.setEventId (on.getEventId());
                off.setTimeStamp (end);
                events.add (off);
            }
        }
        else if (e.isNoteOff())
        {
            bool hasNoteOn = false;

            for (const auto& other : events)
                if (other.isNoteOn() && other.getEventId() == e.getEventId())
                    hasNoteOn = true;

            if (! hasNoteOn)
            {
                // A note-off without a note-on of its id has nothing to end, for example when the
                // key was pressed before the recording began.
                events.remove (i);
                continue;
            }
        }

        ++i;
    }
}

void MidiPlayer::completeRecording (double position)
{
    if (getCurrentSequence() == nullptr)
    {
        // The selection may have gone between the request and this job; leaving Flushing in place
        // would keep further events from being recorded.
        recordState.exchange (Prepared);
        return;
    }

    juce::Array<OrvaEvent> events;

    {
        const juce::SpinLock::ScopedLockType sl (recordLock);
        // Works on a copy, so pairing the notes takes place without the lock.
        events = recordedEvents;
    }

    closeRecordedNotes (events, getRecordingEnd (position));

    // Later recordings append to the closed notes, without growing the list.
    const int capacity = juce::jmax (2048, events.size() + 2048);
    juce::Array<OrvaEvent> kept;
    kept.ensureStorageAllocated (capacity);
    kept.addArray (events);

    {
        const juce::SpinLock::ScopedLockType sl (recordLock);
        // Changed under the same lock as the list: the capacity tells the audio thread how far it
        // may add without allocating.
        recordCapacity = capacity;
        recordedEvents.swapWith (kept);
        numRecordedEvents.store (recordedEvents.size());
    }

    // When this is off, the recording stays in the list and the sequence is left alone;
    // createSequenceFromRecordedEvents() can still turn it into a new sequence.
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
        const juce::SpinLock::ScopedLockType sl (recordLock);
        // A copy again: the recorded events stay in place, and the current sequence is not
        // touched.
        events = recordedEvents;
    }

    seq->fromEventList (events, getMainBpm(), getSampleRate());
    return seq;
}

//==============================================================================
OrvaMidiSequence::Ptr MidiPlayer::getCurrentSequence() const
{
    const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);
    // An index outside the list, -1 included, gives null. The counted pointer is taken under the
    // lock and keeps the sequence alive after it is released.
    return sequences[currentSequenceIndex.load()];
}

void MidiPlayer::appendSequence (OrvaMidiSequence::Ptr newSequence, bool select)
{
    int numSequences;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sequenceLock);
        sequences.add (newSequence);
        numSequences = sequences.size();
    }

    if (select)
    {
        // The count was taken under the lock, so this is the index the new sequence got there,
        // even if the list has grown since.
        currentSequenceIndex = numSequences - 1;
        sendChangeMessage();
    }

    notifySequenceListeners (juce::sendNotificationAsync);
}

void MidiPlayer::clearSequences()
{
    // An undo manager from elsewhere may hold the actions of others, so only the player's own
    // history is cleared.
    if (undoManager == ownedUndoManager.get() && undoManager != nullptr)
        undoManager->clearUndoHistory();

    // Receives the old sequences and lives longer than the lock below, so they are released
    // without holding up readers.
    juce::ReferenceCountedArray<OrvaMidiSequence> old;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sequenceLock);
        sequences.swapWith (old);
        currentSequenceIndex = -1;
    }

    poolReferences.clear();
    clearRecordedEvents();
    recordState = Idle;
}

void MidiPlayer::loadSequenceFile (const PoolReference& reference)
{
    auto* pool = getMidiFilePool (getMainController(), reference);

    if (pool == nullptr)
        return;

    auto item = pool->loadEntry (reference, FindOrLoadWeak);

    if (auto* data = item.getData())
    {
        // getPoolReference() looks references up by the index of the sequence, so the two lists
        // have to grow together.
        poolReferences.add (reference);

        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->loadFromMidiFile (data->getData());
        appendSequence (seq, true);
    }
}

PoolReference MidiPlayer::getPoolReference() const
{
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

    if (const auto problem = newSignature.findProblem(); problem.isNotEmpty())
    {
        const auto text = "MIDI player " + getId() + ": the time signature was refused: " + problem;
        juce::Logger::writeToLog (text);
        getMainController()->getDebugLogger().logMessage (text);
        return false;
    }

    seq->applyTimeSignature (newSignature);
    // The signature carries the loop range, so the position has to be fitted into the new one
    // before the listeners hear of it.
    refreshPositionFromTicks();
    notifySequenceListeners (juce::sendNotificationSync);
    return true;
}

void MidiPlayer::applyEdit (const juce::Array<OrvaEvent>& newEvents)
{
    auto action = std::make_unique<EditAction> (this, newEvents, getSampleRate(), getMainBpm());

    if (auto* um = getUndoManager())
    {
        // Makes each edit a step of its own; without it, undo would take back several edits at
        // once.
        if (ownedUndoManager != nullptr)
            ownedUndoManager->beginNewTransaction();

        // juce::UndoManager takes ownership and deletes the action even when performing it fails,
        // hence the release.
        um->perform (action.release());
    }
    else
    {
        // Without an undo manager the edit is applied once and the action is dropped.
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
        // Sent through applyEdit(), so a reload can be undone like other edits and keeps the
        // current time signature and loop range.
        applyEdit (temp->toEventList (getSampleRate(), getMainBpm()));
    }
}

void MidiPlayer::emptyCurrentSequence()
{
    clearRecordedEvents();
    applyEdit ({});
}

juce::File MidiPlayer::getMidiFilesFolder() const
{
    auto* handler = getMainController()->getProjectFileHandler();

    if (handler == nullptr)
        return {};

    auto folder = handler->getFolderOfType (FileHandlerBase::MidiFiles);

    // A handler that names no folder gets the default subdirectory below its root.
    if (folder == juce::File())
        folder = handler->getRootDirectory().getChildFile (FileHandlerBase::getSubDirectoryName (FileHandlerBase::MidiFiles));

    return folder;
}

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

    // Only files inside the MIDI-files folder are written: the project's, or
    // that of the expansion the name points into.
    const PoolReference named (getMainController(), fileName, FileHandlerBase::MidiFiles);
    auto* expansion = named.getMode() == PoolReference::ExpansionFile ? getExpansionFor (getMainController(), named) : nullptr;
    const auto folder = expansion != nullptr ? expansion->getFolderOfType (FileHandlerBase::MidiFiles) : getMidiFilesFolder();
    const juce::String projectWildcard ("{PROJECT_FOLDER}");
    juce::File target;

    if (folder == juce::File())
        return refuse ("there is no MIDI files folder.");

    // Tested on the name as given, before it is resolved, so a path that leaves the folder and
    // comes back is refused too.
    if (hasParentSegment (fileName))
        return refuse ("it must lie inside the MIDI files folder.");

    if (expansion != nullptr)
    {
        target = named.getFile();
    }
    else if (fileName.startsWith (projectWildcard))
    {
        const auto relative = fileName.substring (projectWildcard.length()).replaceCharacter ('\\', '/');

        // getChildFile() treats a path with a leading slash as absolute on some platforms, so such
        // a name would leave the folder.
        if (relative.isEmpty() || relative.startsWithChar ('/'))
            return refuse ("it must lie inside the MIDI files folder.");

        target = folder.getChildFile (relative);
    }
    else if (juce::File::isAbsolutePath (fileName))
    {
        target = juce::File (fileName);
    }

    // A plain relative name has matched none of the branches above, so the target is still empty
    // and is refused here as well.
    if (target == juce::File() || ! target.isAChildOf (folder) || target.isDirectory())
        return refuse ("it must lie inside the MIDI files folder.");

    // An index of -1 means that no track was chosen in the player, so the sequence's own choice is
    // used.
    const int trackToSave = currentTrackIndex.load() == -1 ? seq->getCurrentTrackIndex() : currentTrackIndex.load();
    juce::MidiMessageSequence copy;

    {
        const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
        auto* track = seq->getTrack (trackToSave);

        if (track == nullptr)
            return false;

        // Copied under the read lock, so the slow file work below does not block changes to the
        // sequence.
        copy = *track;
    }

    const auto sig = seq->getTimeSignature();
    const double lengthInTicks = seq->getLengthInTicks();

    copy.addEvent (timeSignatureEvent (sig, 0.0));
    // Ends the track at the length of the sequence, so silence after the last note is kept in the
    // file.
    copy.addEvent (rawMessage ({ 0xFF, 0x2F, 0x00 }, lengthInTicks));
    copy.sort();

    const PoolReference reference (getMainController(), target.getFullPathName(), FileHandlerBase::MidiFiles);
    auto* pool = getMidiFilePool (getMainController(), reference);

    if (pool == nullptr)
        return refuse ("there is no MIDI file pool.");
    bool ok = false;

    if (reference.fileExists())
    {
        auto item = pool->loadEntry (reference, ReloadOrLoadStrong);
        auto* data = item.getData();

        if (data == nullptr)
            return false;

        auto& pooled = data->getData();
        // juce::MidiFile reports a negative format for SMPTE timing. Ticks are rescaled for
        // positive formats only: at half the resolution, tick 2000 becomes 1000.
        const int timeFormat = pooled.getTimeFormat();

        // The saved track follows the resolution of the file it goes into.
        if (timeFormat > 0 && timeFormat != (int) OrvaMidiSequence::ticksPerQuarter)
            for (auto* e : copy)
                e->message.setTimeStamp (e->message.getTimeStamp() * (double) timeFormat / OrvaMidiSequence::ticksPerQuarter);

        const double endTick = timeFormat > 0 ? lengthInTicks * (double) timeFormat / OrvaMidiSequence::ticksPerQuarter : lengthInTicks;

        // The index names a track the file already has: a new file is put together with that track
        // replaced and the others copied.
        if (trackIndex < pooled.getNumTracks())
        {
            juce::MidiFile newFile;
            newFile.setTicksPerQuarterNote (timeFormat > 0 ? timeFormat : (int) OrvaMidiSequence::ticksPerQuarter);

            for (int i = 0; i < pooled.getNumTracks(); ++i)
                newFile.addTrack (i == trackIndex ? copy : *pooled.getTrack (i));

            ok = writeMidiFile (target, newFile);
            // Lets go of the pooled file before the pool is cleared. The references data and
            // pooled must not be used from here on.
            item = {};
            pool->clearData();
            pool->loadAllFilesFromFolder();
            pool->loadEntry (reference, ReloadOrLoadStrong);
        }
        else
        {
            // Fills the gap up to the requested index. A file with two tracks and an index of 4
            // gets fillers at 2 and 3, and the saved track lands at 4.
            for (int i = pooled.getNumTracks(); i < trackIndex; ++i)
            {
                juce::MidiMessageSequence filler;
                filler.addEvent (rawMessage ({ 0xE0, 0x00, 0x40 }, 0.0));
                filler.addEvent (timeSignatureEvent (sig, 0.0));
                filler.addEvent (rawMessage ({ 0xFF, 0x2F, 0x00 }, endTick));
                pooled.addTrack (filler);
            }

            // Adds to the pooled file itself, not to a copy, and the entry is loaded again after
            // writing.
            pooled.addTrack (copy);
            ok = writeMidiFile (target, pooled);
            item = {};
            pool->loadEntry (reference, ReloadOrLoadStrong);
        }
    }
    else
    {
        juce::MidiFile newFile;
        newFile.setTicksPerQuarterNote ((int) OrvaMidiSequence::ticksPerQuarter);

        // A new file also needs its lower tracks: with an index of 2, two fillers come before the
        // saved one.
        for (int i = 0; i < trackIndex; ++i)
        {
            juce::MidiMessageSequence filler;
            filler.addEvent (rawMessage ({ 0xFF, 0x51, 0x03, 0x00, 0x03, 0xC0 }, 0.0));
            newFile.addTrack (filler);
        }

        newFile.addTrack (copy);
        ok = writeMidiFile (target, newFile);
        pool->loadEntry (reference, ReloadOrLoadStrong);
    }

    return ok;
}

juce::UndoManager* MidiPlayer::getUndoManager()
{
    // Once the player's own manager is gone, the pointer handed out is cleared too, and
    // applyEdit() then works without undo.
    if (ownedUndoManager == nullptr && undoManager != nullptr)
        undoManager = nullptr;

    return undoManager;
}

void MidiPlayer::addSequenceListener (SequenceListener* l)
{
    // A listener added twice is kept once, so it gets one call per notification.
    for (const auto& existing : sequenceListeners)
        if (existing.get() == l)
            return;

    sequenceListeners.add (l);
}

void MidiPlayer::removeSequenceListener (SequenceListener* l)
{
    // Runs backwards, because a removal shifts the later entries down.
    for (int i = sequenceListeners.size(); --i >= 0;)
        if (sequenceListeners.getReference (i).get() == l)
            sequenceListeners.remove (i);

    sequenceListeners.minimiseStorageOverheads();
}

void MidiPlayer::notifySequenceListeners (juce::NotificationType n)
{
    if (n == juce::sendNotificationAsync)
    {
        juce::WeakReference<MidiPlayer> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            // The player may be deleted before the message thread gets here; the weak reference is
            // null then. The listeners hear of the sequence selected at that time, not at the time
            // of the request.
            if (auto* p = weak.get())
                p->notifySequenceListeners (juce::sendNotificationSync);
        });
        return;
    }

    auto seq = getCurrentSequence();
    // Loops over a copy, since a listener may add or remove listeners during its callback. Those
    // deleted meanwhile are null and are skipped.
    const auto listeners = sequenceListeners;

    for (const auto& ref : listeners)
    {
        if (auto* l = ref.get())
        {
            if (seq != nullptr)
                l->onSequenceLoaded (seq);
            else
                l->onSequencesCleared();
        }
    }
}

//==============================================================================
juce::ValueTree MidiPlayer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    v.setProperty (currentSequenceId, getAttribute (CurrentSequence), nullptr);
    v.setProperty (currentTrackId, getAttribute (CurrentTrack), nullptr);
    v.setProperty (loopEnabledId, getAttribute (LoopEnabled), nullptr);
    v.setProperty (playbackSpeedId, getAttribute (PlaybackSpeed), nullptr);

    juce::ValueTree files (midiFilesId);

    {
        // Held for the whole loop, so the number of sequences cannot change under the index.
        const SpinReadWriteLock::ScopedReadLock sl (sequenceLock);

        for (int i = 0; i < sequences.size(); ++i)
        {
            auto child = sequences[i]->exportAsValueTree();
            child.setProperty (fileNameId, poolReferences[i].getReferenceString(), nullptr);
            files.addChild (child, -1, nullptr);
        }
    }

    v.addChild (files, -1, nullptr);
    return v;
}

void MidiPlayer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);

    // Empties both lists first, so that the sequences and their references start again at index 0
    // together.
    clearSequences();

    for (const auto& child : v.getChildWithName (midiFilesId))
    {
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->restoreFromValueTree (child);
        poolReferences.add (PoolReference (getMainController(), child.getProperty (fileNameId).toString(), FileHandlerBase::MidiFiles));
        // Not selected while loading; the saved selection follows once all sequences are there.
        appendSequence (seq, false);
    }

    // Comes after the loop, because applyAttribute() limits the number to the sequences present. A
    // saved 2 selects index 1, but with an empty list it would end up as no selection.
    setInternalAttribute (CurrentSequence, (float) v.getProperty (currentSequenceId, 0.0));
    // After the sequence, since choosing a track passes the choice on to the sequence selected at
    // that moment.
    setInternalAttribute (CurrentTrack, (float) v.getProperty (currentTrackId, 0.0));
    setInternalAttribute (LoopEnabled, (float) v.getProperty (loopEnabledId, 0.0));
    setInternalAttribute (PlaybackSpeed, (float) v.getProperty (playbackSpeedId, 1.0));
}

} // namespace orva
