/*
 * Holds the tracks of a MIDI sequence with its metre, loop range and playback place, and converts
 * them from and to standard MIDI files, engine events, drawing rectangles and a stored tree.
 * Loading scales the file's ticks to ticksPerQuarter, drops what isn't a channel event and swaps
 * the new tracks in under the write lock. Playback seeks to a position and then asks for the next
 * event in one tick range after another, with lastPlayedIndex as the memory between calls. Methods
 * whose names end in Unlocked take no lock themselves and expect the caller to hold it.
 */
#include "engine/modules/midi/OrvaMidiSequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/files/ZCompressor.h"
#include "engine/core/services/WholeFileWriter.h"

namespace orva {

namespace {
// These texts are the names in stored trees: after a change to one of them, values saved under the
// old name are no longer found and the defaults take their place.
const juce::Identifier timeSignatureType ("TimeSignature");
// Looks up on restore the child that was exported under timeSignatureType, so the two texts must
// stay the same.
const juce::Identifier signatureType ("TimeSignature");
const juce::Identifier midiFileType ("MidiFile");
const juce::Identifier idProperty ("ID");
const juce::Identifier dataProperty ("Data");
const juce::Identifier numBarsId ("NumBars");
const juce::Identifier nominatorId ("Nominator");
const juce::Identifier denominatorId ("Denominator");
const juce::Identifier loopStartId ("LoopStart");
const juce::Identifier loopEndId ("LoopEnd");

// Reports a stored value that was replaced; it changes nothing itself. The text of the refused
// value is cut to 40 characters, so that damaged data can't flood the log.
void refuseStoredValue (const juce::Identifier& id, const juce::var& value, const juce::String& reason, double restoredValue)
{
    // The framework's number text can't take NaN or infinities.
    const double d = value;
    const auto shown = value.isDouble() && ! std::isfinite (d) ? juce::String (std::isnan (d) ? "NaN" : (d > 0 ? "inf" : "-inf"))
                                                                : value.toString().substring (0, 40);

    juce::Logger::writeToLog ("Time signature: \"" + id.toString() + "\" " + shown + " " + reason + "; restored as "
                              + juce::String (restoredValue));
}

/** The stored number, or the default when it is missing; one that is no
    finite number, or lies outside lowest to highest, is refused with a
    message and gives the default as well. */
double readNumber (const juce::ValueTree& v, const juce::Identifier& id, double defaultValue,
                   double lowest = -std::numeric_limits<double>::max(), double highest = std::numeric_limits<double>::max())
{
    if (! v.hasProperty (id))
        return defaultValue;

    const auto& value = v.getProperty (id);
    // A text that holds no number converts to 0 here and counts as finite, so it is the range
    // check below that can refuse it.
    const double d = value;

    if (! std::isfinite (d))
    {
        refuseStoredValue (id, value, "is no number", defaultValue);
        return defaultValue;
    }

    if (d < lowest || d > highest)
    {
        refuseStoredValue (id, value, "lies outside " + juce::String (lowest) + " to " + juce::String (highest), defaultValue);
        return defaultValue;
    }

    return d;
}

/** A loop point: limited to 0 to 1 (with a message) rather than refused. */
double readLoopPoint (const juce::ValueTree& v, const juce::Identifier& id, double defaultValue)
{
    // A missing or non-finite value has become the default by now, so the limit below acts on
    // finite numbers: a stored 1.2 becomes 1.0 and is reported.
    const double d = readNumber (v, id, defaultValue);
    const double limited = juce::jlimit (0.0, 1.0, d);

    if (limited != d)
        refuseStoredValue (id, v.getProperty (id), "lies outside 0 to 1", limited);

    return limited;
}
} // namespace

juce::ValueTree OrvaMidiSequence::TimeSignature::exportAsValueTree() const
{
    juce::ValueTree v (timeSignatureType);
    v.setProperty (numBarsId, numBars, nullptr);
    v.setProperty (nominatorId, nominator, nullptr);
    v.setProperty (denominatorId, denominator, nullptr);
    v.setProperty (loopStartId, loopStart, nullptr);
    v.setProperty (loopEndId, loopEnd, nullptr);
    return v;
}

// Builds usable values out of whatever the tree holds, replacing bad ones one by one. The metre
// has to be read before the bars, because the bar limit is worked out from it.
void OrvaMidiSequence::TimeSignature::restoreFromValueTree (const juce::ValueTree& v)
{
    // A metre of no beats, or no note value, would make every length infinite.
    nominator = readNumber (v, nominatorId, 4.0, minNominator, maxNominator);
    denominator = readNumber (v, denominatorId, 4.0, minDenominator, maxDenominator);
    // The limit is the greatest length in quarters turned into bars. In 6/8 the factor is 8 / (4 *
    // 6) = 1/3, as a bar lasts three quarters, so a third of maxLengthInQuarters is allowed.
    numBars = readNumber (v, numBarsId, 0.0, 0.0, maxLengthInQuarters * denominator / (4.0 * nominator));

    loopStart = readLoopPoint (v, loopStartId, 0.0);

    if (loopStart > loopEnd)
        loopEnd = loopStart;

    loopEnd = readLoopPoint (v, loopEndId, 1.0);

    // Points stored the wrong way round collapse to the end point: 0.8 and 0.5 give a range from
    // 0.5 to 0.5, which still meets the ordering that isValid() asks for.
    if (loopEnd < loopStart)
        loopStart = loopEnd;
}

// Names the first broken rule in words, or gives an empty text when there is none. It tests the
// same rules as isValid(), so a change to the limits belongs in both.
juce::String OrvaMidiSequence::TimeSignature::findProblem() const
{
    const auto outside = [] (const char* name, double x, double lowest, double highest)
    {
        return juce::String (name) + " " + juce::String (x) + " lies outside " + juce::String (lowest) + " to " + juce::String (highest);
    };

    // Has to come first: comparisons with NaN are false, so a NaN would slip through the range
    // checks below unnoticed.
    for (auto x : { numBars, nominator, denominator, loopStart, loopEnd })
        if (! std::isfinite (x))
            return "a value is no number";

    if (nominator < minNominator || nominator > maxNominator)
        return outside ("the nominator", nominator, minNominator, maxNominator);

    if (denominator < minDenominator || denominator > maxDenominator)
        return outside ("the denominator", denominator, minDenominator, maxDenominator);

    if (numBars < 0.0 || getNumQuarters() > maxLengthInQuarters)
        return outside ("the length in quarters", getNumQuarters(), 0.0, maxLengthInQuarters);

    if (loopStart < 0.0 || loopEnd > 1.0 || loopStart > loopEnd)
        return "the loop range " + juce::String (loopStart) + " to " + juce::String (loopEnd) + " is no ordered range inside 0 to 1";

    return {};
}

// The plain yes or no form of findProblem(). It builds no text, which lets applyTimeSignature()
// use it without allocating.
bool OrvaMidiSequence::TimeSignature::isValid() const noexcept
{
    for (auto x : { numBars, nominator, denominator, loopStart, loopEnd })
        if (! std::isfinite (x))
            return false;

    return nominator >= minNominator && nominator <= maxNominator
        && denominator >= minDenominator && denominator <= maxDenominator
        && numBars >= 0.0 && getNumQuarters() <= maxLengthInQuarters
        && loopStart >= 0.0 && loopStart <= loopEnd && loopEnd <= 1.0;
}

//==============================================================================
OrvaMidiSequence::OrvaMidiSequence() = default;

OrvaMidiSequence::~OrvaMidiSequence()
{
    // Weak references are cut before the tracks go, so nobody can reach this object through one
    // while its tracks are being deleted.
    masterReference.clear();
    tracks.clear();
}

// The slack for comparing event ticks with a range start in nextEventInRangeUnlocked(). The
// relative part takes over above ten million ticks: a length of 1e8 gives 1e-5.
double OrvaMidiSequence::getBoundaryTolerance (double lengthInTicks) noexcept
{
    // Far above the rounding of a position times the length, far below a sample.
    return juce::jmax (1.0e-6, std::abs (lengthInTicks) * 1.0e-13);
}

// Gives the whole number of samples in a quarter note: 120 bpm at 44100 Hz is 60 / 120 * 44100 =
// 22050. The fraction is cut off, and toEventList() and fromEventList() both use this figure so
// that their conversions match.
int OrvaMidiSequence::getSamplesPerQuarter (double bpm, double sampleRate) noexcept
{
    // A tempo of zero, below zero or NaN falls back to 120, which keeps the division finite.
    const float b = bpm > 0.0 ? (float) bpm : 120.0f;
    const float samples = 60.0f / b * 1.0f * (float) sampleRate;

    // Written as a negation so that NaN also ends here. Callers must be ready for 0;
    // fromEventList() checks for it before dividing.
    if (! (samples > 0.0f))
        return 0;

    // Limited before the cast, since a float beyond the int range has no defined conversion. Half
    // the int maximum is exact as a float.
    return (int) juce::jmin (samples, (float) std::numeric_limits<int>::max() / 2.0f);
}

bool OrvaMidiSequence::setForcedLength (double q) noexcept
{
    // The negated form refuses NaN along with negative and overlong values; the old length then
    // stays in place.
    if (! (q >= 0.0 && q <= TimeSignature::maxLengthInQuarters))
        return false;

    SpinReadWriteLock::ScopedWriteLock sl (lock);
    setForcedLengthUnlocked (q);
    return true;
}

// Keeps the bar count in step with the length, so both describe the same duration: 6 quarters in
// 6/8 give 6 * 8 * 0.25 / 6 = 2 bars. The caller holds the write lock and has checked q; the
// nominator must not be 0.
void OrvaMidiSequence::setForcedLengthUnlocked (double q) noexcept
{
    forcedLengthInQuarters = q;
    signature.numBars = q * signature.denominator * 0.25 / signature.nominator;
}

// Takes the signature as a whole or not at all: an invalid one changes nothing and returns false.
// The check runs before the lock, as it looks at the argument alone.
bool OrvaMidiSequence::applyTimeSignature (const TimeSignature& newSignature) noexcept
{
    if (! newSignature.isValid())
        return false;

    SpinReadWriteLock::ScopedWriteLock sl (lock);
    assignSignatureUnlocked (newSignature);
    return true;
}

void OrvaMidiSequence::assignSignatureUnlocked (const TimeSignature& newSignature) noexcept
{
    signature.numBars = newSignature.numBars;
    signature.nominator = newSignature.nominator;
    signature.denominator = newSignature.denominator;
    signature.loopStart = newSignature.loopStart;
    signature.loopEnd = newSignature.loopEnd;

    // The signature's length also becomes the forced length, because lengthInTicksUnlocked() looks
    // there first and would otherwise go on giving the old one. A length outside the range leaves
    // the forced length as it was.
    const double quarters = signature.getNumQuarters();

    if (quarters >= 0.0 && quarters <= TimeSignature::maxLengthInQuarters)
        setForcedLengthUnlocked (quarters);
}

// Works out the length from the first source that has one: the forced length, then the bars of the
// signature, then the latest event of the longest track. A negative forced length means that none
// is set, while 0 is a real length.
double OrvaMidiSequence::lengthInTicksUnlocked() const noexcept
{
    if (forcedLengthInQuarters >= 0.0)
        return forcedLengthInQuarters * ticksPerQuarter;

    if (signature.numBars != 0.0)
        return signature.getNumQuarters() * ticksPerQuarter;

    double maxTick = 0.0;

    for (auto* t : tracks)
        if (t->getNumEvents() > 0)
            maxTick = juce::jmax (maxTick, t->getEndTime());

    return maxTick;
}

double OrvaMidiSequence::getLengthInTicks() const noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    return lengthInTicksUnlocked();
}

