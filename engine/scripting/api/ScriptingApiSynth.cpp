/*
 * Lets a script play and end notes, send controllers, fade notes, set voice values, run a timer
 * and ask for the key state of the synth it belongs to. The constructor binds script names to
 * small wrappers that convert the arguments and call the matching method. Methods that make events
 * check their arguments, fill an EventCall and hand it to the parent MIDI processor's
 * performEventCall(); voice values, synth timers and the clock go to the owner synth directly. A
 * refused call reports a script error and returns a neutral result. Key state runs the other way:
 * handleNoteOn() and handleNoteOff() write atomics that the query methods read.
 */
#include "engine/scripting/api/ScriptingApiSynth.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ScriptBaseMidiProcessor.h"

#include <climits>
#include <initializer_list>

namespace orva
{
namespace ScriptingApi
{

namespace
{
using Call = ScriptBaseMidiProcessor::EventCall;

Synth& synthOf (ApiClass* o) noexcept { return *static_cast<Synth*> (o); }
// Goes through 64 bits and limits the value, so a script's 3000000000 becomes 2147483647 and fails
// the range checks as too large; a direct cut to 32 bits would give -1294967296.
int synthInt (const juce::var& v) noexcept { return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, (juce::int64) v); }

bool inRange (int value, int low, int high) noexcept { return value >= low && value <= high; }

const juce::var noResult() { return juce::var::undefined(); }

/** Reports the refusal and gives the method's refusal result. */
template <typename T>
T refuse (const char* why, T result) noexcept
{
    ScriptingObject::reportScriptError (why);
    return result;
}

// The overload for void methods, which can then report and leave in one statement.
void refuse (const char* why) noexcept { ScriptingObject::reportScriptError (why); }

/** A value, its range and the refusal of a value outside it. */
struct Limit
{
    int value, low, high;
    const char* refusal;
};

/** The refusal of the first value outside its range; null when all are inside. */
const char* firstValueOutside (std::initializer_list<Limit> limits) noexcept
{
    // The order of the list decides which refusal is reported. The fades list the event id twice:
    // 0 fails the first range and is told that the id must be positive, while 70000 passes it and
    // fails the second, which ends at 65535.
    for (const auto& l : limits)
        if (! inRange (l.value, l.low, l.high))
            return l.refusal;

    return nullptr;
}

constexpr const char* onlyInMidiProcessors = "Only valid in MidiProcessors";
constexpr const char* channelRefusal = "Channel must be between 1 and 16.";
constexpr const char* noteNumberRefusal = "Note number must be between 0 and 127";
constexpr const char* timestampRefusal = "Timestamp must be >= 0";
constexpr const char* ccValueRefusal = "CC value must be between 0 and 127";
constexpr const char* eventIdRefusal = "Event ID must be between 0 and 65535";
constexpr const char* fadeTimeRefusal = "Fade time must be positive";
constexpr const char* fadeEventIdRefusal = "Event ID must be positive";
constexpr const char* voiceIndexRefusal = "The voice index must be below the synth's number of voices";
/** The timer of a script MIDI processor that runs deferred, else null. */
juce::Timer* deferredTimerOf (ScriptBaseMidiProcessor* p) noexcept
{
    return p != nullptr ? p->getDeferredTimer() : nullptr;
}
} // namespace

// Keeps two views of the same processor. parentMidiProcessor is set for every
// ScriptBaseMidiProcessor and carries events and timer slots; scriptMidiProcessor is set only when
// that processor also runs a MIDI script, and deferring, addToFront() and the deferred timer
// depend on it. Its initializer reads parentMidiProcessor, which therefore has to be declared
// before it in the class. For other kinds of script processor both are null and the event methods
// refuse.
Synth::Synth (ProcessorWithScriptingContent* p, ModulatorSynth* ownerSynth)
    : ScriptingObject (p),
      ApiClass (0),
      owner (ownerSynth),
      parentMidiProcessor (dynamic_cast<ScriptBaseMidiProcessor*> (p)),
      scriptMidiProcessor (parentMidiProcessor != nullptr && parentMidiProcessor->runsMidiScript() ? parentMidiProcessor : nullptr),
      moduleMethods (p, ownerSynth)
{
    setThreadsForRules (threadsOf (p));

    // These first two functions are barred from the audio thread. The others bound in this
    // constructor may be called there, so what they do has to stay fit for it.
    addFunction1 ("addToFront", notOnAudioThread, [] (ApiClass* o, juce::var v) { synthOf (o).addToFront ((bool) v); return noResult(); });
    addFunction1 ("deferCallbacks", notOnAudioThread, [] (ApiClass* o, juce::var v) { synthOf (o).deferCallbacks ((bool) v); return noResult(); });
    addFunction1 ("noteOff", anyThread, [] (ApiClass* o, juce::var n) { synthOf (o).noteOff (synthInt (n)); return noResult(); });
    addFunction1 ("noteOffByEventId", anyThread, [] (ApiClass* o, juce::var id) { synthOf (o).noteOffByEventId (synthInt (id)); return noResult(); });
    addFunction2 ("noteOffDelayedByEventId", anyThread, [] (ApiClass* o, juce::var id, juce::var t)
    {
        synthOf (o).noteOffDelayedByEventId (synthInt (id), synthInt (t));
        return noResult();
    });
    addFunction2 ("playNote", anyThread, [] (ApiClass* o, juce::var n, juce::var v) { return juce::var (synthOf (o).playNote (synthInt (n), synthInt (v))); });
    addFunction4 ("playNoteWithStartOffset", anyThread, [] (ApiClass* o, juce::var c, juce::var n, juce::var v, juce::var offset)
    {
        return juce::var (synthOf (o).playNoteWithStartOffset (synthInt (c), synthInt (n), synthInt (v), synthInt (offset)));
    });
    addFunction4 ("addNoteOn", anyThread, [] (ApiClass* o, juce::var c, juce::var n, juce::var v, juce::var t)
    {
        return juce::var (synthOf (o).addNoteOn (synthInt (c), synthInt (n), synthInt (v), synthInt (t)));
    });
    addFunction3 ("addNoteOff", anyThread, [] (ApiClass* o, juce::var c, juce::var n, juce::var t)
    {
        synthOf (o).addNoteOff (synthInt (c), synthInt (n), synthInt (t));
        return noResult();
    });
    addFunction3 ("addVolumeFade", anyThread, [] (ApiClass* o, juce::var id, juce::var ms, juce::var db)
    {
        synthOf (o).addVolumeFade (synthInt (id), synthInt (ms), synthInt (db));
        return noResult();
    });
    addFunction4 ("addPitchFade", anyThread, [] (ApiClass* o, juce::var id, juce::var ms, juce::var coarse, juce::var fine)
    {
        synthOf (o).addPitchFade (synthInt (id), synthInt (ms), synthInt (coarse), synthInt (fine));
        return noResult();
    });
    addFunction4 ("addController", anyThread, [] (ApiClass* o, juce::var c, juce::var n, juce::var v, juce::var t)
    {
        synthOf (o).addController (synthInt (c), synthInt (n), synthInt (v), synthInt (t));
        return noResult();
    });
    addFunction1 ("addMessageFromHolder", anyThread, [] (ApiClass* o, juce::var h) { return juce::var (synthOf (o).addMessageFromHolder (h)); });
    addFunction2 ("setVoiceGainValue", anyThread, [] (ApiClass* o, juce::var i, juce::var g)
    {
        synthOf (o).setVoiceGainValue (synthInt (i), (float) (double) g);
        return noResult();
    });
    addFunction2 ("setVoicePitchValue", anyThread, [] (ApiClass* o, juce::var i, juce::var p)
    {
        synthOf (o).setVoicePitchValue (synthInt (i), (double) p);
        return noResult();
    });
    addFunction1 ("startTimer", anyThread, [] (ApiClass* o, juce::var s) { synthOf (o).startTimer ((double) s); return noResult(); });
    addFunction ("stopTimer", anyThread, [] (ApiClass* o) { synthOf (o).stopTimer(); return noResult(); });
    addFunction ("isTimerRunning", anyThread, [] (ApiClass* o) { return juce::var (synthOf (o).isTimerRunning()); });
    addFunction ("getTimerInterval", anyThread, [] (ApiClass* o) { return juce::var (synthOf (o).getTimerInterval()); });

    // One wrapper under two names.
    const Wrapper2 send = [] (ApiClass* o, juce::var n, juce::var v) { synthOf (o).sendController (synthInt (n), synthInt (v)); return noResult(); };
    addFunction2 ("sendController", anyThread, send);
    addFunction2 ("sendControllerToChildSynths", anyThread, send);

    addFunction ("getNumPressedKeys", anyThread, [] (ApiClass* o) { return juce::var (synthOf (o).getNumPressedKeys()); });
    addFunction ("isLegatoInterval", anyThread, [] (ApiClass* o) { return juce::var (synthOf (o).isLegatoInterval()); });
    addFunction ("isSustainPedalDown", anyThread, [] (ApiClass* o) { return juce::var (synthOf (o).isSustainPedalDown()); });
    addFunction1 ("isKeyDown", anyThread, [] (ApiClass* o, juce::var n) { return juce::var (synthOf (o).isKeyDown (synthInt (n))); });
    addFunction1 ("setClockSpeed", anyThread, [] (ApiClass* o, juce::var s) { synthOf (o).setClockSpeed (synthInt (s)); return noResult(); });
    addFunction1 ("setShouldKillRetriggeredNote", anyThread, [] (ApiClass* o, juce::var k)
    {
        synthOf (o).setShouldKillRetriggeredNote ((bool) k);
        return noResult();
    });

    // The module methods: child synths, attributes, modules.
    registerSynthModuleMethods (*this);
}

Synth::~Synth() = default;

//==============================================================================
int Synth::offsetFromCurrent (juce::int64 t) const noexcept
{
    // Times from the script count from the event being handled; without a parent processor they
    // count from 0.
    const int current = parentMidiProcessor != nullptr ? parentMidiProcessor->getCurrentTimestamp() : 0;
    // The sum is made in 64 bits, so a timestamp near INT_MAX can't overflow before it is limited.
    // With a current time of 128, a delay of 100 gives 228 and a delay of -200 gives 0.
    return (int) juce::jlimit<juce::int64> (0, OrvaEvent::maxWrittenTimeStamp, t + current);
}

//==============================================================================
int Synth::addNoteOn (int channel, int noteNumber, int velocity, int timestamp, int startOffset) noexcept
{
    // The ranges are checked before the values are narrowed to bytes below, where a note number of
    // 300 would turn into 44. A velocity of 0 passes here; playNote() and
    // playNoteWithStartOffset() refuse it themselves.
    if (auto* why = firstValueOutside ({ { channel, 1, 16, channelRefusal },
                                         { noteNumber, 0, 127, noteNumberRefusal },
                                         { velocity, 0, 127, "Velocity must be between 0 and 127" },
                                         { timestamp, 0, INT_MAX, timestampRefusal } }))
        return refuse (why, -1);

    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors, -1);

