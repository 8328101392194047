/*
 * Registers the script calls that read and change the current MIDI event, and implements the
 * methods behind them. Numbers from a script are narrowed to a byte or an integer, then go to a
 * method or to a small lambda that is run on the event. Both reach the event through eventToRead()
 * or eventToChange(), which report an error and give null without one; isArtificial() just tests
 * the pointer and stays silent. Only makeArtificial() keeps state from one event to the next: a
 * table of ids that lets a note-off find the note-on that came before it.
 */
#include "engine/scripting/api/ScriptingApiMessage.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva
{

namespace
{
// Keeps the low eight bits, so values wrap instead of being limited: 300 becomes 44 and -1 becomes
// 255. Any narrower range is up to the caller.
int messageByte (const juce::var& v) noexcept { return (int) ((juce::int64) v & 0xFF); }
int messageInt (const juce::var& v) noexcept { return (int) (juce::int64) v; }
} // namespace

//==============================================================================
namespace ScriptingApi
{

namespace
{
// ApiClass is the second base of Message, so its address may differ from the object's; static_cast
// corrects for that, where a reinterpreting cast would not.
Message& messageOf (ApiClass* o) noexcept { return *static_cast<Message*> (o); }

const OrvaEvent* readableOf (ApiClass* o) noexcept { return messageOf (o).eventToRead(); }
OrvaEvent* writableOf (ApiClass* o) noexcept { return messageOf (o).eventToChange(); }

/** The value of a field of the readable event, undefined without one. */
template <typename F>
juce::var readEventField (ApiClass* o, F&& f)
{
    // The function runs only when there is an event, so the lambdas passed in may use their
    // reference without a test. The error has already been reported by eventToRead().
    if (auto* e = readableOf (o))
        return juce::var (f (*e));

    return juce::var::undefined();
}

/** Changes the writable event; nothing without one (reported). */
template <typename F>
juce::var writeEventField (ApiClass* o, F&& f)
{
    // Gives undefined whether or not the change was made; a script learns of a refusal only
    // through the reported error.
    if (auto* e = writableOf (o))
        f (*e);

    return juce::var::undefined();
}
} // namespace

Message::Message (ProcessorWithScriptingContent* owner)
    : ScriptingObject (owner),
      ApiClass (0)
{
    setThreadsForRules (threadsOf (owner));

    addFunction1 ("setNoteNumber", anyThread, [] (ApiClass* o, juce::var v) { messageOf (o).setNoteNumber (messageByte (v)); return juce::var::undefined(); });

    // setVelocity and setControllerValue are one wrapper.
    const Wrapper1 setValue = [] (ApiClass* o, juce::var v) { messageOf (o).setVelocity (messageByte (v)); return juce::var::undefined(); };
    addFunction1 ("setVelocity", anyThread, setValue);
    addFunction1 ("setControllerNumber", anyThread, [] (ApiClass* o, juce::var v) { messageOf (o).setControllerNumber (messageByte (v)); return juce::var::undefined(); });
    addFunction1 ("setControllerValue", anyThread, setValue);

    addFunction ("getControllerNumber", anyThread, [] (ApiClass* o) { return messageOf (o).getControllerNumber(); });
    addFunction ("getControllerValue", anyThread, [] (ApiClass* o) { return messageOf (o).getControllerValue(); });
    addFunction ("isProgramChange", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.isProgramChange(); }); });
    addFunction ("getProgramChangeNumber", anyThread, [] (ApiClass* o)
    {
        // The program number is read from the note number field. Other events give -1, while a
        // missing event gives undefined.
        return readEventField (o, [] (const OrvaEvent& e) { return e.isProgramChange() ? e.getNoteNumber() : -1; });
    });
    addFunction ("getNoteNumber", anyThread, [] (ApiClass* o) { return messageOf (o).getNoteNumber(); });
    addFunction ("getVelocity", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getVelocity(); }); });
    addFunction1 ("ignoreEvent", anyThread, [] (ApiClass* o, juce::var v) { messageOf (o).ignoreEvent ((bool) v); return juce::var::undefined(); });
    addFunction1 ("delayEvent", anyThread, [] (ApiClass* o, juce::var v) { messageOf (o).delayEvent (messageInt (v)); return juce::var::undefined(); });
    addFunction ("getEventId", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return (int) e.getEventId(); }); });
    addFunction ("getChannel", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getChannel(); }); });
    addFunction1 ("setChannel", anyThread, [] (ApiClass* o, juce::var v)
    {
        const int c = messageByte (v);
        return writeEventField (o, [c] (OrvaEvent& e) { e.setChannel (c); });
    });
    addFunction ("getGain", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getGainDb(); }); });
    addFunction1 ("setGain", anyThread, [] (ApiClass* o, juce::var v) { messageOf (o).setGain (messageInt (v)); return juce::var::undefined(); });
    addFunction1 ("setTransposeAmount", anyThread, [] (ApiClass* o, juce::var v)
    {
        // The cast to int8_t brings the sign back after the byte mask: -12 is masked to 244 and
        // becomes -12 again. Values outside -128 to 127 wrap, so 200 becomes -56. Both detune
        // setters below do the same.
        const int t = (int) (int8_t) messageByte (v);
        return writeEventField (o, [t] (OrvaEvent& e) { e.setTransposeAmount (t); });
    });
    addFunction ("getTransposeAmount", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getTransposeAmount(); }); });
    addFunction1 ("setCoarseDetune", anyThread, [] (ApiClass* o, juce::var v)
    {
        const int t = (int) (int8_t) messageByte (v);
        return writeEventField (o, [t] (OrvaEvent& e) { e.setCoarseDetune (t); });
    });
    addFunction ("getCoarseDetune", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getCoarseDetune(); }); });
    addFunction1 ("setFineDetune", anyThread, [] (ApiClass* o, juce::var v)
    {
        const int t = (int) (int8_t) messageByte (v);
        return writeEventField (o, [t] (OrvaEvent& e) { e.setFineDetune (t); });
    });
    addFunction ("getFineDetune", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getFineDetune(); }); });
    addFunction ("getTimestamp", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return e.getTimeStamp(); }); });
    addFunction ("getStartOffset", anyThread, [] (ApiClass* o) { return readEventField (o, [] (const OrvaEvent& e) { return (int) e.getStartOffset(); }); });
    addFunction1 ("setStartOffset", anyThread, [] (ApiClass* o, juce::var v)
    {
        // Keeps the low 16 bits, the width of the offset: 70000 becomes 4464.
        const auto offset = (uint16_t) ((juce::int64) v & 0xFFFF);
        return writeEventField (o, [offset] (OrvaEvent& e) { e.setStartOffset (offset); });
    });
    addFunction1 ("store", anyThread, [] (ApiClass* o, juce::var v)
    {
        // A value that is no message holder arrives in store() as null and is reported there.
        messageOf (o).store (dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (v.getObject()));
        return juce::var::undefined();
    });
    addFunction ("makeArtificial", anyThread, [] (ApiClass* o) { return juce::var (messageOf (o).makeArtificial()); });
    addFunction ("isArtificial", anyThread, [] (ApiClass* o) { return juce::var (messageOf (o).isArtificial()); });
}