double OrvaMidiSequence::lengthInQuarters() const noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    return lengthInQuartersUnlocked();
}

// Asks the same sources in the same order as lengthInTicksUnlocked(), but the last resort here is
// the first track alone, not the longest one.
double OrvaMidiSequence::lengthInQuartersUnlocked() const noexcept
{
    if (forcedLengthInQuarters >= 0.0)
        return forcedLengthInQuarters;

    if (signature.numBars != 0.0)
        return signature.getNumQuarters();

    if (auto* first = tracks.getFirst(); first != nullptr && first->getNumEvents() > 0)
        return first->getEndTime() / ticksPerQuarter;

    return 0.0;
}

//==============================================================================
void OrvaMidiSequence::addEmptyTrack()
{
    // Created before the lock is taken, to keep the time under the write lock short.
    auto* track = new juce::MidiMessageSequence();

    SpinReadWriteLock::ScopedWriteLock sl (lock);
    tracks.add (track);
    // The new track becomes the current one, and an index into the track before it would mean
    // nothing there; -1 stands for nothing played yet.
    lastPlayedIndex = -1;
    currentTrackIndex = tracks.size() - 1;
}

int OrvaMidiSequence::getEventCount() const noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);

    if (auto* t = getTrack (-1))
        return t->getNumEvents();

    return 0;
}

