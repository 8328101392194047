// The script's MIDI player object: commands, sequences, edits as message
// holders and MIDI files, over a weak reference to the player module.

#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cmath>

#include "engine/files/FileHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/api/ScriptingApiMessage.h"

namespace orva::ScriptingObjects
{

namespace
{
// Gives a script its handle to one MIDI player module. The constructor registers a wrapper for
// each script function; the wrapper turns the ApiClass pointer back into this class, converts the
// arguments and calls the method. Methods fetch the player anew through getPlayer() and fall back
// when it is null, so no strong reference is held between calls. Event and rectangle lists are
// copied out while a ScopedCurrentSequence is held and become script values after it has ended.
// Events travel in a round trip: getEventList() hands out holders, flushMessageList() sends them
// back as one edit. Repainting joins a weakly held panel, an atomic flag and a timer.
ScriptedMidiPlayer& asPlayer (ApiClass* a) noexcept
{
    // The cast goes through ConstScriptingObject because the player class has several bases, and
    // static_cast then adjusts the address. Nothing is checked at run time; it holds because the
    // wrappers that call this are registered by this class's own constructor.
    return *static_cast<ScriptedMidiPlayer*> (static_cast<ConstScriptingObject*> (a));
}

/** The engine's tempo; 120 bpm when it is not positive. */
double engineBpm (const MidiPlayer& p) noexcept
{
    // The comparison also sends a tempo that is no number to 120, as NaN is not greater than 0.
    const double bpm = p.getMainController()->getBpm();
    return bpm > 0.0 ? bpm : 120.0;
}

// In milliseconds, so a moving position repaints the panel at most about 20 times a second.
constexpr int positionTimerInterval = 50;

/** A command's offset into the block: none before the block's start. */
int timestampOf (const juce::var& v) noexcept
{
    // A script's -64 becomes 0, while 128 stays 128. play, stop and record all take their argument
    // through here.
    return juce::jmax (0, ApiHelpers::toInt (v));
}
} // namespace

//==============================================================================
ScriptedMidiPlayer::ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, Processor* player)
    : MidiPlayerBaseType (dynamic_cast<MidiPlayer*> (player)),
      ConstScriptingObject (owner, 0)
{
    // Noted once, here. wasTargetDeleted() needs it to tell a player that has gone from one that
    // was never there, since getPlayer() is null in both cases. The dynamic_cast above gives null
    // for a module of another type, so such an object counts as one that never had a player.
    hadPlayer = getPlayer() != nullptr;
    instanceName = hadPlayer ? getPlayer()->getId() : juce::String ("Invalid MidiPlayer");

    // The second argument says which threads may call the function. What allocates script values,
    // edits, loads or saves is marked notOnAudioThread; a method whose work grows in that
    // direction must have its mark changed too. The lambdas capture nothing and get their object
    // as the first argument.
    addFunction ("getPlaybackPosition", anyThread, [] (ApiClass* a) { return juce::var (asPlayer (a).getPlaybackPosition()); });

    addFunction1 ("setPlaybackPosition", anyThread, [] (ApiClass* a, juce::var v)
    {
        asPlayer (a).setPlaybackPosition ((double) v);
        return juce::var::undefined();
    });

    addFunction1 ("getNoteRectangleList", notOnAudioThread, [] (ApiClass* a, juce::var area) { return asPlayer (a).getNoteRectangleList (area); });

    addFunction1 ("connectToPanel", notOnAudioThread, [] (ApiClass* a, juce::var panel)
    {
        asPlayer (a).connectToPanel (panel);
        return juce::var::undefined();
    });

    addFunction1 ("setRepaintOnPositionChange", notOnAudioThread, [] (ApiClass* a, juce::var v)
    {
        asPlayer (a).setRepaintOnPositionChange ((bool) v);
        return juce::var::undefined();
    });

    addFunction ("getEventList", notOnAudioThread, [] (ApiClass* a) { return asPlayer (a).getEventList(); });

    addFunction1 ("flushMessageList", notOnAudioThread, [] (ApiClass* a, juce::var list)
    {
        asPlayer (a).flushMessageList (list);
        return juce::var::undefined();
    });

    addFunction ("reset", notOnAudioThread, [] (ApiClass* a)
    {
        asPlayer (a).reset();
        return juce::var::undefined();
    });

    addFunction ("undo", notOnAudioThread, [] (ApiClass* a)
    {
        asPlayer (a).undo();
        return juce::var::undefined();
    });

    addFunction ("redo", notOnAudioThread, [] (ApiClass* a)
    {
        asPlayer (a).redo();
        return juce::var::undefined();
    });

    addFunction1 ("play", anyThread, [] (ApiClass* a, juce::var t) { return juce::var (asPlayer (a).play (timestampOf (t))); });
    addFunction1 ("stop", anyThread, [] (ApiClass* a, juce::var t) { return juce::var (asPlayer (a).stop (timestampOf (t))); });
    addFunction1 ("record", anyThread, [] (ApiClass* a, juce::var t) { return juce::var (asPlayer (a).record (timestampOf (t))); });

    // The two flags are converted with the usual var rules, so an argument left undefined counts
    // as false: nothing is cleared and nothing is selected.
    addFunction3 ("setFile", notOnAudioThread, [] (ApiClass* a, juce::var name, juce::var clear, juce::var select)
    {
        return juce::var (asPlayer (a).setFile (name, (bool) clear, (bool) select));
    });

    addFunction2 ("saveAsMidiFile", notOnAudioThread, [] (ApiClass* a, juce::var file, juce::var track)
    {
        return juce::var (asPlayer (a).saveAsMidiFile (file, ApiHelpers::toInt (track)));
    });

    addFunction ("getMidiFileList", notOnAudioThread, [] (ApiClass* a) { return asPlayer (a).getMidiFileList(); });

    addFunction1 ("setTrack", anyThread, [] (ApiClass* a, juce::var n)
    {
        asPlayer (a).setTrack (ApiHelpers::toInt (n));
        return juce::var::undefined();
    });

    addFunction1 ("setSequence", anyThread, [] (ApiClass* a, juce::var n)
    {
        asPlayer (a).setSequence (ApiHelpers::toInt (n));
        return juce::var::undefined();
    });

    addFunction ("isEmpty", anyThread, [] (ApiClass* a) { return juce::var (asPlayer (a).isEmpty()); });

    addFunction3 ("create", notOnAudioThread, [] (ApiClass* a, juce::var nominator, juce::var denominator, juce::var bars)
    {
        asPlayer (a).create (ApiHelpers::toInt (nominator), ApiHelpers::toInt (denominator), ApiHelpers::toInt (bars));
        return juce::var::undefined();
    });

    addFunction ("getNumTracks", anyThread, [] (ApiClass* a) { return juce::var (asPlayer (a).getNumTracks()); });
    addFunction ("getNumSequences", anyThread, [] (ApiClass* a) { return juce::var (asPlayer (a).getNumSequences()); });
    addFunction ("getTimeSignature", notOnAudioThread, [] (ApiClass* a) { return asPlayer (a).getTimeSignature(); });

    addFunction1 ("setTimeSignature", notOnAudioThread, [] (ApiClass* a, juce::var signature)
    {
        return juce::var (asPlayer (a).setTimeSignature (signature));
    });
}