Message::~Message() = default;

const OrvaEvent* Message::eventToRead() const noexcept
{
    if (readableEvent == nullptr)
        reportScriptError ("The message has no event outside the MIDI callbacks");

    return readableEvent;
}

// The setters call this for the test and the report, then write through writableEvent, which is
// the same pointer. It is null during a read-only callback even though reading works.
OrvaEvent* Message::eventToChange() const noexcept
{
    if (writableEvent == nullptr)
        reportScriptError ("The event can be changed only in a callback that may change it (note on, note off, controller)");

    return writableEvent;
}

void Message::setNoteNumber (int newNumber) noexcept
{
    if (eventToChange() == nullptr)
        return;

    // Only a warning: the write below goes ahead for other event types too, where the same field
    // can hold something else, such as a program number.
    if (! writableEvent->isNoteOnOrOff())
        reportScriptError ("setNoteNumber() outside noteOn / noteOff: the number is written all the same");

    // Masked first, limited second: 200 becomes 127, but 300 wraps to 44 and stays 44.
    const int n = newNumber & 0xFF;
    writableEvent->setNoteNumber (n > 127 ? 127 : n);
}

// Also serves setControllerValue(), so it must not insist on a note event.
void Message::setVelocity (int newValue) noexcept
{
    if (eventToChange() != nullptr)
        writableEvent->setVelocity ((uint8_t) (newValue & 0xFF));
}