// Takes no lock, so the methods here call it with the lock held. An index of -1 means the current
// track, and an index outside the array gives nullptr, which also covers a sequence without
// tracks.
const juce::MidiMessageSequence* OrvaMidiSequence::getTrack (int index) const noexcept
{
    if (index == -1)
        index = currentTrackIndex;

    return tracks[index];
}

// The returned event belongs to the track and the lock is given back on return, so the pointer
// holds only until that track is replaced or changed.
const juce::MidiMessageSequence::MidiEventHolder* OrvaMidiSequence::getNoteOffForCurrentEvent() const noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    return noteOffForCurrentEventUnlocked();
}

const juce::MidiMessageSequence::MidiEventHolder* OrvaMidiSequence::noteOffForCurrentEventUnlocked() const noexcept
{
    // With nothing played yet the index is -1, for which getEventPointer() gives nullptr, so the
    // result is nullptr too.
    if (auto* t = getTrack (-1))
        if (auto* e = t->getEventPointer (lastPlayedIndex))
            return e->noteOffObject;

    return nullptr;
}

void OrvaMidiSequence::seekToPosition (double normalisedPosition) noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    seekToPositionUnlocked (normalisedPosition);
}

// Sets the place so that the next event is the first one at or after the position. With events at
// ticks 0, 100 and 200 and a length of 400, position 0.25 is tick 100: lastPlayedIndex becomes 0
// and the event at 100 comes next.
void OrvaMidiSequence::seekToPositionUnlocked (double normalisedPosition) noexcept
{
    auto* t = getTrack (-1);

    if (t == nullptr)
        return;

    const double tick = lengthInTicksUnlocked() * normalisedPosition;
    const int numEvents = t->getNumEvents();

    for (int i = 0; i < numEvents; ++i)
    {
        if (t->getEventTime (i) >= tick)
        {
            lastPlayedIndex = i - 1;
            return;
        }
    }

    // All events lie before the position. The next call of nextEventInRangeUnlocked() sees that
    // the end is reached and starts again from the first event. An empty track gives -1.
    lastPlayedIndex = numEvents - 1;
}

void OrvaMidiSequence::selectTrack (int trackIndex) noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    selectTrackUnlocked (trackIndex);
}

// Changes the current track and carries the playback place over by time, since an event index from
// one track says nothing about another. An index out of range, or the track already selected,
// changes nothing.
void OrvaMidiSequence::selectTrackUnlocked (int trackIndex) noexcept
{
    if (! juce::isPositiveAndBelow (trackIndex, tracks.size()) || trackIndex == currentTrackIndex)
        return;

    // Must be read before currentTrackIndex changes, because getTrack (-1) follows that index.
    double lastTick = 0.0;

    if (lastPlayedIndex != -1)
        if (auto* t = getTrack (-1))
            if (auto* e = t->getEventPointer (lastPlayedIndex))
                lastTick = e->message.getTimeStamp();

    currentTrackIndex = juce::jlimit (0, tracks.size() - 1, trackIndex);

    if (lastPlayedIndex != -1)
    {
        auto* t = tracks[currentTrackIndex];
        const int numEvents = t->getNumEvents();
        int index = numEvents;

        for (int i = 0; i < numEvents; ++i)
        {
            if (t->getEventTime (i) >= lastTick)
            {
                index = i;
                break;
            }
        }

        lastPlayedIndex = index;
    }
}