// The timer is stopped here, while the members that timerCallback() reads still exist.
ScriptedMidiPlayer::~ScriptedMidiPlayer()
{
    connectedPanel = nullptr;
    SuspendableTimer::stopTimer();
}

//==============================================================================
bool ScriptedMidiPlayer::hasSequence() const
{
    // The answer is a snapshot: the scope ends with this method, and another thread may change the
    // current sequence right after. Methods that read the sequence itself therefore open their own
    // scope and test that one instead of relying on this call.
    auto* p = getPlayer();

    if (p == nullptr)
        return false;

    const MidiPlayer::ScopedCurrentSequence current (*p);
    return (bool) current;
}

OrvaMidiSequence::Ptr ScriptedMidiPlayer::getSequence() const
{
    // The returned pointer shares ownership, so the sequence outlives a clearing of the player for
    // as long as the caller keeps it. The methods in this class that only read use the scope
    // instead.
    auto* p = getPlayer();
    return p != nullptr ? p->getCurrentSequence() : nullptr;
}

//==============================================================================
juce::String ScriptedMidiPlayer::valueText() const
{
    // The test separates "no sequence" from "at the start": both have position 0, but the first
    // gives an empty text and the second "0.00".
    if (! hasSequence())
        return {};

    return juce::String (getPlaybackPosition(), 2);
}

