/*
 * Binds one event's fields to script methods. A script call enters through a captureless lambda
 * registered in the constructor, which converts the script value and calls the matching C++ method
 * on the same object; the setters defined here then cut or limit the number once more and write it
 * to the shared event, so engine code calling them directly gets the same treatment. The type
 * names registered as constants and the range check in setType() depend on one table. dump() reads
 * the event back as text.
 */
#include "engine/scripting/api/objects/MessageHolder.h"

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace message_holder_detail
{
// The cast is unchecked, so this may only be used by wrappers registered on a
// ScriptingMessageHolder.
ScriptingMessageHolder& holderOf (ApiClass* o) noexcept { return *static_cast<ScriptingMessageHolder*> (o); }

// Going through 64 bits and then masking gives a result of 0 .. 255: 300 becomes 44 and -1 becomes
// 255.
int holderByte (const juce::var& v) noexcept { return (int) (ApiHelpers::toInt64 (v) & 0xFF); }
int holderInt (const juce::var& v) noexcept { return ApiHelpers::toInt (v); }

// Sizes the name table, sets the number of constants and bounds setType(); the three must stay
// equal.
constexpr int numTypes = 14;

// A name's position is its numeric type, which setType() casts straight to OrvaEvent::Type. The
// order must therefore follow that enum, and a name inserted in the middle renumbers the ones
// after it for scripts.
const char* const typeNames[numTypes] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend", "Aftertouch", "AllNotesOff",
                                          "SongPosition", "MidiStart", "MidiStop", "VolumeFade", "PitchFade", "TimerEvent", "ProgramChange" };
} // namespace message_holder_detail

using namespace message_holder_detail;

ScriptingMessageHolder::ScriptingMessageHolder (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, numTypes)
{
    using V = juce::var;

    // The constant's value is its table index, so NoteOn is 1 and Controller is 3.
    for (int i = 0; i < numTypes; ++i)
        addConstant (typeNames[i], i);

    // The byte cut comes before the limit of 127: a script value of 200 is stored as 127, but 256
    // is cut to 0 first and stored as 0.
    addFunction1 ("setNoteNumber", anyThread, [] (ApiClass* o, V v) { holderOf (o).setNoteNumber (holderByte (v)); return V::undefined(); });

    // setVelocity and setControllerValue are one wrapper.
    const Wrapper1 setValue = [] (ApiClass* o, V v) { holderOf (o).setVelocity (holderByte (v)); return V::undefined(); };
    addFunction1 ("setVelocity", anyThread, setValue);
    addFunction1 ("setControllerNumber", anyThread, [] (ApiClass* o, V v) { holderOf (o).setControllerNumber (holderByte (v)); return V::undefined(); });
    addFunction1 ("setControllerValue", anyThread, setValue);
    addFunction ("getControllerNumber", anyThread, [] (ApiClass* o) { return V (holderOf (o).getControllerNumber()); });
    addFunction ("getControllerValue", anyThread, [] (ApiClass* o) { return V (holderOf (o).getControllerValue()); });
    addFunction ("getNoteNumber", anyThread, [] (ApiClass* o) { return V (holderOf (o).getNoteNumber()); });
    addFunction ("getVelocity", anyThread, [] (ApiClass* o) { return V (holderOf (o).getVelocity()); });
    addFunction1 ("ignoreEvent", anyThread, [] (ApiClass* o, V v) { holderOf (o).ignoreEvent ((bool) v); return V::undefined(); });
    addFunction ("getEventId", anyThread, [] (ApiClass* o) { return V (holderOf (o).getEventId()); });
    addFunction ("getChannel", anyThread, [] (ApiClass* o) { return V (holderOf (o).getChannel()); });
    addFunction1 ("setChannel", anyThread, [] (ApiClass* o, V v) { holderOf (o).setChannel (holderByte (v)); return V::undefined(); });
    addFunction ("getGain", anyThread, [] (ApiClass* o) { return V (holderOf (o).getGain()); });
    // Passed as a whole int, because a byte cut would turn -6 into 250 and the limit would then
    // make it 36.
    addFunction1 ("setGain", anyThread, [] (ApiClass* o, V v) { holderOf (o).setGain (holderInt (v)); return V::undefined(); });
    // Also uncut, so 257 reaches the range check and is refused instead of wrapping to 1.
    addFunction1 ("setType", anyThread, [] (ApiClass* o, V v) { holderOf (o).setType (holderInt (v)); return V::undefined(); });
    // A negative amount arrives in the setter as an unsigned byte, -12 as 244, and gets its sign
    // back there.
    addFunction1 ("setTransposeAmount", anyThread, [] (ApiClass* o, V v) { holderOf (o).setTransposeAmount (holderByte (v)); return V::undefined(); });
    addFunction ("getTransposeAmount", anyThread, [] (ApiClass* o) { return V (holderOf (o).getTransposeAmount()); });
    addFunction1 ("setCoarseDetune", anyThread, [] (ApiClass* o, V v) { holderOf (o).setCoarseDetune (holderByte (v)); return V::undefined(); });
    addFunction ("getCoarseDetune", anyThread, [] (ApiClass* o) { return V (holderOf (o).getCoarseDetune()); });
    addFunction1 ("setFineDetune", anyThread, [] (ApiClass* o, V v) { holderOf (o).setFineDetune (holderByte (v)); return V::undefined(); });
    addFunction ("getFineDetune", anyThread, [] (ApiClass* o) { return V (holderOf (o).getFineDetune()); });
    addFunction ("getTimestamp", anyThread, [] (ApiClass* o) { return V (holderOf (o).getTimestamp()); });
    addFunction1 ("setTimestamp", anyThread, [] (ApiClass* o, V v) { holderOf (o).setTimestamp (holderInt (v)); return V::undefined(); });
    addFunction ("isNoteOn", anyThread, [] (ApiClass* o) { return V (holderOf (o).isNoteOn()); });
    addFunction ("isNoteOff", anyThread, [] (ApiClass* o) { return V (holderOf (o).isNoteOff()); });
    addFunction ("isController", anyThread, [] (ApiClass* o) { return V (holderOf (o).isController()); });
    // The one method here kept off the audio thread, since it builds a string.
    addFunction ("dump", notOnAudioThread, [] (ApiClass* o) { return V (holderOf (o).dump()); });
}

