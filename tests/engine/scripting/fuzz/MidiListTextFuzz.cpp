// Fuzz target for the MIDI list's text: the input is restored over a list
// that already holds values. Whatever the text, the count must agree with the
// slots, and the list's own text must give the same slots again.

#include "engine/scripting/api/objects/MidiList.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;
using orva::ScriptingObjects::MidiList;

void checkList (const MidiList& list)
{
    int set = 0;

    for (int i = 0; i < MidiList::numSlots; ++i)
        set += list.getValue (i) != -1 ? 1 : 0;

    check (list.getNumSetValues() == set);
    check (list.isEmpty() == (set == 0));
    check (list.getValueAmount (-1) == MidiList::numSlots - set);

    const auto text = list.getBase64String();
    check (text.length() == MidiList::textLength);

    MidiList copy (nullptr);
    copy.restoreFromBase64String (text);

    for (int i = 0; i < MidiList::numSlots; ++i)
        check (copy.getValue (i) == list.getValue (i));

    check (copy.getNumSetValues() == set);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto input = juce::String::fromUTF8 (text, (int) size);

    MidiList list (nullptr);

    for (int i = 0; i < MidiList::numSlots; i += 3)
        list.setValue (i, i * 1000003);

    list.restoreFromBase64String (input);
    checkList (list);

    // a second restore of the same text over the result changes nothing more
    const auto once = list.getBase64String();
    list.restoreFromBase64String (input);
    check (list.getBase64String() == once);
    return 0;
}