juce::String ScriptedMidiPlayer::displayName() const
{
    auto* p = getPlayer();

    if (p == nullptr)
        return {};

    // The id is turned into a text while the scope still holds the sequence.
    const MidiPlayer::ScopedCurrentSequence current (*p);
    return current ? current->getId().toString() : juce::String();
}

void ScriptedMidiPlayer::timerCallback()
{
    // The flag is cleared before the timer is stopped, so a tick that comes in between ends here.
    if (! repaintOnPositionChange.load())
        return;

    const double position = getPlaybackPosition();

    // Also when either is no number: NaN equals nothing.
    if (position == lastPosition.load())
        return;

    // Noted before the panel is looked up, so getLastPosition() follows the playback even when no
    // panel is connected or the panel has been deleted.
    lastPosition = position;

    if (auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (connectedPanel.get()))
        panel->repaint();
}

//==============================================================================
double ScriptedMidiPlayer::getPlaybackPosition() const
{
    // Without a sequence the player isn't asked at all, and the script reads 0.
    if (! hasSequence())
        return 0.0;

    return getPlayer()->getPlaybackPosition();
}

void ScriptedMidiPlayer::setPlaybackPosition (double newPosition)
{
    if (! hasSequence())
        return;

    // Converted first, so that the check and the limiting work on the very value that is handed to
    // the attribute.
    const auto position = (float) newPosition;

    // Needed before the limiting: jlimit compares, each comparison with NaN is false, and so NaN
    // would come through it unchanged.
    if (std::isnan (position))
        return;

    // 1.7 is set as 1 and -0.2 as 0. Going through the attribute with an asynchronous notification
    // lets this be called from any thread, as the registration promises.
    getPlayer()->setAttribute (MidiPlayer::CurrentPosition, juce::jlimit (0.0f, 1.0f, position), juce::sendNotificationAsync);
}

juce::var ScriptedMidiPlayer::getNoteRectangleList (const juce::var& targetArea) const
{
    auto* p = getPlayer();

    if (p == nullptr)
        return {};

    // The area is parsed before the scope is opened, which keeps the time the sequence is held
    // short.
    const auto area = ApiHelpers::getRectangleFromVar (targetArea);
    juce::RectangleList<float> rectangles;

    {
        const MidiPlayer::ScopedCurrentSequence current (*p);

        // Void means that there is no sequence. A sequence without any rectangles gives an empty
        // array instead, so a script can tell the two apart.
        if (! current)
            return {};

        rectangles = current->noteRectangles (area);
    }

    // The script values are allocated after the scope has ended; only the plain rectangles were
    // collected inside it.
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (rectangles.getNumRectangles());

    for (const auto& r : rectangles)
        list.add (ApiHelpers::getVarRectangle (r));

    return juce::var (list);
}