    // 65535 is the largest value the 16-bit start offset can hold.
    if (! inRange (startOffset, 0, 65535))
        return refuse ("Max start offset is 65535", -1);

    auto* mc = parentMidiProcessor->getMainControllerForScripting();

    if (mc == nullptr)
        return -1;

    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) noteNumber, (uint8_t) velocity, (uint8_t) channel);
    e.setStartOffset ((uint16_t) startOffset);
    e.setTimeStamp (offsetFromCurrent (timestamp));
    e.makeArtificial();
    // The id is reserved before the call is performed because it is also the return value: the
    // script names the note by it in later fades and note-offs.
    e.setEventId (mc->getEventHandler().reserveEventId());

    Call call;
    call.kind = Call::Kind::addNoteOn;
    call.event = e;

    // A call that is not performed gives -1, so the script never holds the id of a note that
    // didn't start. The id reserved above then stays unused.
    if (! parentMidiProcessor->performEventCall (call))
        return -1;

    return e.getEventId();
}

int Synth::playNote (int noteNumber, int velocity) noexcept
{
    // In MIDI a note-on with velocity 0 means a note-off, so it is refused rather than sent as a
    // note.
    if (velocity == 0)
        return refuse ("A velocity of 0 is not valid!", -1);

    return addNoteOn (1, noteNumber, velocity, 0);
}