ScriptingMessageHolder::~ScriptingMessageHolder() = default;

juce::Identifier ScriptingMessageHolder::getStaticObjectName()
{
    // Built on the first call and reused, so later calls create no new identifier from text.
    static const juce::Identifier id ("MessageHolder");
    return id;
}

//==============================================================================
void ScriptingMessageHolder::setNoteNumber (int number) noexcept
{
    const int n = number & 0xFF;
    event.setNoteNumber (n > 127 ? 127 : n);
}

void ScriptingMessageHolder::setVelocity (int value) noexcept
{
    event.setVelocity ((uint8_t) (value & 0xFF));
}

void ScriptingMessageHolder::setControllerNumber (int number) noexcept
{
    // Note and controller number share one event field, so setting either replaces the other.
    // Unlike setNoteNumber(), this passes 128 .. 255 on unchanged.
    event.setNoteNumber (number & 0xFF);
}

void ScriptingMessageHolder::setChannel (int channel) noexcept
{
    event.setChannel (channel & 0xFF);
}

void ScriptingMessageHolder::setGain (int decibels) noexcept
{
    // Out-of-range gains are pulled to the nearest end: 50 gives 36, -200 gives -100.
    event.setGain (juce::jlimit (-100, 36, decibels));
}

void ScriptingMessageHolder::setType (int type)
{
    // Must come before the cast below, which would otherwise form an enum value without a name.
    // Accepts 0 .. 13, so -1 and 14 are both refused.
    if (! juce::isPositiveAndBelow (type, numTypes))
    {
        // formed only for an observer: a refusal on the audio thread allocates nothing
        if (isReportObserved())
            reportScriptError ("Unknown Type: " + juce::String (type));

        return;
    }

    event.setType (static_cast<OrvaEvent::Type> (type));
}

void ScriptingMessageHolder::setTransposeAmount (int semitones) noexcept
{
    // Reads the low byte as signed: 244 becomes -12, and 130 becomes -126. Amounts outside -128 ..
    // 127 wrap rather than stop at the end.
    event.setTransposeAmount ((int) (int8_t) (uint8_t) (semitones & 0xFF));
}

void ScriptingMessageHolder::setCoarseDetune (int semitones) noexcept
{
    event.setCoarseDetune ((int) (int8_t) (uint8_t) (semitones & 0xFF));
}

void ScriptingMessageHolder::setFineDetune (int cents) noexcept
{
    // The same signed byte applies to cents, so 150 is stored as -106.
    event.setFineDetune ((int) (int8_t) (uint8_t) (cents & 0xFF));
}

juce::String ScriptingMessageHolder::dump() const
{
    juce::String s;
    // The separator after the last field is part of the format. Number and Value also show a
    // controller's number and value, as the fields are shared.
    s << "Type: " << event.getTypeAsString() << ", "
      << "Channel: " << event.getChannel() << ", "
      << "Number: " << event.getNoteNumber() << ", "
      << "Value: " << event.getVelocity() << ", "
      << "EventId: " << (int) event.getEventId() << ", "
      << "Timestamp: " << event.getTimeStamp() << ", ";
    return s;
}

} // namespace orva::ScriptingObjects