// Writes the note number field, as setNoteNumber() does, but without the limit of 127 and without
// asking for a note.
void Message::setControllerNumber (int newNumber) noexcept
{
    if (eventToChange() != nullptr)
        writableEvent->setNoteNumber (newNumber & 0xFF);
}

juce::var Message::getControllerNumber() const noexcept
{
    if (eventToRead() == nullptr)
        return juce::var::undefined();

    if (readableEvent->isController())
        return readableEvent->getControllerNumber();

    // Pitch wheel and aftertouch get the pseudo numbers 128 and 129, just above the MIDI
    // controllers 0 to 127, so one controller callback can tell all three apart.
    if (readableEvent->isPitchWheel())
        return 128;

    if (readableEvent->isAftertouch())
        return 129;

    return juce::var::undefined();
}

juce::var Message::getControllerValue() const noexcept
{
    if (eventToRead() == nullptr)
        return juce::var::undefined();

    if (readableEvent->isController() || readableEvent->isAftertouch())
        return readableEvent->getControllerValue();

    if (readableEvent->isPitchWheel())
        return readableEvent->getPitchWheelValue();

    return juce::var::undefined();
}

juce::var Message::getNoteNumber() const noexcept
{
    if (eventToRead() == nullptr)
        return juce::var::undefined();

    return readableEvent->getNoteNumber();
}

void Message::ignoreEvent (bool shouldBeIgnored) noexcept
{
    if (eventToChange() != nullptr)
        writableEvent->ignoreEvent (shouldBeIgnored);
}

// Relative to the present time stamp, so repeated calls add up. A negative delay moves the event
// earlier, but not below 0: 100 with -300 gives 0.
void Message::delayEvent (int samples) noexcept
{
    if (eventToChange() != nullptr)
        writableEvent->setTimeStamp (juce::jmax (0, writableEvent->getTimeStamp() + samples));
}

// Limits to -100 to 36 decibels, so 50 is stored as 36.
void Message::setGain (int decibels) noexcept
{
    if (eventToChange() != nullptr)
        writableEvent->setGain (juce::jlimit (-100, 36, decibels));
}

void Message::store (ScriptingObjects::ScriptingMessageHolder* holder) const noexcept
{
    if (holder == nullptr)
        return reportScriptError ("store() takes a message holder");

    if (eventToRead() != nullptr)
        holder->setMessage (*readableEvent);
}

int Message::makeArtificial() noexcept
{
    if (eventToChange() == nullptr)
        return 0;

    // A second call changes nothing and gives the same id, so the note is not pushed to the event
    // handler twice.
    if (writableEvent->isArtificial())
        return writableEvent->getEventId();

    auto* owner = getScriptProcessor();
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;

    // The changes are made on a copy, and the event itself is overwritten once at the end.
    OrvaEvent copy (*writableEvent);
    copy.makeArtificial();

    // Channels count from 1, so channel 1 uses row 0. The masks keep the index inside the table
    // for any values: channel 17 would also land in row 0. The note number is the present one, so
    // a script that transposes must do so alike for note-on and note-off before this call.
    auto& stored = artificialNoteOnIds[(copy.getChannel() - 1) & 15][copy.getNoteNumber() & 127];
    constexpr uint32_t recorded = 0x10000u;

    if (copy.isNoteOn() && mc != nullptr)
    {
        // The id is read after the push, so that the slot gets the one the event has once the
        // handler has seen it. Bit 16 marks the slot as used even for id 0: id 5 is stored as
        // 0x10005. A newer note-on of the same channel and note replaces the entry.
        mc->getEventHandler().pushArtificialNoteOn (copy);
        stored = recorded | copy.getEventId();
    }
    else if (copy.isNoteOff() && mc != nullptr && stored != 0)
    {
        // Drops the mark again, 0x10005 giving 5, and empties the slot so that one note-on serves
        // one note-off. The slot must be read before it is cleared, as stored is a reference into
        // the table.
        const auto id = (uint16_t) (stored & 0xFFFFu);
        stored = 0;

        // Ended by its id before: that note-off is on its way already.
        if (mc->getEventHandler().popNoteOnFromEventId (id).isEmpty())
            copy.ignoreEvent (true);

        // Set even when the event is ignored, so the returned id still names the note it belonged
        // to.
        copy.setEventId (id);
    }

    *writableEvent = copy;
    return copy.getEventId();
}

} // namespace ScriptingApi
} // namespace orva
