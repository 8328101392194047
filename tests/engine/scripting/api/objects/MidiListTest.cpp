// The MIDI list: its slots and count, its text as standard base64 of
// little-endian 32-bit integers (checked by Python's decoder), restores from
// complete and broken texts, and scripts that reach it by subscript.

#include <gtest/gtest.h>

#include <functional>

#include "engine/scripting/api/objects/MidiList.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using ScriptingObjects::MidiList;

/** The count and flag agree with the slots. */
void expectConsistent (const MidiList& list, const std::string& where)
{
    // The set slots are recounted one by one, so a count that drifted from the contents shows. -1
    // marks an empty slot; other values, negative ones included, count as set.
    int set = 0;

    for (int i = 0; i < MidiList::numSlots; ++i)
        set += list.getValue (i) != -1 ? 1 : 0;

    EXPECT_EQ (list.getNumSetValues(), set) << where;
    EXPECT_EQ (list.isEmpty(), set == 0) << where;
}

TEST (MidiList, SlotsKeepTheirCountThroughEveryChange)
{
    MidiList list (nullptr);

    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (list.getNumSetValues(), 0);
    EXPECT_EQ (list.getValue (60), -1);
    // The same question gives 0 further down, once another slot holds a value.
    EXPECT_EQ (list.getIndex (-1), -1) << "an empty list finds nothing, not even -1";
    EXPECT_EQ (list.getValueAmount (-1), 128);
    EXPECT_EQ (list.getValueAmount (0), 0);

    struct Step
    {
        const char* what;
        std::function<void (MidiList&)> change;
        int count;
        // May be left empty; the loop tests it before the call, since calling an empty
        // std::function throws.
        std::function<void (const MidiList&)> check;
    };

    // The steps share one list, so each begins with what the one before left and the order of rows
    // matters. The repeated setValue(60, -1), for example, shows that clearing an empty slot does
    // not take the count below 0, and fill(3) starts with two extreme values in place.
    const Step steps[] = {
        { "setValue(60, 100)", [] (MidiList& l) { l.setValue (60, 100); }, 1, [] (const MidiList& l)
          {
              EXPECT_EQ (l.getIndex (100), 60);
              EXPECT_EQ (l.getValueAmount (-1), 127);
              EXPECT_EQ (l.getIndex (-1), 0) << "a list with a value finds its empty slots";
          } },
        { "setValue(60, 7)", [] (MidiList& l) { l.setValue (60, 7); }, 1, [] (const MidiList& l)
          {
              EXPECT_EQ (l.getIndex (100), -1);
              EXPECT_EQ (l.getValue (60), 7);
          } },
        { "setValue(60, -1)", [] (MidiList& l) { l.setValue (60, -1); }, 0, {} },
        { "setValue(60, -1) again", [] (MidiList& l) { l.setValue (60, -1); }, 0, {} },
        { "out of range writes", [] (MidiList& l) { l.setValue (128, 1); l.setValue (-1, 1); l.setValue (INT_MIN, 1); }, 0,
          [] (const MidiList& l) { EXPECT_EQ (l.getValue (-5), -1); EXPECT_EQ (l.getValue (128), -1); } },
        { "extreme values", [] (MidiList& l) { l.setValue (0, INT_MIN); l.setValue (127, INT_MAX); }, 2, [] (const MidiList& l)
          {
              EXPECT_EQ (l.getValue (0), INT_MIN);
              EXPECT_EQ (l.getIndex (INT_MAX), 127);
          } },
        { "fill(3)", [] (MidiList& l) { l.fill (3); }, 128, [] (const MidiList& l)
          {
              EXPECT_EQ (l.getIndex (3), 0);
              EXPECT_EQ (l.getValueAmount (3), 128);
              EXPECT_EQ (l.getValueAmount (-1), 0);
          } },
        { "setValue(5, -1) in a full list", [] (MidiList& l) { l.setValue (5, -1); }, 127, [] (const MidiList& l)
          { EXPECT_EQ (l.getIndex (-1), 5); } },
        { "fill(-1)", [] (MidiList& l) { l.fill (-1); }, 0, {} },
        { "fill(9), clear()", [] (MidiList& l) { l.fill (9); l.clear(); }, 0, [] (const MidiList& l)
          { EXPECT_EQ (l.getValueAmount (-1), 128); } },
    };

    for (const auto& s : steps)
    {
        s.change (list);
        EXPECT_EQ (list.getNumSetValues(), s.count) << s.what;
        // Runs after each step, so a wrong count is blamed on the change that caused it.
        expectConsistent (list, s.what);

        if (s.check)
            s.check (list);
    }
}