int Synth::playNoteWithStartOffset (int channel, int noteNumber, int velocity, int offset) noexcept
{
    if (velocity == 0)
        return refuse ("A velocity of 0 is not valid!", -1);

    return addNoteOn (channel, noteNumber, velocity, 0, offset);
}

void Synth::addNoteOff (int channel, int noteNumber, int timestamp) noexcept
{
    if (auto* why = firstValueOutside ({ { channel, 1, 16, channelRefusal },
                                         { noteNumber, 0, 127, noteNumberRefusal },
                                         { timestamp, 0, INT_MAX, timestampRefusal } }))
        return refuse (why);

    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    OrvaEvent e (OrvaEvent::Type::NoteOff, (uint8_t) noteNumber, 127, (uint8_t) channel);
    // The note-off lies at least one sample after the current event. With a current time of 64,
    // addNoteOn() and addNoteOff() called with a timestamp of 0 land on 64 and 65, so the note
    // starts before it ends.
    e.setTimeStamp (offsetFromCurrent (juce::jmax (timestamp, 1)));
    e.makeArtificial();

    // No event id is set: the call names the note by channel and number only, unlike
    // noteOffDelayedByEventId().
    Call call;
    call.kind = Call::Kind::addNoteOff;
    call.event = e;
    parentMidiProcessor->performEventCall (call);
}

