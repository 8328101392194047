#pragma once

#include <cstdint>

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** "MidiList": 128 integer slots for scripts (one per MIDI note or
    controller number), -1 meaning no value, with a count of the slots that
    hold one. Scripts make it with Engine.createMidiList() and reach its slots
    by method or by subscript (list[i], list[i] = v).

    Every operation but the two text conversions works on the fixed block and
    never allocates, so MIDI callbacks on the audio thread may use it. It has
    no lock: it belongs to the thread of the script that holds it.

    The text form is standard base64 of the 128 slots as 512 bytes of
    little-endian 32-bit integers: always 684 characters.
    @see ScriptingMessageHolder
*/
class MidiList : public ConstScriptingObject,
                 public AssignableObject
{
public:
    static constexpr int numSlots = 128;
    static constexpr int numBytes = numSlots * 4;

    /** Length of getBase64String(): 512 bytes in groups of three, padded. */
    static constexpr int textLength = (numBytes + 2) / 3 * 4;

    explicit MidiList (ProcessorWithScriptingContent* owner);
    ~MidiList() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    /** Every slot to the value; -1 empties the list. */
    void fill (int valueToFill) noexcept;

    /** Every slot to -1. */
    void clear() noexcept;

    /** The slot's value; -1 outside 0..127. */
    int getValue (int index) const noexcept;

    /** How many slots hold the value. */
    int getValueAmount (int valueToCheck) const noexcept;

    /** The lowest index holding the value; -1 when none does or the list is empty. */
    int getIndex (int value) const noexcept;

    bool isEmpty() const noexcept { return empty; }
    int getNumSetValues() const noexcept { return numValues; }

    /** Sets one slot and keeps the count; an index outside 0..127 does nothing. */
    void setValue (int index, int value) noexcept;

    /** Decodes base64 text over the slots from the first byte on. Decoding
        stops at the first character outside the alphabet or at a group the
        text ends inside; what was decoded before stays written, bytes past
        the 512th are dropped. The count is taken again from the slots.
        Allocates nothing. */
    void restoreFromBase64String (const juce::String& text) noexcept;

    /** The 684-character text of the slots. Builds a string. */
    juce::String getBase64String() const;

    //==============================================================================
    // list[i] and list[i] = v

    void storeAt (int index, const juce::var& newValue) override;
    juce::var loadAt (int index) const override;
    int indexForKey (const juce::var& key) const override;

private:
    void recount() noexcept;

    int32_t values[numSlots];
    bool empty = true;
    int numValues = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiList)
};

} // namespace ScriptingObjects
} // namespace orva
