/*
 * Keeps a fixed block of integers together with a cached count and an empty flag, so that asking
 * how full the list is needs no scan. Writes go through fill(), setValue() or a decode followed by
 * recount(), and each of these leaves slots, count and flag in agreement; code that writes a slot
 * by another path must do the same. The text form passes through a byte block in both directions.
 * Subscript access from scripts ends in the same getValue() and setValue() as the named methods.
 */
#include "engine/scripting/api/objects/MidiList.h"

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace midi_list_detail
{
// Unchecked cast, valid only for wrappers registered on a MidiList.
MidiList& listOf (ApiClass* o) noexcept { return *static_cast<MidiList*> (o); }

int listInt (const juce::var& v) noexcept { return ApiHelpers::toInt (v); }

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/** The character's place in the alphabet, -1 for any other character. */
int base64Value (juce::juce_wchar c) noexcept
{
    // These ranges must mirror the order of base64Alphabet, or text written by getBase64String()
    // decodes to other values. The padding sign '=' also yields -1, which the decoder tells apart
    // by looking at the character itself.
    if (c >= 'A' && c <= 'Z') return (int) (c - 'A');
    if (c >= 'a' && c <= 'z') return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9') return (int) (c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void toBytes (const int32_t* values, uint8_t* bytes) noexcept
{
    for (int i = 0; i < MidiList::numSlots; ++i)
    {
        const auto u = (uint32_t) values[i];

        // Shifting fixes the byte order whatever the host's is: 258 is written as 2, 1, 0, 0 and
        // -1 as four bytes of 255.
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = (uint8_t) (u >> (8 * b));
    }
}

void fromBytes (const uint8_t* bytes, int32_t* values) noexcept
{
    for (int i = 0; i < MidiList::numSlots; ++i)
    {
        uint32_t u = 0;

        // The cast comes before the shift, because a byte of 128 or more promoted to int would
        // overflow into the sign bit when shifted by 24.
        for (int b = 0; b < 4; ++b)
            u |= (uint32_t) bytes[4 * i + b] << (8 * b);

        values[i] = (int32_t) u;
    }
}
} // namespace midi_list_detail

using namespace midi_list_detail;

MidiList::MidiList (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0)
{
    using V = juce::var;

    addFunction1 ("fill", anyThread, [] (ApiClass* o, V v) { listOf (o).fill (listInt (v)); return V::undefined(); });
    addFunction ("clear", anyThread, [] (ApiClass* o) { listOf (o).clear(); return V::undefined(); });
    addFunction1 ("getValue", anyThread, [] (ApiClass* o, V i) { return V (listOf (o).getValue (listInt (i))); });
    addFunction1 ("getValueAmount", anyThread, [] (ApiClass* o, V v) { return V (listOf (o).getValueAmount (listInt (v))); });
    addFunction1 ("getIndex", anyThread, [] (ApiClass* o, V v) { return V (listOf (o).getIndex (listInt (v))); });
    addFunction ("isEmpty", anyThread, [] (ApiClass* o) { return V (listOf (o).isEmpty()); });
    addFunction ("getNumSetValues", anyThread, [] (ApiClass* o) { return V (listOf (o).getNumSetValues()); });
    addFunction2 ("setValue", anyThread, [] (ApiClass* o, V i, V v) { listOf (o).setValue (listInt (i), listInt (v)); return V::undefined(); });
    // The two text conversions are barred from the audio thread because they handle strings.
    addFunction1 ("restoreFromBase64String", notOnAudioThread, [] (ApiClass* o, V text) { listOf (o).restoreFromBase64String (text.toString()); return V::undefined(); });
    addFunction ("getBase64String", notOnAudioThread, [] (ApiClass* o) { return V (listOf (o).getBase64String()); });

    // The slots have no initialiser, and the flag's initial true only holds once each slot is -1.
    clear();
}

MidiList::~MidiList() = default;

juce::Identifier MidiList::getStaticObjectName()
{
    static const juce::Identifier id ("MidiList");
    return id;
}

//==============================================================================
void MidiList::fill (int valueToFill) noexcept
{
    for (auto& v : values)
        v = valueToFill;

    // Both are derived from the value: fill (5) gives a count of 128, fill (-1) gives 0 and an
    // empty list.
    empty = valueToFill == -1;
    numValues = empty ? 0 : numSlots;
}

void MidiList::clear() noexcept
{
    fill (-1);
}

int MidiList::getValue (int index) const noexcept
{
    // An unset slot and a bad index give the same -1, so callers can't tell them apart here.
    return juce::isPositiveAndBelow (index, numSlots) ? values[index] : -1;
}

int MidiList::getValueAmount (int valueToCheck) const noexcept
{
    // When empty, all 128 slots hold -1, so the answer is known without a scan.
    if (empty)
        return valueToCheck == -1 ? numSlots : 0;

    int count = 0;

    // Unset slots are counted like others: with three values set, asking for -1 gives 125.
    for (auto v : values)
        count += v == valueToCheck ? 1 : 0;

    return count;
}

int MidiList::getIndex (int value) const noexcept
{
    // Searching an empty list for -1 gives -1, while in a partly filled list it gives the first
    // unset slot.
    if (empty)
        return -1;

    for (int i = 0; i < numSlots; ++i)
        if (values[i] == value)
            return i;

    return -1;
}

void MidiList::setValue (int index, int value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numSlots))
        return;

    auto& slot = values[index];

    // The count moves only when a slot changes between unset and set. Replacing 5 with 7, or -1
    // with -1, leaves it alone.
    if (value == -1 && slot != -1)
    {
        --numValues;
        empty = numValues == 0;
    }
    else if (value != -1 && slot == -1)
    {
        ++numValues;
        empty = false;
    }

    // Written last, as the branches above compare against the old content.
    slot = value;
}