void Synth::noteOffDelayedByEventId (int eventId, int timestamp) noexcept
{
    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    Call call;
    call.kind = Call::Kind::noteOffForId;
    // Event ids are 16 bits wide, and only the low 16 bits of the argument are used.
    call.eventId = (uint16_t) (eventId & 0xFFFF);
    call.timestamp = offsetFromCurrent (timestamp);
    parentMidiProcessor->performEventCall (call);
}

//==============================================================================
void Synth::addController (int channel, int number, int value, int timestamp) noexcept
{
    if (auto* why = firstValueOutside ({ { channel, 1, 16, channelRefusal },
                                         { number, 0, 127, "CC number must be between 0 and 127" },
                                         { value, 0, 127, ccValueRefusal },
                                         { timestamp, 0, INT_MAX, timestampRefusal } }))
        return refuse (why);

    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    // The kind is left at its default here, as it is for the fades and sendController(); the kinds
    // set elsewhere in these methods all start or end notes.
    Call call;
    call.event = OrvaEvent (OrvaEvent::Type::Controller, (uint8_t) number, (uint8_t) value, (uint8_t) channel);
    call.event.setTimeStamp (offsetFromCurrent (timestamp));
    call.event.makeArtificial();
    parentMidiProcessor->performEventCall (call);
}

void Synth::sendController (int number, int value) noexcept
{
    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    Call call;

    // The number picks the kind of event: 0 to 127 are controllers, 128 is pitch bend and 129 is
    // aftertouch. The event goes out on channel 1 at the current time.
    if (inRange (number, 0, 127) || number == 129)
    {
        if (! inRange (value, 0, 127))
            return refuse (ccValueRefusal);

        const auto type = number == 129 ? OrvaEvent::Type::Aftertouch : OrvaEvent::Type::Controller;
        // 129 only selects the type and is no controller number, so the aftertouch event carries 0
        // in its place.
        call.event = OrvaEvent (type, (uint8_t) (number == 129 ? 0 : number), (uint8_t) value, 1);
    }
    else if (number == 128)
    {
        // Pitch bend has 14 bits, hence the wider range; 8192 is the centre position in MIDI.
        if (! inRange (value, 0, 16383))
            return refuse ("Pitch bend value must be between 0 and 16383");

        // The value does not fit one data byte, so the event is made with zeros and the value is
        // set as a whole afterwards.
        call.event = OrvaEvent (OrvaEvent::Type::PitchBend, 0, 0, 1);
        call.event.setPitchWheelValue (value);
    }
    else
    {
        return refuse ("CC number must be between 0 and 129");
    }

    call.event.setTimeStamp (offsetFromCurrent (0));
    parentMidiProcessor->performEventCall (call);
}