void ScriptedMidiPlayer::connectToPanel (const juce::var& panel)
{
    // A value that holds no object gives null here, and dynamic_cast passes null on, so numbers,
    // texts and undefined all end at the report below.
    auto* object = dynamic_cast<ConstScriptingObject*> (panel.getObject());

    if (auto* p = dynamic_cast<ScriptingApi::ScriptPanel*> (object))
    {
        // Replaces a panel connected earlier. The reference is weak: this object doesn't keep the
        // panel alive, and timerCallback() finds null once it is gone.
        connectedPanel = p;
        return;
    }

    reportScriptError ("Invalid panel");
}

void ScriptedMidiPlayer::setRepaintOnPositionChange (bool shouldRepaint)
{
    // exchange() stores the new value and returns the old one in one step. Asking for the state
    // that is already set ends here, so a repeated true doesn't restart the running timer.
    if (repaintOnPositionChange.exchange (shouldRepaint) == shouldRepaint)
        return;

    if (shouldRepaint)
        SuspendableTimer::startTimer (positionTimerInterval);
    else
        SuspendableTimer::stopTimer();
}

// The list is a copy of the track at the time of the call, converted with the player's sample rate
// and tempo of that moment. Changing the holders doesn't touch the sequence; the changes take
// effect when the array is given to flushMessageList().
juce::var ScriptedMidiPlayer::getEventList() const
{
    auto* p = getPlayer();

    if (p == nullptr)
        return {};

    juce::Array<OrvaEvent> events;

    {
        const MidiPlayer::ScopedCurrentSequence current (*p);

        if (! current)
            return {};

        events = current->toEventList (p->getSampleRate(), engineBpm (*p));
    }

    // One holder is allocated per event, so this is done after the sequence has been let go.
    juce::Array<juce::var> holders;
    holders.ensureStorageAllocated (events.size());

    for (const auto& e : events)
    {
        auto* holder = new ScriptingMessageHolder (getScriptProcessor());
        holder->setMessage (e);
        // The var takes a reference to the new holder, which from then on belongs to the array and
        // is deleted with its last reference.
        holders.add (juce::var (holder));
    }

    return juce::var (holders);
}

void ScriptedMidiPlayer::flushMessageList (const juce::var& messageList)
{
    auto* p = getPlayer();

    // This comes before the argument is looked at: without a sequence even a value that is no
    // array goes unreported.
    if (p == nullptr || ! hasSequence())
        return;

    const auto* items = messageList.getArray();

    if (items == nullptr)
    {
        reportScriptError ("Input is not an array");
        return;
    }

    // The events are gathered in full first and reach the player in a single call, which makes the
    // whole list one undo step. From ten elements of which one is a number, nine events are
    // applied. An empty array is passed on as well and replaces the events by none.
    juce::Array<OrvaEvent> events;
    events.ensureStorageAllocated (items->size());

    for (const auto& item : *items)
    {
        if (auto* holder = dynamic_cast<ScriptingMessageHolder*> (item.getObject()))
            events.add (holder->getMessageCopy());
        else
            reportScriptError ("Illegal item in message list: " + item.toString());
    }

    p->applyEdit (events);
}

void ScriptedMidiPlayer::reset()
{
    // The player is fetched and tested for null before hasSequence() looks at its sequence; with
    // either missing the call does nothing and reports nothing.
    if (auto* p = getPlayer(); p != nullptr && hasSequence())
        p->reloadCurrentSequence();
}

void ScriptedMidiPlayer::undo()
{
    auto* p = getPlayer();

    // A missing player or sequence is passed over silently; only a player without an undo manager
    // is reported, as that is a setting the script's author can change.
    if (p == nullptr || ! hasSequence())
        return;

    if (p->getUndoManager() == nullptr)
        reportScriptError ("Undo is deactivated");
    else
        p->undo();
}

void ScriptedMidiPlayer::redo()
{
    auto* p = getPlayer();

    if (p == nullptr || ! hasSequence())
        return;

    if (p->getUndoManager() == nullptr)
        reportScriptError ("Undo is deactivated");
    else
        p->redo();
}