// Takes ownership of newTrack in every case: it goes into the array, or is deleted when there is
// no current track.
void OrvaMidiSequence::replaceCurrentTrack (juce::MidiMessageSequence* newTrack)
{
    // Both owners are declared outside the locked block, so whatever they still hold is deleted
    // after the lock is given back, on the early return as well.
    std::unique_ptr<juce::MidiMessageSequence> owned (newTrack);
    std::unique_ptr<juce::MidiMessageSequence> old;

    {
        SpinReadWriteLock::ScopedWriteLock sl (lock);

        if (currentTrackIndex < 0)
            return;

        if (currentTrackIndex < tracks.size())
        {
            if (tracks[currentTrackIndex] == newTrack)
            {
                // The array already owns this track; without the release it would be deleted while
                // still in use there.
                owned.release();
                return;
            }

            // Swapped in place (nothing is allocated under the lock); the old
            // track is deleted after the lock is given back.
            old.reset (tracks.getUnchecked (currentTrackIndex));
            tracks.set (currentTrackIndex, owned.release(), false);
        }
        else
        {
            tracks.add (owned.release());
        }
    }
}

//==============================================================================
namespace {
/** The metre a time-signature event gives, when it is one that counts: a
    metre of 0 beats would make every length infinite. */
bool readTimeSignature (const juce::MidiMessage& m, double& nominator, double& denominator)
{
    if (! m.isTimeSignatureMetaEvent() || m.getMetaEventLength() < 2)
        return false;

    // Both outputs stay untouched when false is returned. The loaders rely on this: they start
    // from 4/4 and let later valid events overwrite earlier ones.
    const auto* d = m.getMetaEventData();

    if (d[0] == 0)
        return false;

    nominator = d[0];
    // The second byte is the power of two of the note value: bytes 6 and 3 mean 6/8, as 2 to the
    // 3rd is 8. The mask keeps the exponent at 31 or below.
    denominator = std::ldexp (1.0, d[1] & 0x1F);
    return true;
}

/** The framework's order of a read track: by time, note-offs before note-ons
    of the same time (juce::MidiFile's reader sorts with this). */
bool readOrder (const juce::MidiMessage* a, const juce::MidiMessage* b)
{
    const auto t1 = a->getTimeStamp();
    const auto t2 = b->getTimeStamp();

    if (t1 < t2) return true;
    if (t2 < t1) return false;

    // A note repeated at the same tick has to end before it starts again; otherwise the new
    // note-on would be paired with the old note's end and have no length.
    return a->isNoteOff() && b->isNoteOn();
}

/** The tracks of a standard MIDI file as juce::MidiFile::readFrom() reads
    them (each sorted as it sorts them), or false where it fails. */
bool readTracks (const juce::uint8* d, size_t size, int& timeFormat, std::vector<std::vector<juce::MidiMessage>>& tracks)
{
    // Both readers move d and size on together, so size is what remains from d onwards. They
    // refuse a read past the end and then leave both unchanged.
    const auto read32 = [&] (juce::uint32& v)
    {
        if (size < 4)
            return false;

        v = juce::ByteOrder::bigEndianInt (d);
        d += 4;
        size -= 4;
        return true;
    };

    const auto read16 = [&] (juce::uint16& v)
    {
        if (size < 2)
            return false;

        v = juce::ByteOrder::bigEndianShort (d);
        d += 2;
        size -= 2;
        return true;
    };

    // The header: optionally inside a RIFF wrapper; only its first six bytes are read.
    juce::uint32 chunk = 0, length = 0;

    if (! read32 (chunk))
        return false;

    if (chunk != juce::ByteOrder::bigEndianInt ("MThd"))
    {
        if (chunk != juce::ByteOrder::bigEndianInt ("RIFF"))
            return false;

        bool found = false;

        // Looks at the next eight four-byte words for the header mark, which allows for the fields
        // a RIFF wrapper puts in front of it.
        for (int i = 0; i < 8 && ! found; ++i)
        {
            if (! read32 (chunk))
                return false;

            found = chunk == juce::ByteOrder::bigEndianInt ("MThd");
        }

        if (! found)
            return false;
    }

    juce::uint16 fileType = 0, numTracks = 0, format = 0;

    // The order of the tests is the order of the fields in the file, since each read moves on. A
    // type 0 file must have exactly one track.
    if (! read32 (length) || length > size || ! read16 (fileType) || fileType > 2
        || ! read16 (numTracks) || (fileType == 0 && numTracks != 1) || ! read16 (format))
        return false;

    // The cast keeps the sign: 0xE728 becomes -6360. Negative formats count time in frames instead
    // of quarters, and the loaders leave such ticks unscaled.
    timeFormat = (short) format;

    for (int t = 0; t < (short) numTracks; ++t)
    {
        if (! read32 (chunk) || ! read32 (length) || size < length)
            return false;

        // A chunk of another kind is passed over by its length, but still counts as one of the
        // numTracks chunks.
        if (chunk == juce::ByteOrder::bigEndianInt ("MTrk"))
        {
            auto& messages = tracks.emplace_back();
            const auto* data = d;
            // Fits an int, as length is no greater than size, which loadFromMidiData() limits to
            // 200 MB.
            int left = (int) length;
            double time = 0.0;
            juce::uint8 lastStatus = 0;

            while (left > 0)
            {
                const auto delay = juce::MidiMessage::readVariableLengthValue (data, left);

                // Damaged event data ends this track alone: the messages read so far are kept, and
                // the next chunk is found through the stored length.
                if (! delay.isValid())
                    break;

                data += delay.bytesUsed;
                left -= delay.bytesUsed;
                // The file stores the gap between events; the sum turns it into the time since the
                // start of the track.
                time += delay.value;

                if (left <= 0)
                    break;

                int used = 0;
                juce::MidiMessage m (data, left, used, lastStatus, time);

                if (used <= 0)
                    break;

                left -= used;
                data += used;

                // Channel messages may leave out a status byte equal to the last one, so it is
                // remembered for the next message. Meta and system events don't replace it.
                if ((m.getRawData()[0] & 0xF0) != 0xF0)
                    lastStatus = m.getRawData()[0];

                messages.push_back (std::move (m));
            }

            // Sorted as the framework sorts it: the same comparisons on pointers.
            std::vector<const juce::MidiMessage*> order;
            order.reserve (messages.size());

            for (const auto& m : messages)
                order.push_back (&m);

            std::stable_sort (order.begin(), order.end(), readOrder);

            std::vector<juce::MidiMessage> sorted;
            sorted.reserve (messages.size());

            for (const auto* m : order)
                sorted.push_back (*m);

            messages.swap (sorted);
        }

        // Moves on by the stored length, not by what the event loop used up, so a track that broke
        // off early doesn't shift the chunks behind it.
        size -= length;
        d += length;
    }

    // Bytes left over after the last chunk count as a failure too, and loadFromMidiData() then
    // discards the tracks.
    return size == 0;
}
} // namespace

