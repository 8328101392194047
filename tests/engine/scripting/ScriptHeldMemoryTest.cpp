// What a script holds is measured, including what it dropped and still keeps,
// and the names it made: long names stay out of the framework's pool and go
// when nothing holds them; a full list of kept cycles frees what only it holds.
// Containers charge the room they hold, and a run about to pass the limit
// frees the dropped cycles first.

#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"
#include "tests/engine/scripting/ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{
constexpr juce::uint64 megabyte = (juce::uint64) 1 << 20;

// 1 MB of "a", then a statement that keeps (or drops) copies of it
constexpr const char* megabyteText = "var s = \"a\"; for (i = 0; i < 20; i++) { s += s; }\n";

struct HeldCase
{
    const char* name;
    const char* script;      // runs after megabyteText
    juce::uint64 minimumMB;  // the measure counts at least this much more than the text itself
};

const HeldCase heldCases[] = {
    // dropped arrays that hold themselves stay until the engine ends
    { "dropped_cycles", "for (n = 0; n < 8; n++) { var c = [s + n]; c.push(c); c = 0; }", 8 },
    // an object that holds itself through a long key
    { "dropped_cycle_with_long_key", "for (n = 0; n < 8; n++) { var o = {}; o[s + n] = o; o = 0; }", 8 },
    // a long key is a text of its own
    { "long_keys_held", "var list = []; for (n = 0; n < 8; n++) { var o = {}; o[s + n] = 1; list.push(o); }", 8 },
    // a key that is also a value counts once
    { "key_shared_with_a_value", "var k = s + 1; var o = {}; o[k] = k;", 1 },
};

TEST_F (ScriptFixture, TheMeasureCountsKeptCyclesAndLongKeys)
{
    for (const auto& c : heldCases)
    {
        SCOPED_TRACE (c.name);
        OrvaJavascriptEngine fresh;
        ASSERT_TRUE (fresh.execute (megabyteText, true).wasOk());
        const auto before = fresh.getRootObject()->measureMemory();
        ASSERT_TRUE (fresh.execute (c.script, true).wasOk());
        const auto after = fresh.getRootObject()->measureMemory();

        EXPECT_GE (after - before, c.minimumMB * megabyte);
        EXPECT_LT (after - before, (c.minimumMB + 1) * megabyte);
    }
}

// Small containers cost the heap far more than their elements: each kind
// grown without bound ends in "Out of memory" before it has made as many as
// 4 MB of the least of what it makes would hold (48 bytes for an array or an
// object and its allocation, 24 for a key and its value), and the measure
// counts an array's room, not its length.
struct GrowthCase
{
    const char* name;
    const char* script; // counts what it made in n
    juce::uint64 leastBytes;
};

const GrowthCase growthCases[] = {
    { "empty_arrays", "var list = []; for (n = 0; ; n++) { list.push([]); }", 48 },
    { "empty_objects", "var list = []; for (n = 0; ; n++) { list.push({}); }", 48 },
    { "chain_through_arrays", "var o = {}; for (n = 0; ; n++) { o = { next: [o] }; }", 96 },
    { "keys_added_by_dot", "var list = []; for (n = 0; ; n++) { var o = {}; o.a = 1; o.b = 2; o.c = 3; list.push(o); }", 48 + 3 * 24 },
    { "keys_added_by_subscript", "var o = {}; for (n = 0; ; n++) { o[\"k\" + n % 4096] = n; if (n % 4096 == 4095) { var p = o; o = { prev: p }; } }", 24 },
};

TEST_F (ScriptFixture, ContainersChargeTheirRoom)
{
    for (const auto& c : growthCases)
    {
        SCOPED_TRACE (c.name);
        OrvaJavascriptEngine fresh;
        auto* root = fresh.getRootObject();
        root->memoryLimit = root->measureMemory() + 4 * megabyte;
        fresh.executionTimeLimit = 300.0; // the memory is measured here, however slow the build

        const auto r = fresh.execute (c.script, true);
        EXPECT_TRUE (r.getErrorMessage().contains ("Out of memory")) << r.getErrorMessage();
        EXPECT_LT ((juce::int64) root->getProperty ("n"), (juce::int64) (4 * megabyte / c.leastBytes));
    }

    // the room of an array, not its length
    OrvaJavascriptEngine fresh;
    ASSERT_TRUE (fresh.execute ("var a = []; a.reserve(100000); a.push(1);", true).wasOk());
    EXPECT_GE (fresh.getRootObject()->measureMemory(), (juce::uint64) 100000 * sizeof (juce::var));
}

// A callback that fills the memory with values that lead back to themselves
// and drops them all: every run after the first finds the limit reached by
// what the one before dropped, frees it and runs to its end.
TEST_F (ScriptFixture, DroppedCyclesAreFreedBeforeTheNextRunIsRefused)
{
    engine.addCallback ("onNoteOn", 0, 0.0);
    ASSERT_EQ (run (juce::String (megabyteText)
                    + "function onNoteOn()\n{\n"
                      "    var list = [];\n"
                      "    for (i = 0; i < 12; i++) { var c = [s + i]; c.push(c); list.push(c); }\n"
                      "    list = 0;\n"
                      "}\n"),
               "");

    auto* root = engine.getRootObject();
    root->memoryLimit = root->measureMemory() + 16 * megabyte;
    engine.executionTimeLimit = 60.0;

    for (int runIndex = 0; runIndex < 6; ++runIndex)
    {
        juce::Result r = juce::Result::ok();
        engine.runCallback (0, &r);
        EXPECT_TRUE (r.wasOk()) << "run " << runIndex << ": " << r.getErrorMessage();
    }

    EXPECT_LT (root->measureMemory(), root->memoryLimit);
}