bool ScriptedMidiPlayer::play (int timestamp)
{
    auto* p = getPlayer();
    // The player's own answer is passed on; a deleted player gives false.
    return p != nullptr && p->play (timestamp);
}

bool ScriptedMidiPlayer::stop (int timestamp)
{
    auto* p = getPlayer();
    return p != nullptr && p->stop (timestamp);
}

bool ScriptedMidiPlayer::record (int timestamp)
{
    // The player's own record() answers false in every case; like play and
    // stop, this answers whether it acted: only on a sequence.
    if (! hasSequence())
        return false;

    auto* p = getPlayer();
    p->record (timestamp);
    // Since record() gives no usable answer, success is read from the play state after the call.
    return p->getPlayState() == MidiPlayer::Record;
}

// The steps run in a fixed order: clear, read the name, load, select. An empty name with
// clearExisting set is thus a way to empty the player, and it still counts as success.
bool ScriptedMidiPlayer::setFile (const juce::var& fileName, bool clearExisting, bool selectNew)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return false;

    if (clearExisting)
        p->clearSequences();

    const auto name = ScriptFile::getPathFromValue (fileName);

    if (name.isEmpty())
    {
        // Nothing was loaded, so no selection follows that would tell the listeners; they are
        // notified directly.
        if (selectNew)
            p->notifySequenceListeners (juce::sendNotificationAsync);

        return true;
    }

    // Counted after the clearing. With a count from before it, clearing three sequences and
    // loading one would compare 1 with 3 and look like a failure.
    const int before = p->getNumSequences();
    p->loadSequenceFile (PoolReference (p->getMainController(), name, FileHandlerBase::MidiFiles));
    const int after = p->getNumSequences();

    // Sequence numbers are 1-based, so the count is also the number of the last sequence: with two
    // before and a third loaded, 3 selects the new one.
    if (selectNew)
        p->setAttribute (MidiPlayer::CurrentSequence, (float) after, juce::sendNotificationAsync);

    return after > before;
}

bool ScriptedMidiPlayer::saveAsMidiFile (const juce::var& file, int trackIndex)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return false;

    const auto name = ScriptFile::getPathFromValue (file);

    // Stops before the player is asked, so no file is written under an empty name.
    if (name.isEmpty())
    {
        reportScriptError ("Can't parse file name");
        return false;
    }

    return p->saveAsMidiFile (name, trackIndex);
}

juce::var ScriptedMidiPlayer::getMidiFileList() const
{
    // Whatever link of the chain below is missing, the script still gets an array, then an empty
    // one, and can loop over it without a test.
    juce::Array<juce::var> list;

    if (auto* p = getPlayer())
        if (auto* handler = p->getMainController()->getProjectFileHandler())
            if (auto* pools = handler->getPoolCollection())
                if (auto* pool = pools->getMidiFilePool())
                    for (const auto& ref : pool->getListOfAllReferences())
                        list.add (ref.getReferenceString());

    return juce::var (list);
}

void ScriptedMidiPlayer::setTrack (int trackNumber)
{
    if (auto* p = getPlayer())
        p->setAttribute (MidiPlayer::CurrentTrack, (float) trackNumber, juce::sendNotificationAsync);
}

// Like setTrack(), this sets an attribute and returns nothing. Attributes are floats, hence the
// conversion of the whole number.
void ScriptedMidiPlayer::setSequence (int sequenceNumber)
{
    if (auto* p = getPlayer())
        p->setAttribute (MidiPlayer::CurrentSequence, (float) sequenceNumber, juce::sendNotificationAsync);
}