// Data that is null or can't be read still replaces the content: the sequence ends up without
// tracks and with a 4/4 metre, not with its old tracks.
void OrvaMidiSequence::loadFromMidiData (const void* data, size_t numBytes)
{
    // The framework reads at most this much of a stream.
    numBytes = juce::jmin (numBytes, (size_t) 200 * 1024 * 1024);

    int timeFormat = 0;
    std::vector<std::vector<juce::MidiMessage>> read;

    if (data == nullptr || ! readTracks (static_cast<const juce::uint8*> (data), numBytes, timeFormat, read))
    {
        read.clear();
        timeFormat = 0;
    }

    double nominator = 4.0, denominator = 4.0;

    for (const auto& messages : read)
        for (const auto& m : messages)
            readTimeSignature (m, nominator, denominator);

    // The ratio from the file's ticks to ours. At half of ticksPerQuarter it is 2: an event at
    // tick 100 gets 100 * (2 - 1) added on its way in and lands at 200.
    const double factor = timeFormat > 0 ? ticksPerQuarter / (double) timeFormat : 1.0;
    juce::OwnedArray<juce::MidiMessageSequence> kept;

    for (const auto& messages : read)
    {
        auto track = std::make_unique<juce::MidiMessageSequence>();

        // The ticks are scaled as loadFromMidiFile() scales them.
        for (const auto& m : messages)
            if (! m.isSysEx() && ! m.isMetaEvent())
                track->addEvent (m, m.getTimeStamp() * (factor - 1.0));

        // Tracks without channel events, such as one that holds just tempo and metre, are dropped.
        // Track indices therefore count the kept tracks, not those of the file.
        if (track->getNumEvents() == 0)
            continue;

        // The framework pairs the notes with the other events in place; they
        // never match a note, so the pairs (and the note-offs it adds) are the same.
        track->updateMatchedPairs();
        kept.add (track.release());
    }

    useLoadedTracks (kept, nominator, denominator);
}

void OrvaMidiSequence::loadFromMidiFile (const juce::MidiFile& file)
{
    double nominator = 4.0, denominator = 4.0;

    for (int i = 0; i < file.getNumTracks(); ++i)
        for (const auto* e : *file.getTrack (i))
            readTimeSignature (e->message, nominator, denominator);

    const int timeFormat = file.getTimeFormat();
    const double factor = timeFormat > 0 ? ticksPerQuarter / (double) timeFormat : 1.0;

    juce::OwnedArray<juce::MidiMessageSequence> kept;

    // Leads from a source event to its copy. The note-off pointers of the source point into the
    // source's own track, so the copies need them translated.
    std::unordered_map<const juce::MidiMessageSequence::MidiEventHolder*, juce::MidiMessageSequence::MidiEventHolder*> copies;

    for (int i = 0; i < file.getNumTracks(); ++i)
    {
        const auto& source = *file.getTrack (i);
        auto track = std::make_unique<juce::MidiMessageSequence>();
        copies.clear();

        // Channel events only, in their order, with the ticks scaled and the
        // note pairs kept.
        for (const auto* e : source)
        {
            const auto& m = e->message;

            if (m.isSysEx() || m.isMetaEvent())
                continue;

            // Scaled as it goes in, so that it is placed among the scaled ones.
            copies[e] = track->addEvent (m, m.getTimeStamp() * (factor - 1.0));
        }

        if (track->getNumEvents() == 0)
            continue;

        // Done after the whole track is copied, because a note-off comes later in the track than
        // its note-on and has no copy before that.
        for (const auto& [original, copy] : copies)
        {
            if (original->noteOffObject != nullptr)
            {
                const auto partner = copies.find (original->noteOffObject);
                copy->noteOffObject = partner != copies.end() ? partner->second : nullptr;
            }
        }

        kept.add (track.release());
    }

    useLoadedTracks (kept, nominator, denominator);
}

// The last step of both loaders: takes over the metre and the tracks and derives the bar count.
// Afterwards kept holds the old tracks, which the caller then deletes.
void OrvaMidiSequence::useLoadedTracks (juce::OwnedArray<juce::MidiMessageSequence>& kept, double nominator, double denominator)
{
    double maxTick = 0.0;

    for (auto* t : kept)
        maxTick = juce::jmax (maxTick, t->getEndTime());

    // The old tracks go with kept, after the lock is given back.
    SpinReadWriteLock::ScopedWriteLock sl (lock);
    signature.nominator = nominator;
    signature.denominator = denominator;
    // The bars reach exactly to the last event and aren't rounded: a longest track of 7.5 quarters
    // in 3/4 gives 7.5 * 4 * 0.25 / 3 = 2.5 bars.
    signature.numBars = maxTick / ticksPerQuarter * denominator * 0.25 / nominator;
    tracks.swapWith (kept);
}