TEST (ScriptNames, OneNamePerSpellingAndLongOnesGoWhenNothingHoldsThem)
{
    ScriptNames::sweep();
    const auto start = ScriptNames::getCounts();

    // short names are the framework's, as native code makes them
    EXPECT_EQ (ScriptNames::make ("gain"), juce::Identifier ("gain"));
    EXPECT_FALSE (ScriptNames::isLong (ScriptNames::make ("gain")));

    {
        const auto text = juce::String::repeatedString ("k", 100000);
        const auto fromText = ScriptNames::make (text);
        const auto fromBytes = ScriptNames::make (text.toRawUTF8(), text.getNumBytesAsUTF8());

        EXPECT_EQ (fromText, fromBytes);
        EXPECT_TRUE (ScriptNames::isLong (fromText));
        // the key shares the text's bytes: nothing copied
        EXPECT_EQ (fromText.getCharPointer().getAddress(), text.getCharPointer().getAddress());

        const auto held = ScriptNames::getCounts();
        EXPECT_EQ (held.numLongNames, start.numLongNames + 1);
        EXPECT_EQ (held.longNameBytes, start.longNameBytes + 100000);

        // held here: a sweep keeps it
        ScriptNames::sweep();
        EXPECT_EQ (ScriptNames::getCounts().numLongNames, start.numLongNames + 1);
    }

    ScriptNames::sweep();
    EXPECT_EQ (ScriptNames::getCounts().numLongNames, start.numLongNames);
    EXPECT_EQ (ScriptNames::getCounts().longNameBytes, start.longNameBytes);
}

// A long key written in code, made from a text and read back by for-in is one name.
TEST_F (ScriptFixture, LongKeysAreOneNameWhereverTheyAreMade)
{
    const auto name = juce::String::repeatedString ("k", 200);
    EXPECT_EQ (run ("var o = { " + name + ": 1 };\n"
                    "var t = \"\"; for (i = 0; i < 200; i++) { t += \"k\"; }\n"
                    "o[t] = o[t] + 1;\n"
                    "var viaCode = o." + name + ";\n"
                    "var keys = 0; for (k in o) { keys++; o[k] = o[k] * 10; }\n"),
               "");
    EXPECT_EQ ((int) rootProperty ("viaCode"), 2);
    EXPECT_EQ ((int) rootProperty ("keys"), 1);
    EXPECT_EQ ((int) eval ("o[t]"), 20);

    // the engine's end lets the name go
    const auto held = ScriptNames::getCounts().numLongNames;
    {
        OrvaJavascriptEngine other;
        ASSERT_TRUE (other.execute ("var p = {}; p[\"" + juce::String::repeatedString ("q", 300) + "\"] = 1;", true).wasOk());
        EXPECT_EQ (ScriptNames::getCounts().numLongNames, held + 1);
    }
    EXPECT_EQ (ScriptNames::getCounts().numLongNames, held);
}

/** An array that holds itself. */
juce::var selfHoldingArray (int tag)
{
    juce::var a (juce::Array<juce::var> { tag });
    a.getArray()->add (a);
    return a;
}

TEST (KeptCycles, AFullListFreesWhatOnlyItHoldsAndKeepsTheRestIntact)
{
    ScriptValueRelease::KeptCycles kept;
    const auto heldElsewhere = selfHoldingArray (-1);
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("self", juce::var (object.get()));

    kept.keep (heldElsewhere);
    kept.keep (juce::var (object.get()));

    // past the room: the list is freed once, nothing is lost
    for (int i = 0; i < (int) ScriptValueRelease::KeptCycles::maxKept + 100; ++i)
        kept.keep (selfHoldingArray (i));

    EXPECT_EQ (kept.numLost, 0u);
    EXPECT_EQ (kept.numFreeings, 1u);
    EXPECT_LE (kept.values.size(), ScriptValueRelease::KeptCycles::maxKept);

    // what something else holds is left as it was
    ASSERT_EQ (heldElsewhere.getArray()->size(), 2);
    EXPECT_EQ ((int) heldElsewhere[0], -1);
    EXPECT_TRUE (ScriptValueRelease::isSameContainer (heldElsewhere[1], heldElsewhere));
    EXPECT_EQ (object->getProperty ("self").getObject(), object.get());
    EXPECT_EQ (ScriptValueRelease::countSharers (heldElsewhere), 2);

    // the engine's end frees the rest
    std::vector<juce::var> rest (kept.values.begin(), kept.values.end());
    kept.values.clear();
    ScriptValueRelease::release (rest);

    // the cycles held here are broken by hand, as nothing else would
    heldElsewhere.getArray()->clear();
    object->clear();
}

} // namespace
} // namespace orva::script_test