void ScriptedMidiPlayer::create (int nominator, int denominator, int numBars)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return;

    // The loop covers the whole length, as its ends are fractions of it: 0 is the start and 1 the
    // end. create(3, 4, 8) describes eight bars of 3/4.
    OrvaMidiSequence::TimeSignature signature;
    signature.numBars = (double) numBars;
    signature.nominator = (double) nominator;
    signature.denominator = (double) denominator;
    signature.loopStart = 0.0;
    signature.loopEnd = 1.0;

    // A nominator or denominator of 0 would divide by zero in the length.
    if (const auto problem = signature.findProblem(); problem.isNotEmpty())
    {
        reportScriptError ("No sequence was created: " + problem);
        return;
    }

    // The signature is applied before the sequence is appended, so the player gets it with its
    // metre and length already in place.
    OrvaMidiSequence::Ptr sequence (new OrvaMidiSequence());
    sequence->applyTimeSignature (signature);
    p->appendSequence (sequence, true);
}

int ScriptedMidiPlayer::getNumTracks() const
{
    auto* p = getPlayer();

    if (p == nullptr)
        return 0;

    // Zero stands for a missing player as well as for a missing sequence.
    const MidiPlayer::ScopedCurrentSequence current (*p);
    return current ? current->getNumTracks() : 0;
}

int ScriptedMidiPlayer::getNumSequences() const
{
    auto* p = getPlayer();
    return p != nullptr ? p->getNumSequences() : 0;
}

juce::var ScriptedMidiPlayer::getTimeSignature() const
{
    auto* p = getPlayer();

    if (p == nullptr)
        return {};

    // Filled under the lock and read after it. Creating the object allocates memory, and doing
    // that with the lock held could keep a waiting writer spinning.
    OrvaMidiSequence::TimeSignature signature;

    {
        const MidiPlayer::ScopedCurrentSequence current (*p);

        if (! current)
            return {};

        // The audio thread reads it too; the player writes it under this lock.
        const SpinReadWriteLock::ScopedReadLock sl (current->getLock());
        signature = current->getTimeSignature();
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("Nominator", signature.nominator);
    object->setProperty ("Denominator", signature.denominator);
    object->setProperty ("NumBars", signature.numBars);
    object->setProperty ("LoopStart", signature.loopStart);
    object->setProperty ("LoopEnd", signature.loopEnd);
    // The var takes over the new object; the names set above are the ones setTimeSignature()
    // reads, so a script can change one and hand the object back.
    return juce::var (object);
}

// Builds a complete signature from the object and doesn't merge it with the current one. To change
// just the bars, a script should pass all the values, for instance the object from
// getTimeSignature() with "NumBars" changed.
bool ScriptedMidiPlayer::setTimeSignature (const juce::var& signatureObject)
{
    auto* p = getPlayer();

    if (p == nullptr || ! hasSequence())
        return false;

    const auto read = [&signatureObject] (const char* name, double fallback)
    {
        const auto& v = signatureObject.getProperty (name, fallback);
        // A property that exists but holds undefined is treated like a missing one.
        return v.isVoid() || v.isUndefined() ? fallback : (double) v;
    };

    OrvaMidiSequence::TimeSignature signature;
    // The fallback of 0 for these three makes a missing one fail the test below. The loop has
    // usable fallbacks: left out, it spans 0 to 1.
    signature.nominator = read ("Nominator", 0.0);
    signature.denominator = read ("Denominator", 0.0);
    signature.numBars = read ("NumBars", 0.0);
    signature.loopStart = read ("LoopStart", 0.0);
    // The end can't lie before the start: LoopStart 0.6 with LoopEnd 0.2 gives a loop from 0.6 to
    // 0.6.
    signature.loopEnd = juce::jmax (read ("LoopEnd", 1.0), signature.loopStart);

    // Written as a negated "all above 0" so that NaN is refused too; a test for "not above 0" with
    // <= would let it pass.
    if (! (signature.numBars > 0.0 && signature.nominator > 0.0 && signature.denominator > 0.0))
        return false;

    // The player refuses (and logs) what breaks the sequence's limits.
    return p->setTimeSignature (signature);
}

} // namespace orva::ScriptingObjects