juce::Array<OrvaEvent> OrvaMidiSequence::toEventList (double sampleRate, double bpm) const
{
    juce::Array<OrvaEvent> list;
    const int samplesPerQuarter = getSamplesPerQuarter (bpm, sampleRate);

    SpinReadWriteLock::ScopedReadLock sl (lock);

    auto* t = getTrack (-1);

    if (t == nullptr)
        return list;

    list.ensureStorageAllocated (t->getNumEvents());

    // Later events are pulled back to one tick before the end. With a length of 1000, a note from
    // 950 to 1200 ends at 999, while one from 1000 to 1200 has both ends at 999 and is dropped
    // below.
    const double maxTick = lengthInTicksUnlocked() - 1.0;
    // Gives the two halves of a note the same id. It has 16 bits, so ids start again from 0 after
    // 65536 notes.
    uint16_t pairCounter = 0;

    // The lower limit also catches an empty sequence, where maxTick is -1; the upper one keeps the
    // value within what an event's time stamp can hold.
    const auto toSamples = [samplesPerQuarter] (double tick)
    {
        const double samples = tick * (double) samplesPerQuarter / ticksPerQuarter;
        return (int) juce::jlimit (0.0, (double) OrvaEvent::maxWrittenTimeStamp, samples);
    };

    for (const auto* e : *t)
    {
        // Controllers, the pitch wheel, pressure and program changes as they are.
        if (! e->message.isNoteOnOrOff())
        {
            OrvaEvent other (e->message);

            if (! other.isEmpty())
            {
                other.setTimeStamp (toSamples (juce::jmin (maxTick, e->message.getTimeStamp())));
                list.add (other);
            }

            continue;
        }

        // Note-offs are written together with their note-on, so they are passed over here, as are
        // note-ons without a partner.
        if (! e->message.isNoteOn() || e->noteOffObject == nullptr)
            continue;

        const double onTick = juce::jmin (maxTick, e->message.getTimeStamp());
        const double offTick = juce::jmin (maxTick, e->noteOffObject->message.getTimeStamp());
        const uint16_t eventId = pairCounter++;

        if (onTick == offTick)
            continue;

        OrvaEvent on (e->message);
        OrvaEvent off (e->noteOffObject->message);
        on.setEventId (eventId);
        off.setEventId (eventId);
        on.setTimeStamp (toSamples (onTick));
        off.setTimeStamp (toSamples (offTick));
        list.add (on);
        list.add (off);
    }

    // Needed because a note-off was added right behind its note-on and may lie later than the
    // notes that follow. The stable sort keeps the order of events that share a time stamp.
    std::stable_sort (list.begin(), list.end(), [] (const OrvaEvent& a, const OrvaEvent& b)
                      { return a.getTimeStamp() < b.getTimeStamp(); });
    return list;
}

// The way back from toEventList(): turns sample positions into ticks and puts the result in place
// of the current track. The list is not const because note-offs in it may receive a transpose
// amount.
void OrvaMidiSequence::fromEventList (juce::Array<OrvaEvent>& events, double bpm, double sampleRate)
{
    auto track = std::make_unique<juce::MidiMessageSequence>();
    const int samplesPerQuarter = getSamplesPerQuarter (bpm, sampleRate);
    // Read before the new track exists, so it is the length of the present content or signature.
    // The call gives its lock back, which leaves the write lock free for replaceCurrentTrack() at
    // the end.
    const double lengthInTicks = getLengthInTicks();

    for (int i = 0; i < events.size(); ++i)
    {
        auto& e = events.getReference (i);

        if (e.isEmpty())
            continue;

        double tick = samplesPerQuarter > 0 ? (double) e.getTimeStamp() / (double) samplesPerQuarter * ticksPerQuarter : 0.0;

        // A length of 0 means that there is nothing to limit to, and without this check it would
        // pull the events to tick 0.
        if (lengthInTicks != 0.0)
            tick = juce::jmin (tick, lengthInTicks);

        // Gives the note-off the transpose amount of its note-on, found through the shared event
        // id, so that the two halves of a note don't differ in it.
        if (e.isNoteOn() && e.getTransposeAmount() != 0)
        {
            for (auto& other : events)
            {
                if (other.isNoteOff() && other.getEventId() == e.getEventId())
                {
                    other.setTransposeAmount (e.getTransposeAmount());
                    break;
                }
            }
        }

        auto m = e.toMidiMessage();

        // Engine-only events have no MIDI form.
        if (m.isSysEx())
            continue;

        m.setTimeStamp (tick);
        track->addEvent (m);
    }

    // The pairing searches forward from a note-on for its note-off, so the events have to be in
    // time order first.
    track->sort();
    track->updateMatchedPairs();
    replaceCurrentTrack (track.release());
}

void OrvaMidiSequence::fillMidiFile (juce::MidiFile& file) const
{
    SpinReadWriteLock::ScopedReadLock sl (lock);

    for (auto* t : tracks)
        file.addTrack (*t);
}

// The format goes into the header alone; the time stamps are added as they are and not rescaled to
// it.
juce::MidiFile OrvaMidiSequence::createMidiFile (int timeFormat) const
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (timeFormat);
    fillMidiFile (file);
    return file;
}

namespace {
// Writes a number as groups of seven bits, highest first, with the top bit set on all but the last
// byte. 200 becomes 0x81 0x48, and 0 becomes one zero byte. The 32-bit buffer has room for four
// groups, so values must stay below 2 to the 28th.
void appendVariableLength (std::vector<juce::uint8>& out, juce::uint32 value)
{
    auto buffer = value & 0x7F;

    // The lowest group went in first and is pushed up by the later ones, so the loop below can
    // take the bytes from the bottom in file order.
    while ((value >>= 7) != 0)
    {
        buffer <<= 8;
        buffer |= ((value & 0x7F) | 0x80);
    }

    for (;;)
    {
        out.push_back ((juce::uint8) buffer);

        if ((buffer & 0x80) == 0)
            break;

        buffer >>= 8;
    }
}
} // namespace