void Synth::addVolumeFade (int eventId, int fadeTimeMilliseconds, int targetVolume) noexcept
{
    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    // A fade names the note by its id: 0 is no note's.
    if (auto* why = firstValueOutside ({ { eventId, 1, INT_MAX, fadeEventIdRefusal }, { eventId, 1, 65535, eventIdRefusal },
                                         { fadeTimeMilliseconds, 0, INT_MAX, fadeTimeRefusal } }))
        return refuse (why);

    // Limited before they are stored: cut to the event's bytes first, -200 dB
    // would read as +56 and a 20 s fade as 3.6 s.
    const int gain = juce::jlimit (-100, 36, targetVolume);
    // The limited time is also the one used to place the note-off below, so the end of the note
    // matches the fade that was really stored.
    const int fadeTime = juce::jmin (fadeTimeMilliseconds, OrvaEvent::maxFadeTime);

    Call fade;
    fade.event = OrvaEvent (OrvaEvent::Type::VolumeFade, 0, 0, 1);
    fade.event.setEventId ((uint16_t) eventId);
    fade.event.setGain (gain);
    fade.event.setFadeTime (fadeTime);
    fade.event.setTimeStamp (offsetFromCurrent (0));
    fade.event.makeArtificial();
    parentMidiProcessor->performEventCall (fade);

    // The gain was limited to -100 at the lowest, so only silence gets past this line; a target of
    // -200 dB does as well.
    if (gain > -100)
        return;

    // At -100 dB (silence) the note ends once the fade is done.
    const double rate = parentMidiProcessor->getSampleRate();
    // A fade of 500 ms at 48000 Hz takes 24000 samples, and the note-off is placed 24001 samples
    // after the current event. A negative rate counts as 0, which leaves a delay of one sample.
    const auto fadeSamples = (juce::int64) ((double) fadeTime / 1000.0 * juce::jmax (0.0, rate));

    Call end;
    end.kind = Call::Kind::noteOffAfterFade;
    end.eventId = (uint16_t) eventId;
    end.timestamp = offsetFromCurrent (fadeSamples + 1);
    // Performed after the fade call, so the fade is already handed over when the end of the note
    // is scheduled.
    parentMidiProcessor->performEventCall (end);
}

void Synth::addPitchFade (int eventId, int fadeTimeMilliseconds, int targetCoarsePitch, int targetFinePitch) noexcept
{
    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    // A fade names the note by its id: 0 is no note's.
    if (auto* why = firstValueOutside ({ { eventId, 1, INT_MAX, fadeEventIdRefusal }, { eventId, 1, 65535, eventIdRefusal },
                                         { fadeTimeMilliseconds, 0, INT_MAX, fadeTimeRefusal } }))
        return refuse (why);

    Call fade;
    fade.event = OrvaEvent (OrvaEvent::Type::PitchFade, 0, 0, 1);
    fade.event.setEventId ((uint16_t) eventId);
    // Keeps the low byte and reads it as signed: -12 becomes 244 and then -12 again. Values from
    // -128 to 127 come through unchanged.
    fade.event.setCoarseDetune ((int) (int8_t) (targetCoarsePitch & 0xFF));
    fade.event.setFineDetune ((int) (int8_t) (targetFinePitch & 0xFF));
    fade.event.setFadeTime (fadeTimeMilliseconds);
    fade.event.setTimeStamp (offsetFromCurrent (0));
    fade.event.makeArtificial();
    parentMidiProcessor->performEventCall (fade);
}

// The meaning of the result depends on the event: a note-on gives its new event id, a note-off
// gives its timestamp, and other events give 0. Refusals give 0 too, not the -1 of addNoteOn().
int Synth::addMessageFromHolder (const juce::var& holderValue) noexcept
{
    if (parentMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors, 0);

    auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holderValue.getObject());

    if (holder == nullptr)
        return refuse ("Not a message holder", 0);

    // Works on a copy, so the artificial mark and the new event id don't reach the holder, and the
    // script can send it again.
    auto e = holder->getMessageCopy();

    if (e.isEmpty())
        return refuse ("Event is empty", 0);

    e.makeArtificial();
    Call call;
    // The event keeps the timestamp stored in the holder; the current time is not added here,
    // unlike in addNoteOn().
    call.event = e;

    if (e.isNoteOn())
    {
        auto* mc = parentMidiProcessor->getMainControllerForScripting();

        if (mc == nullptr)
            return 0;

        call.kind = Call::Kind::addNoteOn;
        // Replaces the id that came with the message, so a holder sent twice starts two notes with
        // ids of their own.
        call.event.setEventId (mc->getEventHandler().reserveEventId());
        parentMidiProcessor->performEventCall (call);
        return call.event.getEventId();
    }

    if (e.isNoteOff())
    {
        call.kind = Call::Kind::addNoteOff;
        parentMidiProcessor->performEventCall (call);
        return e.getTimeStamp();
    }

    parentMidiProcessor->performEventCall (call);
    return 0;
}

//==============================================================================
void Synth::setVoiceGainValue (int voiceIndex, float gainValue) noexcept
{
    // Only the upper end is refused. With 16 voices, index 16 is reported, while a negative index
    // is raised to 0 below and sets the first voice. A missing synth gives the same report.
    if (owner == nullptr || voiceIndex >= owner->getNumVoices())
        return refuse (voiceIndexRefusal);

    owner->setVoiceGainValue (juce::jmax (0, voiceIndex), gainValue);
}