/** Python's standard decoder: the decoded length and the 128 little-endian
    int32 values of each text, one line per text; empty when Python fails. */
juce::StringArray decodeWithPython (const juce::StringArray& texts)
{
    // validate=True makes Python refuse characters outside the standard alphabet instead of
    // skipping them. The '<' in the format reads little-endian whatever the machine.
    const juce::String script (
        "import base64, struct, sys\n"
        "for t in sys.argv[1:]:\n"
        "    b = base64.b64decode(t, validate=True)\n"
        "    print(len(b), *struct.unpack('<%di' % (len(b) // 4), b))\n");

    // With -c, sys.argv[0] is "-c" itself, so the texts start at argument 1, where the script
    // begins to read.
    juce::StringArray args { "/usr/bin/python3", "-c", script };
    args.addArray (texts);

    juce::ChildProcess python;

    if (! python.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    // The output is read to its end before waiting, because a child that fills the pipe would
    // block and not finish. Errors come through the same pipe, so a traceback appears in the
    // failure message.
    const auto output = python.readAllProcessOutput();

    if (! python.waitForProcessToFinish (60000) || python.getExitCode() != 0)
    {
        ADD_FAILURE() << output;
        return {};
    }

    return juce::StringArray::fromLines (output.trim());
}

/** "512 v0 v1 ... v127" for the list's slots. */
juce::String expectedDecoding (const MidiList& list)
{
    // 128 slots of 4 bytes are 512 bytes. Single spaces match how Python's print separates its
    // arguments.
    juce::String s ("512");

    for (int i = 0; i < MidiList::numSlots; ++i)
        s << " " << list.getValue (i);

    return s;
}

TEST (MidiList, TextIsStandardBase64OfLittleEndianSlots)
{
    MidiList cleared (nullptr);
    const auto clearedText = cleared.getBase64String();
    // 510 of the 512 FF bytes form 170 groups, which are 680 slashes. The last two bytes give two
    // more slashes and four one-bits padded to 111100 = 60, which is '8', followed by one '='.
    EXPECT_EQ (clearedText, juce::String::repeatedString ("/", 682) + "8=");

    MidiList five (nullptr);
    five.setValue (0, 5);
    const auto fiveText = five.getBase64String();
    EXPECT_EQ (fiveText.length(), MidiList::textLength);
    // The first three bytes 05 00 00 give BQAA. The next three, 00 FF FF, give AP//, because slot
    // 0 ends inside the second group.
    EXPECT_TRUE (fiveText.startsWith ("BQAAAP//")) << "05 00 00 00, then FF FF ...";

    // every byte value in every position of a group
    MidiList mixed (nullptr);

    // Even slots have the top bit of their four bytes flipped: slot 4 is 5 * 0x01020304 =
    // 0x050A0F14, which becomes 0x858A8F94. The arithmetic is unsigned because slot 127's product,
    // 0x81018200, does not fit a signed int.
    for (int i = 0; i < MidiList::numSlots; ++i)
        mixed.setValue (i, (int) (0x01020304u * (uint32_t) (i + 1) ^ (i % 2 == 0 ? 0x80808080u : 0u)));

    mixed.setValue (1, INT_MIN);
    mixed.setValue (2, INT_MAX);
    mixed.setValue (3, 0);
    const auto mixedText = mixed.getBase64String();
    EXPECT_EQ (mixedText.length(), 684);
    // 512 leaves a remainder of 2 when divided by 3, so the last group carries exactly one padding
    // character.
    EXPECT_TRUE (mixedText.endsWith ("=") && ! mixedText.endsWith ("=="));

    const auto decoded = decodeWithPython ({ clearedText, fiveText, mixedText });
    ASSERT_EQ (decoded.size(), 3) << decoded.joinIntoString ("\n");
    EXPECT_EQ (decoded[0], expectedDecoding (cleared));
    EXPECT_EQ (decoded[1], expectedDecoding (five));
    // A fixed text, unlike the comparisons around it, whose expected side comes from the list's
    // own getValue.
    EXPECT_TRUE (decoded[1].startsWith ("512 5 -1 -1 "));
    EXPECT_EQ (decoded[2], expectedDecoding (mixed));

    // each text restores into a cleared list as it was
    for (auto* source : { &five, &mixed })
    {
        MidiList restored (nullptr);
        restored.restoreFromBase64String (source->getBase64String());
        // Comparing the texts compares the slots bit for bit; expectConsistent then checks that
        // restoring recounted them.
        EXPECT_EQ (restored.getBase64String(), source->getBase64String());
        expectConsistent (restored, "restored");
    }

    MidiList restoredFive (nullptr);
    restoredFive.restoreFromBase64String (fiveText);
    EXPECT_EQ (restoredFive.getValue (0), 5);
    EXPECT_EQ (restoredFive.getValue (1), -1);
    EXPECT_EQ (restoredFive.getNumSetValues(), 1);
    EXPECT_FALSE (restoredFive.isEmpty());
}

TEST (MidiList, RestoreWritesOnlyTheCompleteGroupsBeforeTheFirstFault)
{
    // 'A' decodes to zero bits, so a restored byte reads 00 over the cleared FF.
    struct Case
    {
        juce::String text;
        int bytesWritten;
    };

    const auto slash = juce::String::repeatedString ("/", 682);

    // Four characters carry three bytes, and a group with a fault writes none of them. Padding
    // shortens its group: "AAAAAA==" writes 3 + 1 = 4 bytes and "AAAAAAA=" writes 3 + 2 = 5. The
    // 684 letters without padding decode to 171 * 3 = 513 bytes, one more than the list holds.
    const Case cases[] = {
        { "AAAAAAAA", 6 },                      // slot 0 and the low half of slot 1
        { "AAAAAAAAAA", 6 },                    // ends inside the third group
        { "AAAAAAAAAAA", 6 },
        { "AAAAAA!A", 3 },                      // a character outside the alphabet
        { "AAAA AAA", 3 },
        { "AAAA=AAA", 3 },                      // "=" in the first two places of a group
        { "AAAAA=AA", 3 },
        { "AAAAAA=A", 3 },                      // "=" in the third place must be followed by "="
        { "AAAAAA==AAAA", 4 },                  // padding ends the data
        { "AAAAAAA=AAAA", 5 },
        { "", 0 },
        { "AAA", 0 },
        { juce::String::fromUTF8 ("AAAA\xc3\xa4" "AAA"), 3 },
        { juce::String::repeatedString ("A", 684), 512 },
        { juce::String::repeatedString ("A", 2000), 512 }, // bytes past the 512th are dropped
    };

    for (const auto& c : cases)
    {
        MidiList list (nullptr);
        list.restoreFromBase64String (c.text);

        // Only the first 16 characters are shown; the length tells the long texts apart.
        const auto where = "text \"" + c.text.substring (0, 16).toStdString() + "\" (" + std::to_string (c.text.length()) + ")";

        // the expected slots: the first bytes zero, the rest FF
        int expectedSet = 0;

        for (int i = 0; i < MidiList::numSlots; ++i)
        {
            uint32_t expected = 0;

            // Byte b of slot i is byte 4 * i + b of the data and sits at bit 8 * b. With 6 bytes
            // written, slot 1 has bytes 4 and 5 zeroed and the upper two still FF, so 0xFFFF0000
            // is expected.
            for (int b = 0; b < 4; ++b)
                if (4 * i + b >= c.bytesWritten)
                    expected |= 0xFFu << (8 * b);

            EXPECT_EQ ((uint32_t) list.getValue (i), expected) << where << ", slot " << i;
            expectedSet += expected != 0xFFFFFFFFu ? 1 : 0;
        }

        EXPECT_EQ (list.getNumSetValues(), expectedSet) << where;
        expectConsistent (list, where);
    }

    // A short text changes only the leading slots: the others keep their values.
    MidiList list (nullptr);
    // 127 slots are set at first. Eight slashes are six FF bytes: slot 0 becomes -1, and slot 1
    // keeps the zero upper half of its 7 and reads 0x0000FFFF. That is one set slot fewer, 126.
    list.fill (7);
    list.setValue (127, -1);
    list.restoreFromBase64String ("////////");
    EXPECT_EQ (list.getValue (0), -1);
    EXPECT_EQ ((uint32_t) list.getValue (1), 0x0000FFFFu);
    EXPECT_EQ (list.getValue (2), 7);
    EXPECT_EQ (list.getNumSetValues(), 126);

    // the cleared text over a full list empties it
    list.restoreFromBase64String (slash + "8=");
    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (list.getValueAmount (-1), 128);
}

//==============================================================================
struct MidiListScript : public test::ScriptMidiRig
{
};

TEST_F (MidiListScript, SubscriptsAndMethodsFromAScript)
{
    const auto r = compile (test::Script {
        "const var list = Engine.createMidiList();\n"
        "const var other = Engine.createMidiList();\n"
        "const var KEY = 20;\n"
        "list[10] = 4;\n"
        "list[KEY] = 9;\n"
        "list[KEY] = -1;\n"
        "list[200] = 3;\n"
        "var read = list[10];\n"
        "var outside = list[500];\n"
        "var count = list.getNumSetValues();\n"
        "other.setValue(1, 2); other.fill(5); other.setValue(3, -1);\n"
        "var otherCount = other.getNumSetValues();\n"
        "var text = list.getBase64String();\n"
        "var found = [list.getIndex(4), list.getValueAmount(4), list.getValue(10), list.isEmpty()];\n"
        "const var third = Engine.createMidiList();\n"
        "third.fill(2); third.clear();\n"
        "var thirdEmpty = third.isEmpty();\n" });
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    EXPECT_EQ ((int) evaluate ("read"), 4);
    // Slot 20 was set and cleared again and the write to slot 200 went nowhere, so slot 10 is the
    // one that counts.
    EXPECT_EQ ((int) evaluate ("count"), 1);
    EXPECT_EQ ((int) evaluate ("outside"), -1);
    // fill(5) sets 128 slots and setValue(3, -1) takes one away.
    EXPECT_EQ ((int) evaluate ("otherCount"), 127) << "a list of its own";
    EXPECT_EQ (evaluate ("text").toString().length(), 684);
    EXPECT_EQ (evaluate ("found"), juce::var (juce::Array<juce::var> { 10, 1, 4, false }));
    EXPECT_EQ (evaluate ("thirdEmpty"), juce::var (true));

    auto* list = dynamic_cast<MidiList*> (evaluate ("list").getObject());
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getValue (10), 4);
    EXPECT_EQ (list->getValue (20), -1);
    EXPECT_EQ (list->objectTypeId().toString(), "MidiList");
    EXPECT_EQ (list->valueText(), "");

    // a restore from the script reads the other list's text
    evaluate ("list.restoreFromBase64String(other.getBase64String());");
    // A complete text covers the 128 slots, so the 4 in slot 10 is overwritten as well and the
    // count becomes the other list's 127.
    EXPECT_EQ (list->getValue (0), 5);
    EXPECT_EQ (list->getValue (3), -1);
    EXPECT_EQ (list->getNumSetValues(), 127);
}

} // namespace
} // namespace orva