// Writes a type 1 file with the ticks as they are; timeFormat goes into the header alone. When a
// write fails it returns false at once, and the stream may already hold the beginning of the file.
bool OrvaMidiSequence::writeMidiFile (juce::OutputStream& out, int timeFormat) const
{
    // Each track body is gathered in plain memory under the read lock (its
    // size comes before it); the stream is written after the lock is given back.
    std::vector<std::vector<juce::uint8>> bodies;

    {
        SpinReadWriteLock::ScopedReadLock sl (lock);
        bodies.reserve ((size_t) tracks.size());

        for (auto* t : tracks)
        {
            auto& body = bodies.emplace_back();
            body.reserve ((size_t) t->getNumEvents() * 5 + 4);

            int lastTick = 0;
            juce::uint8 lastStatus = 0;
            bool endOfTrackWritten = false;

            for (int i = 0; i < t->getNumEvents(); ++i)
            {
                const auto& m = t->getEventPointer (i)->message;

                if (m.isEndOfTrackMetaEvent())
                    endOfTrackWritten = true;

                // Gaps are taken between rounded absolute ticks, so rounding errors don't add up.
                // Events at 10.4, 20.8 and 31.2 become 10, 21 and 31 with gaps of 10, 11 and 10;
                // rounding each gap of 10.4 would end at 30.
                const int tick = juce::roundToInt (m.getTimeStamp());
                appendVariableLength (body, (juce::uint32) juce::jmax (0, tick - lastTick));
                lastTick = tick;

                auto* data = m.getRawData();
                auto size = m.getRawDataSize();
                const auto status = data[0];

                // Running status for channel messages; system exclusive data with its length.
                if (status == lastStatus && (status & 0xF0) != 0xF0 && size > 1 && i > 0)
                {
                    // The reader carries the status over from the message before, so the byte can
                    // be left out.
                    ++data;
                    --size;
                }
                else if (status == 0xF0)
                {
                    body.push_back (status);
                    ++data;
                    --size;
                    appendVariableLength (body, (juce::uint32) size);
                }

                body.insert (body.end(), data, data + size);
                // Meta and system events are remembered as well, so a channel message behind one
                // is written with its full status byte.
                lastStatus = status;
            }

            // A track has to close with this event: a gap of 0, then FF 2F 00. One that the track
            // brought along isn't doubled.
            if (! endOfTrackWritten)
                body.insert (body.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        }
    }

    if (! out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MThd"))
        || ! out.writeIntBigEndian (6)
        || ! out.writeShortBigEndian (1)
        || ! out.writeShortBigEndian ((short) bodies.size())
        || ! out.writeShortBigEndian ((short) timeFormat))
        return false;

    for (const auto& body : bodies)
    {
        if (! out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MTrk"))
            || ! out.writeIntBigEndian ((int) body.size())
            || ! out.write (body.data(), body.size()))
            return false;
    }

    out.flush();
    return true;
}

// Places the notes in a unit square, with time from left to right and the highest note on top, and
// then scales them to the size of the area. An area without width or height gives the unit square
// version.
juce::RectangleList<float> OrvaMidiSequence::noteRectangles (juce::Rectangle<float> targetArea) const
{
    juce::RectangleList<float> list;

    SpinReadWriteLock::ScopedReadLock sl (lock);

    const double length = lengthInTicksUnlocked();
    auto* t = getTrack (-1);

    // Also guards the divisions by the length below.
    if (length == 0.0 || t == nullptr)
        return list;

    for (const auto* e : *t)
    {
        if (! e->message.isNoteOn() || e->noteOffObject == nullptr)
            continue;

        const float x = (float) (e->message.getTimeStamp() / length);

        // Events are in time order, so nothing after this one can start inside the length either.
        if (x >= 1.0f)
            break;

        const float w = (float) (e->noteOffObject->message.getTimeStamp() / length) - x;
        // Note 127 is at 0 and note 0 at 127/128; note 60 is at 67/128, about 0.52. A row is 1/128
        // high.
        const float y = (float) (127 - e->message.getNoteNumber()) / 128.0f;
        list.add ({ x, y, w, 1.0f / 128.0f });
    }

    if (targetArea.getWidth() > 0.0f && targetArea.getHeight() > 0.0f)
    {
        juce::RectangleList<float> scaled;

        // Overlaps were already cut when the notes went into the first list, so the scaled ones
        // needn't be compared again. The position of the area isn't added, just its size is used.
        for (auto r : list)
            scaled.addWithoutMerging ({ r.getX() * targetArea.getWidth(), r.getY() * targetArea.getHeight(),
                                        r.getWidth() * targetArea.getWidth(), r.getHeight() * targetArea.getHeight() });

        return scaled;
    }

    return list;
}

juce::File OrvaMidiSequence::saveToTemporaryFile() const
{
    // The id comes from stored data: only a plain file name, inside the temporary folder.
    auto name = juce::File::createLegalFileName (id.toString()).removeCharacters ("/\\").trim();

    // Names made of dots alone stand for folders, and an empty one would leave just the suffix.
    if (name.isEmpty() || name.containsOnly ("."))
        name = "temp";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto target = folder.getNonexistentChildFile (name, ".mid", true);

    if (target.getParentDirectory() != folder)
        target = folder.getNonexistentChildFile ("temp", ".mid", true);

    WholeFileWriter file (target);

    // Written with ticksPerQuarter, the unit the ticks are held in, so loading the file again
    // scales by 1. On failure the caller gets an empty file object.
    if (! writeMidiFile (file.getStream(), (int) ticksPerQuarter) || file.commit().failed())
        return {};

    return target;
}

//==============================================================================
const juce::MidiMessageSequence::MidiEventHolder* OrvaMidiSequence::nextEventInRange (double start, double end) noexcept
{
    SpinReadWriteLock::ScopedReadLock sl (lock);
    return nextEventInRangeUnlocked (start, end);
}

// Gives the next event if it lies from start up to, but not including, end, both in ticks, and
// moves lastPlayedIndex to it. Call it with the same range until it gives nullptr. An event
// outside the range leaves the index alone, so after a jump in time seekToPosition() has to set
// the place anew.
const juce::MidiMessageSequence::MidiEventHolder* OrvaMidiSequence::nextEventInRangeUnlocked (double start, double end) noexcept
{
    auto* t = tracks[currentTrackIndex];

    if (t == nullptr)
        return nullptr;

    const int numEvents = t->getNumEvents();
    int next = lastPlayedIndex + 1;

    // The track is played through, so the first event is next. An empty track gets here as well
    // and finds no event to return.
    if (next >= numEvents)
    {
        lastPlayedIndex = -1;
        next = 0;
    }

    const double length = lengthInTicksUnlocked();
    const double loopEndTick = signature.loopEnd * length;
    // A start worked out as position times length can land a hair behind an event placed exactly
    // there. The slack still catches it, and an event already returned doesn't come again because
    // the index has moved on.
    const double from = start - getBoundaryTolerance (length);
    auto* e = t->getEventPointer (next);

    // The loop end lies outside the range, so no wrap is needed and the next event is simply
    // tested against the range.
    if (loopEndTick < start || loopEndTick >= end)
    {
        if (e != nullptr)
        {
            const double tick = e->message.getTimeStamp();

            if (from <= tick && tick < end)
            {
                lastPlayedIndex = next;
                return e;
            }
        }

        return nullptr;
    }

    const double loopStartTick = signature.loopStart * length;
    const double firstEnd = juce::jmax (loopEndTick, start);
    // What reaches past the loop end is continued from the loop start. With a loop from tick 250
    // to 750 and a range from 700 to 800, events from 700 to 750 count, and then those from 250 to
    // 300.
    const double wrappedEnd = juce::jmax (end - loopEndTick + loopStartTick, loopStartTick);

    if (e != nullptr)
    {
        const double tick = e->message.getTimeStamp();

        if ((from <= tick && tick < firstEnd) || (loopStartTick <= tick && tick < wrappedEnd))
        {
            lastPlayedIndex = next;
            return e;
        }

        // The next event is still to come within the loop, so this range is finished. Without this
        // return, the search below would find the events at the loop start again: with the loop
        // above, an event at 260 would repeat while the next one waits at 400.
        if (tick < loopEndTick)
            return nullptr;
    }

    // The range wraps: go on from the loop start, passing over note-offs.
    for (int i = 0; i < numEvents; ++i)
    {
        auto* candidate = t->getEventPointer (i);
        const double tick = candidate->message.getTimeStamp();

        // A note-off here ends a note from before the loop start, which wasn't started in this
        // round.
        if (tick < loopStartTick || candidate->message.isNoteOff (true))
            continue;

        if (loopStartTick <= tick && tick < wrappedEnd)
        {
            lastPlayedIndex = i;
            return candidate;
        }

        // The first event after the loop start already lies behind the range, and the later ones
        // do too.
        return nullptr;
    }

    return nullptr;
}

//==============================================================================
juce::ValueTree OrvaMidiSequence::exportAsValueTree() const
{
    // Stores the tracks as a complete MIDI file, compressed and written as base64 text. The loop
    // points have no place in that file, so the signature goes along as a child.
    juce::ValueTree v (midiFileType);
    v.setProperty (idProperty, id.toString(), nullptr);
    v.addChild (signature.exportAsValueTree(), -1, nullptr);

    juce::MemoryOutputStream mos (256);
    writeMidiFile (mos, storedTimeFormat);
    auto data = mos.getMemoryBlock();

    // A block that can't be compressed is stored as it is.
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    compressor.compressInPlace (data);

    v.setProperty (dataProperty, data.toBase64Encoding(), nullptr);
    return v;
}

void OrvaMidiSequence::restoreFromValueTree (const juce::ValueTree& v)
{
    const auto newId = v.getProperty (idProperty).toString();

    // An identifier can't be empty, so a tree without an id leaves the present one in place.
    if (newId.isNotEmpty())
        id = juce::Identifier (newId);

    juce::MemoryBlock data;

    // Text that doesn't decode ends the restore here: tracks and signature stay as they were,
    // though the id has already been taken over.
    if (! data.fromBase64Encoding (v.getProperty (dataProperty).toString()))
        return;

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    const auto expanded = compressor.expandInPlace (data);

    // Data stored uncompressed (its compression failed) is read as it is;
    // anything else that doesn't expand gives no tracks.
    if (expanded.failed() && ! (data.getSize() >= 4 && std::memcmp (data.getData(), "MThd", 4) == 0))
        data.reset();

    // What the framework's reader and loadFromMidiFile() give, in one pass.
    loadFromMidiData (data.getData(), data.getSize());

    auto sigTree = v.getChildWithName (signatureType);

    // Has to follow the loading, which sets metre and bars from the MIDI data; the stored
    // signature then overrides them and brings the loop points. Without this child, the values
    // from the MIDI data remain.
    if (sigTree.isValid())
    {
        TimeSignature restored;
        restored.restoreFromValueTree (sigTree);

        // Taken after the tree has been read, so that messages about refused values are logged
        // without holding the lock.
        SpinReadWriteLock::ScopedWriteLock sl (lock);
        assignSignatureUnlocked (restored);
    }
}

} // namespace orva