void Synth::setVoicePitchValue (int voiceIndex, double pitchValue) noexcept
{
    // The index follows the same rule as in setVoiceGainValue().
    if (owner == nullptr || voiceIndex >= owner->getNumVoices())
        return refuse (voiceIndexRefusal);

    owner->setVoicePitchValue (juce::jmax (0, voiceIndex), pitchValue);
}

// Makes sure that the processor holds one of the synth's timer slots. Both pointers are used
// unchecked, so callers must have tested parentMidiProcessor and owner first.
bool Synth::claimTimerSlot() noexcept
{
    // A slot already held is kept, so starting a running timer again reuses it instead of taking a
    // second of the synth's slots.
    if (parentMidiProcessor->getTimerSlotIndex() >= 0)
        return true;

    const int slot = owner->getFreeTimerSlot();

    if (slot < 0)
        return false;

    parentMidiProcessor->setTimerSlotIndex (slot);
    return true;
}

void Synth::startTimer (double intervalInSeconds)
{
    if (parentMidiProcessor == nullptr || owner == nullptr)
        return refuse ("Timers only work in MIDI processors!");

    // NaN would pass through the limit below, and turning it into an int is undefined.
    if (! std::isfinite (intervalInSeconds))
        return refuse ("The interval must be a number");

    if (auto* timer = deferredTimerOf (scriptMidiProcessor))
    {
        // A deferred script is driven by its own JUCE timer, so the processor gives up its synth
        // slot first; otherwise a synth timer started before deferring could keep running beside
        // the new one.
        owner->stopSynthTimer (parentMidiProcessor->getTimerSlotIndex());
        parentMidiProcessor->setTimerSlotIndex (-1);
        // JUCE timers count whole milliseconds: 0.02 s gives 20, and 0.0001 s or a negative
        // interval is raised to 1. The upper limit keeps the value within an int.
        timer->startTimer ((int) juce::jlimit (1.0, 1.0e9, intervalInSeconds * 1000.0));
        return;
    }

    if (! claimTimerSlot())
        return refuse ("All 4 timers are used");

    // The current event's timestamp goes along, so the interval can count from that event and not
    // from the start of the audio block.
    owner->startSynthTimer (parentMidiProcessor->getTimerSlotIndex(), intervalInSeconds, parentMidiProcessor->getCurrentTimestamp());
}

void Synth::startTimerAt (double intervalInSeconds, double nextCallbackSeconds)
{
    if (parentMidiProcessor == nullptr || owner == nullptr)
        return refuse ("Timers only work in MIDI processors!");

    if (! std::isfinite (intervalInSeconds) || ! std::isfinite (nextCallbackSeconds))
        return refuse ("The interval must be a number");

    if (! claimTimerSlot())
        return refuse ("All 4 timers are used");

    // The caller gives the time of the next callback itself, where startTimer() passes the current
    // timestamp. This way uses a synth slot and doesn't look at the deferred timer.
    owner->startSynthTimerAt (parentMidiProcessor->getTimerSlotIndex(), intervalInSeconds, nextCallbackSeconds);
}

void Synth::stopTimer()
{
    if (parentMidiProcessor == nullptr || owner == nullptr)
        return;

    owner->stopSynthTimer (parentMidiProcessor->getTimerSlotIndex());

    // Outside deferred mode the index goes back to -1, which gives the slot up; the next
    // startTimer() then has to claim one again and may find none free.
    if (auto* timer = deferredTimerOf (scriptMidiProcessor))
        timer->stopTimer();
    else
        parentMidiProcessor->setTimerSlotIndex (-1);
}

bool Synth::isTimerRunning() const
{
    // The deferred timer is asked first because startTimer() leaves such a processor without a
    // synth slot, and the test below would then report false.
    if (auto* timer = deferredTimerOf (scriptMidiProcessor))
        return timer->isTimerRunning();

    if (parentMidiProcessor == nullptr || owner == nullptr || parentMidiProcessor->getTimerSlotIndex() < 0)
        return false;

    // An interval of 0 marks a slot whose timer is stopped, even though the processor still holds
    // its index.
    return owner->getTimerInterval (parentMidiProcessor->getTimerSlotIndex()) != 0.0;
}