void MidiList::recount() noexcept
{
    numValues = 0;

    for (auto v : values)
        numValues += v != -1 ? 1 : 0;

    empty = numValues == 0;
}

//==============================================================================
void MidiList::restoreFromBase64String (const juce::String& text) noexcept
{
    uint8_t bytes[numBytes];
    // Starting from the current slots lets a short text replace only what it covers. Eight
    // characters decode to six bytes: slot 0 and the two low bytes of slot 1, whose high bytes
    // stay.
    toBytes (values, bytes);

    auto p = text.getCharPointer();
    int written = 0;
    bool padded = false;

    while (! padded && written < numBytes)
    {
        juce::juce_wchar c[4];
        int n = 0;

        while (n < 4 && ! p.isEmpty())
            c[n++] = p.getAndAdvance();

        if (n < 4)
            break; // the text ends inside a group

        const int a = base64Value (c[0]), b = base64Value (c[1]);
        const int x = base64Value (c[2]), y = base64Value (c[3]);

        // One output byte needs the first two characters, so padding is not accepted in either
        // place.
        if (a < 0 || b < 0)
            break;

        int numInGroup = 3;

        if (x < 0)
        {
            if (c[2] != '=' || c[3] != '=')
                break;

            numInGroup = 1;
        }
        else if (y < 0)
        {
            if (c[3] != '=')
                break;

            numInGroup = 2;
        }

        // jmax turns the -1 of a padding sign into zero bits; cast directly, it would set every
        // bit. For "/w==" the values 63 and 48 give a first byte of 255, and numInGroup keeps just
        // that one.
        const uint32_t triple = ((uint32_t) a << 18) | ((uint32_t) b << 12)
                              | ((uint32_t) juce::jmax (0, x) << 6) | (uint32_t) juce::jmax (0, y);
        const uint8_t group[3] = { (uint8_t) (triple >> 16), (uint8_t) (triple >> 8), (uint8_t) triple };

        // The second bound matters in the last group: 170 groups fill 510 bytes, leaving room for
        // two of the next three.
        for (int i = 0; i < numInGroup && written < numBytes; ++i)
            bytes[written++] = group[i];

        // padding ends the encoded data
        padded = numInGroup < 3;
    }

    // Reached from each break as well, so a partial decode is still stored. The slots are written
    // past setValue(), hence the recount.
    fromBytes (bytes, values);
    recount();
}

juce::String MidiList::getBase64String() const
{
    uint8_t bytes[numBytes];
    toBytes (values, bytes);

    char text[textLength + 1];
    int out = 0;

    // Makes 171 groups; the last starts at byte 510 with two bytes remaining and so ends in one
    // '='.
    for (int i = 0; i < numBytes; i += 3)
    {
        const int remaining = numBytes - i;
        uint32_t triple = (uint32_t) bytes[i] << 16;

        if (remaining > 1) triple |= (uint32_t) bytes[i + 1] << 8;
        if (remaining > 2) triple |= (uint32_t) bytes[i + 2];

        text[out++] = base64Alphabet[(triple >> 18) & 63];
        text[out++] = base64Alphabet[(triple >> 12) & 63];
        text[out++] = remaining > 1 ? base64Alphabet[(triple >> 6) & 63] : '=';
        text[out++] = remaining > 2 ? base64Alphabet[triple & 63] : '=';
    }

    text[out] = 0;
    return juce::String (text, (size_t) out);
}

//==============================================================================
void MidiList::storeAt (int index, const juce::var& newValue)
{
    // Inherits setValue()'s rules: a bad index is ignored, and assigning -1 unsets the slot.
    setValue (index, listInt (newValue));
}

juce::var MidiList::loadAt (int index) const
{
    return getValue (index);
}

int MidiList::indexForKey (const juce::var& key) const
{
    // Only converts the key; the range is checked later by getValue() or setValue().
    return listInt (key);
}

} // namespace orva::ScriptingObjects