double Synth::getTimerInterval() const
{
    // JUCE gives the interval in milliseconds, so 20 becomes 0.02 s; a stopped timer gives 0.
    if (auto* timer = deferredTimerOf (scriptMidiProcessor))
        return timer->getTimerInterval() / 1000.0;

    if (parentMidiProcessor == nullptr || owner == nullptr || parentMidiProcessor->getTimerSlotIndex() < 0)
        return 0.0;

    return owner->getTimerInterval (parentMidiProcessor->getTimerSlotIndex());
}

void Synth::setClockSpeed (int clockSpeed) noexcept
{
    if (owner == nullptr)
        return;

    // From 1 to 32 the synth gets the power of two relative to 4: 16 is 4 times 2 squared and
    // gives 2, while 1 is 4 divided by 2 squared and gives -2. 0 doesn't fit that rule and has its
    // own value. A number in between, such as 3, is reported and leaves the speed as it was.
    switch (clockSpeed)
    {
        case 0:  owner->setClockSpeed (4095); break;
        case 1:  owner->setClockSpeed (-2); break;
        case 2:  owner->setClockSpeed (-1); break;
        case 4:  owner->setClockSpeed (0); break;
        case 8:  owner->setClockSpeed (1); break;
        case 16: owner->setClockSpeed (2); break;
        case 32: owner->setClockSpeed (3); break;
        default: refuse ("Unknown clock speed: use 0, 1, 2, 4, 8, 16 or 32"); break;
    }
}

void Synth::deferCallbacks (bool makeAsynchronous)
{
    // This also refuses a parent MIDI processor that runs no MIDI script, although the note
    // methods work there.
    if (scriptMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    scriptMidiProcessor->deferCallbacks (makeAsynchronous);
}

void Synth::addToFront (bool shouldBeFront)
{
    if (scriptMidiProcessor == nullptr)
        return refuse (onlyInMidiProcessors);

    scriptMidiProcessor->addToFront (shouldBeFront);
}

void Synth::setShouldKillRetriggeredNote (bool killNote) noexcept
{
    if (owner != nullptr)
        owner->setShouldKillRetriggeredNote (killNote);
}

//==============================================================================
void Synth::handleNoteOn (int noteNumber) noexcept
{
    // one writer: plain loads and stores, no locked read-modify-write per event
    numPressedKeys.store (numPressedKeys.load (std::memory_order_relaxed) + 1, std::memory_order_release);

    // The mask keeps the index inside the two 64-bit words. Key 60 is bit 60 of the first word;
    // key 100 is bit 36 of the second.
    const auto key = noteNumber & 127;
    auto& word = keyDown[key >> 6];
    word.store (word.load (std::memory_order_relaxed) | (juce::uint64 (1) << (key & 63)), std::memory_order_relaxed);
}

void Synth::handleNoteOff (int noteNumber) noexcept
{
    const auto n = numPressedKeys.load (std::memory_order_relaxed);
    // A note-off without a matching note-on leaves the count at 0. The count follows events and
    // the bit follows the key: two note-ons and one note-off of key 60 leave a count of 1 and a
    // clear bit.
    numPressedKeys.store (n > 1 ? n - 1 : 0, std::memory_order_release);

    const auto key = noteNumber & 127;
    auto& word = keyDown[key >> 6];
    word.store (word.load (std::memory_order_relaxed) & ~(juce::uint64 (1) << (key & 63)), std::memory_order_relaxed);
}

void Synth::clearKeyboardState() noexcept
{
    // Call it on the thread that handles the notes: their separate loads and stores could
    // otherwise write an old value back over the zeros. The three stores are not one step, so a
    // reader elsewhere may briefly see the count cleared and a key still down.
    numPressedKeys.store (0, std::memory_order_release);
    keyDown[0].store (0, std::memory_order_relaxed);
    keyDown[1].store (0, std::memory_order_relaxed);
}

bool Synth::isKeyDown (int noteNumber) const noexcept
{
    // The range test comes first, so a number outside 0 to 127 reads as not down and never indexes
    // past the two words. The handlers mask the number instead.
    return inRange (noteNumber, 0, 127)
        && (keyDown[noteNumber >> 6].load (std::memory_order_relaxed) >> (noteNumber & 63) & 1) != 0;
}

} // namespace ScriptingApi
} // namespace orva
