// Scripts that spend the time or memory budget inside native code: each ends
// in a located error, quickly, and the engine runs the next script.

#include "tests/engine/scripting/ScriptTestHelpers.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <regex>

namespace orva::script_test
{
namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

bool isLocated (const juce::String& message)
{
    return std::regex_search (message.toStdString(), std::regex ("Line [0-9]+, column [0-9]+"));
}

// A text of 2^19 "a", one of 1 MB and (unless the case needs only texts) an
// array of 2^20 short texts, made by natives.
constexpr const char* textData =
    "var s = \"a\"; for (i = 0; i < 19; i++) { s += s; }\n"
    "var mb = s + s;\n"
    "var d = \"5,3,8,1\"; for (i = 0; i < 18; i++) { d = d + \",\" + d; }\n";

constexpr const char* arrayData = "var a = d.split(\",\");\n";

struct HostileCase
{
    const char* name;
    const char* body;     // the body of onNoteOn; bigData runs before it
    const char* message;  // a part of the error
    enum Data { array, texts, textsWithTightBudget };
    Data data = array;
};

const HostileCase hostileCases[] = {
    // native loops charge the elements they touch
    { "array_indexof_loop", "while (true) { a.indexOf(7); }", "Execution timed out" },
    { "array_contains_loop", "while (true) { a.contains(7); }", "Execution timed out" },
    { "array_join_loop", "while (true) { a.join(\",\"); }", "Execution timed out" },
    { "array_sort_loop", "while (true) { a.sort(); a.reverse(); }", "Execution timed out" },
    { "array_sort_natural_loop", "while (true) { a.sortNatural(); }", "Execution timed out" },
    { "array_insert_front_loop", "var b = []; b[500000] = 0; while (true) { b.insert(0, 1); }", "Execution timed out" },
    { "array_clone_loop", "while (true) { a.clone(); }", "Execution timed out" },
    { "trace_loop", "while (true) { trace(a); }", "Execution timed out" },
    { "text_split_loop", "while (true) { d.split(\",\"); }", "Execution timed out" },
    { "text_replace_every_character", "while (true) { s.replace(\"a\", \"b\"); }", "Execution timed out" },
    { "text_last_index_of_near_miss", "var p = \"b\"; for (i = 0; i < 11; i++) { p = \"a\" + p + \"a\"; }\nwhile (true) { s.lastIndexOf(p); }", "Execution timed out" },
    { "text_index_of_non_ascii_near_miss", "var t = s + \"\\u00e9\"; var p = \"\\u00e9\"; for (i = 0; i < 11; i++) { p = \"a\" + p + \"a\"; }\nwhile (true) { t.indexOf(p); }", "Execution timed out" },
    { "text_concat_loop", "while (true) { s.concat(s); }", "Execution timed out" },
    // last: it changes the array
    { "array_remove_every_element", "a.remove(\"5\"); a.remove(\"3\"); a.remove(\"8\");", "Execution timed out" },
    // an addition copies megabytes in one step: the bytes count, not the step
    { "text_addition_loop", "while (true) { var t = mb + mb; }", "Execution timed out", HostileCase::texts },
    { "text_appended_to_a_shared_text_loop", "while (true) { var t = mb; t += mb; }", "Execution timed out", HostileCase::texts },
    // texts and containers stop growing at their bounds
    { "text_doubling_in_place", "var t = s; for (i = 0; i < 40; i++) { t += t; }", "exceeds the maximum text size", HostileCase::texts },
    { "text_doubling_by_addition", "var t = s; for (i = 0; i < 40; i++) { t = t + t; }", "exceeds the maximum text size", HostileCase::texts },
    { "join_with_long_separator", "var b = []; b[40] = 1; var t = b.join(mb);", "exceeds the maximum text size", HostileCase::texts },
    { "replace_growing_text", "var t = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\".replace(\"a\", mb);", "exceeds the maximum text size", HostileCase::texts },
    { "concat_growing_text", "var m4 = mb.concat(mb, mb, mb); var t = m4.concat(m4, m4, m4, m4, m4, m4, m4, m4);", "exceeds the maximum text size", HostileCase::texts },
    { "split_into_characters", "var t = (mb + mb).split(\"\");", "exceeds the maximum array size", HostileCase::texts },
    { "push_past_the_array_size", "var b = []; b[1048570] = 0; while (true) { b.push(1, 2, 3, 4, 5, 6, 7, 8); }", "exceeds the maximum array size", HostileCase::texts },
    { "pad_past_the_array_size", "var b = []; b[2000000] = 1;", "exceeds the maximum array size", HostileCase::texts },
    // many texts of their own: the engine's memory budget
    { "push_new_texts", "var list = []; while (true) { list.push(mb + list.length); }", "Out of memory", HostileCase::textsWithTightBudget },
    { "push_new_texts_in_function", "function fill() { var list = []; while (true) { list.push(mb + list.length); } }\nfill();", "Out of memory", HostileCase::textsWithTightBudget },
    { "array_literals_of_new_texts", "var list = []; while (true) { list.push([mb + 1, mb + 2]); }", "Out of memory", HostileCase::textsWithTightBudget },
};

/** An engine that runs the hostile part with a 0.05 s limit and a memory
    budget 16 MB above what its data hold (the default budget is larger, and
    filling it takes longer than 0.05 s under the sanitizers; the checks are
    the same). A case that a size or memory bound ends runs with 1 s: the
    texts it copies count as work, and on a slow machine the clock could end
    it before the bound it is about. */
struct HostileFixture : public ScriptFixture
{
    HostileFixture() { engine.addCallback ("onNoteOn", 0, 0.0); }

    /** Compiles the data (once; the array is dropped for cases without it)
        and the body as onNoteOn with a generous limit, then runs it with the time limit:
        the error message and the time taken. Cases with a tight budget run with
        a memory budget 16 MB above what the engine holds. */
    std::pair<juce::String, double> runHostile (const juce::String& body, const juce::String& declarations = {},
                                                HostileCase::Data kind = HostileCase::array, double timeLimit = 0.05)
    {
        auto* root = engine.getRootObject();
        root->memoryLimit = defaultMemoryLimit;
        engine.executionTimeLimit = 10.0;

        const bool withArray = kind == HostileCase::array;

        if (! hasData || (hasArray && ! withArray))
        {
            const auto data = juce::String (textData) + (withArray ? arrayData : "var a = 0;\n");
            EXPECT_EQ (run (data), "");
            hasData = true;
            hasArray = withArray;
        }

        EXPECT_EQ (run (declarations + "function onNoteOn() {\n" + body + "\n}"), "");

        if (kind == HostileCase::textsWithTightBudget)
            root->memoryLimit = root->measureMemory() + ((juce::uint64) 16 << 20);

        engine.executionTimeLimit = timeLimit;
        juce::Result r = juce::Result::ok();
        const auto start = Clock::now();
        engine.runCallback (0, &r);
        return { r.getErrorMessage(), millisecondsSince (start) };
    }

    /** The engine runs a plain script after a failure. */
    const juce::uint64 defaultMemoryLimit = engine.getRootObject()->memoryLimit;
    bool hasData = false, hasArray = false;

    void expectNextScriptRuns()
    {
        engine.executionTimeLimit = 1.0;
        EXPECT_EQ (run ("var after = [1, 2, 3].join(\"-\") + \"x\"; var n = 0; for (i = 0; i < 100; i++) { n++; }"), "");
        EXPECT_EQ (rootProperty ("after").toString(), "1-2-3x");
        EXPECT_EQ ((int) rootProperty ("n"), 100);
    }
};

TEST_F (HostileFixture, HostileScriptsEndInLocatedErrors)
{
    for (const auto& c : hostileCases)
    {
        SCOPED_TRACE (c.name);
        const bool endsByTime = juce::String (c.message) == "Execution timed out";
        const auto [message, ms] = runHostile (c.body, {}, c.data, endsByTime ? 0.05 : 1.0);

        EXPECT_TRUE (message.contains (c.message)) << message;
        EXPECT_TRUE (isLocated (message)) << message;
        EXPECT_LT (ms, 1000.0);
        std::printf ("%-36s %8.1f ms  %s\n", c.name, ms, message.trim().toRawUTF8());

        expectNextScriptRuns();
    }
}

// An allocation that fails inside the script is a located error, not an abort.
TEST_F (HostileFixture, AllocationFailuresAreScriptErrors)
{
    engine.getRootObject()->setMethod ("allocate", [] (const juce::var::NativeFunctionArgs&) -> juce::var { throw std::bad_alloc(); });

    for (auto body : { "var x = 1;\nallocate();", "var x = [allocate()];" })
    {
        const auto [message, ms] = runHostile (body, {}, HostileCase::texts);
        juce::ignoreUnused (ms);
        EXPECT_TRUE (message.contains ("Out of memory")) << message;
        EXPECT_TRUE (isLocated (message)) << message;
        expectNextScriptRuns();
    }

    EXPECT_EQ (run ("allocate();"), "Out of memory");
    expectNextScriptRuns();
}

// An entry point reached while a script runs (a hover query the script
// causes, a callback run from a native) keeps the running script's budget.
TEST_F (HostileFixture, NestedEntriesKeepTheRunningBudget)
{
    auto* root = engine.getRootObject();
    root->setMethod ("hover", [this] (const juce::var::NativeFunctionArgs&) { return engine.hoverText ("s.length"); });
    root->setMethod ("nested", [this] (const juce::var::NativeFunctionArgs&)
    {
        juce::Result r = juce::Result::ok();
        engine.callFunctionFromOutside (engine.findInlineFunction ("nothing"), {}, &r);
        return juce::var();
    });

    for (auto body : { "while (true) { hover(); }", "while (true) { nested(); }" })
    {
        const auto [message, ms] = runHostile (body, "inline function nothing() { }\n", HostileCase::texts);
        EXPECT_TRUE (message.contains ("Execution timed out")) << body << ": " << message;
        EXPECT_LT (ms, 1000.0) << body;
        expectNextScriptRuns();
    }
}

//==============================================================================
// Every native of the interpreter (the root's, the built-in classes', Math's
// and the buffer factory's), called once over a large input. One that reads
// or moves in proportion to its input charges the budget as it goes: at a
// time limit of zero that one call ends the run. One that makes a text or
// container of the input's size charges it first: with a memory budget
// 256 kB above what the data hold, the call ends in its memory error. A
// native that does neither with a large input is named as such (and given
// no long text: a long text handed to any native is a step of work in
// itself). A native without a case fails the table: a new one is looked at
// before it is used.
enum class NativeWork
{
    reads,         // charges the elements or bytes it reads
    readsAndMakes, // and charges the large value it makes
    makes,         // charges the large value it makes (it reads little)
    fixed          // the same small work for any input
};

struct NativeCase
{
    const char* native; // "Class.method", a root native by its name alone
    const char* call;   // an expression over the data below
    NativeWork work;
};

// t: 4 MB of "a", w: 4 MB of blanks, d: 4 MB of digits, w1: w and a digit,
// wt: w and t, o: an object of 16 keys, code: 768 kB of statements, e: 512 kB
// of an expression; made once. a: 2^17 numbers, made anew for each case.
constexpr const char* largeTexts =
    "var t = \"a\"; for (i = 0; i < 22; i++) { t += t; }\n"
    "var w = \" \"; for (i = 0; i < 22; i++) { w += w; }\n"
    "var d = \"1\"; for (i = 0; i < 22; i++) { d += d; }\n"
    "var w1 = w + 1; var wt = w + t;\n"
    "var o = {}; for (i = 0; i < 16; i++) { o[\"k\" + i] = i; }\n"
    "var code = \"x = 1;\"; for (i = 0; i < 17; i++) { code += code; }\n"
    "var e = \"1\"; for (i = 0; i < 18; i++) { e = e + \"+\" + e; }\n";

constexpr const char* largeArray =
    "result = 0; a = 0;\n"
    "a = []; a.reserve(131072); for (i = 0; i < 131072; i++) { a.push(131072 - i); }\n";

const NativeCase nativeCases[] = {
    { "exec", "exec(code)", NativeWork::reads },
    { "eval", "eval(e)", NativeWork::reads },
    { "trace", "trace(a)", NativeWork::readsAndMakes },
    { "charToInt", "charToInt(a)", NativeWork::fixed },
    { "parseInt", "parseInt(w1)", NativeWork::reads },
    { "typeof", "typeof(a)", NativeWork::fixed },
    { "Object.dump", "o.dump()", NativeWork::fixed },
    { "Object.clone", "a.clone()", NativeWork::readsAndMakes },
    { "Array.contains", "a.contains(-1)", NativeWork::reads },
    { "Array.remove", "a.remove(-1)", NativeWork::reads },
    { "Array.join", "a.join(\",\")", NativeWork::readsAndMakes },
    { "Array.push", "a.push(1)", NativeWork::fixed },
    { "Array.sort", "a.sort()", NativeWork::reads },
    { "Array.sortNatural", "a.sortNatural()", NativeWork::readsAndMakes },
    { "Array.insert", "a.insert(0, 1)", NativeWork::reads },
    { "Array.indexOf", "a.indexOf(-1)", NativeWork::reads },
    { "Array.isArray", "Array.isArray(a)", NativeWork::fixed },
    { "Array.reverse", "a.reverse()", NativeWork::reads },
    { "Array.reserve", "[].reserve(1000000)", NativeWork::makes },
    { "Array.clear", "a.clear()", NativeWork::reads },
    { "String.substring", "t.substring(1, 4194304)", NativeWork::readsAndMakes },
    { "String.indexOf", "t.indexOf(\"b\")", NativeWork::reads },
    { "String.charAt", "t.charAt(4000000)", NativeWork::reads },
    { "String.charCodeAt", "t.charCodeAt(4000000)", NativeWork::reads },
    { "String.fromCharCode", "String.fromCharCode(d)", NativeWork::reads },
    { "String.replace", "t.replace(\"a\", \"b\")", NativeWork::readsAndMakes },
    { "String.split", "t.split(\"\")", NativeWork::readsAndMakes },
    { "String.lastIndexOf", "t.lastIndexOf(\"b\")", NativeWork::reads },
    { "String.toLowerCase", "t.toLowerCase()", NativeWork::readsAndMakes },
    { "String.toUpperCase", "t.toUpperCase()", NativeWork::readsAndMakes },
    { "String.trim", "wt.trim()", NativeWork::readsAndMakes },
    { "String.concat", "t.concat(t)", NativeWork::readsAndMakes },
    { "JSON.stringify", "JSON.stringify(a)", NativeWork::readsAndMakes },
    { "Integer.parseInt", "Integer.parseInt(w1)", NativeWork::reads },
    { "Buffer.create", "Buffer.create(4194304)", NativeWork::makes },
    { "Buffer.referTo", "Buffer.referTo(Buffer.create(16))", NativeWork::fixed },
    { "Math.random", "Math.random()", NativeWork::fixed },
    { "Math.randInt", "Math.randInt(d, d)", NativeWork::reads },
    { "Math.min", "Math.min(d, 1)", NativeWork::reads },
    { "Math.max", "Math.max(d, 1)", NativeWork::reads },
    { "Math.pow", "Math.pow(d, 1)", NativeWork::reads },
    { "Math.range", "Math.range(d, 0, 1)", NativeWork::reads },
};

/** The case of a native; null when the table has none. */
const NativeCase* caseOf (const juce::String& native)
{
    for (const auto& c : nativeCases)
        if (native == c.native)
            return &c;

    return nullptr;
}

/** A Math method of one argument: its text argument is read as a number. */
juce::String mathCall (const juce::String& native)
{
    return native + "(d)";
}

struct NativeBudget : public ScriptFixture
{
    NativeBudget()
    {
        engine.addNativeObject ("Buffer", juce::var (new ScriptBufferFactory()));
        engine.executionTimeLimit = 60.0;
        EXPECT_EQ (run (juce::String (largeTexts) + "var result = 0; var a = 0;\n"), "");
    }

    /** The natives the engine holds: "Class.method", the root's by name. */
    juce::StringArray registeredNatives()
    {
        juce::StringArray names;
        auto* root = engine.getRootObject();

        for (const auto& p : root->getProperties())
        {
            if (p.value.isMethod())
            {
                // the fixture's own recording natives are not the interpreter's
                if (! juce::StringArray { "a", "b", "c", "log", "f" }.contains (p.name.toString()))
                    names.add (p.name.toString());
            }
            else if (auto* o = p.value.getDynamicObject(); o != nullptr && p.name.toString() != "Globals")
            {
                for (const auto& m : o->getProperties())
                    if (m.value.isMethod())
                        names.add (p.name.toString() + "." + m.name.toString());
            }
        }

        auto* math = engine.findApiClass ("Math");

        for (int slot = 0; math != nullptr && slot < ApiClass::numSlots; ++slot)
            for (int count = 0; count <= ApiClass::maxArguments; ++count)
                if (const auto name = math->functionNameAt (slot, count); ! name.isNull())
                    names.add ("Math." + name.toString());

        return names;
    }

    /** Runs the call once over a fresh array with the limits; the error, empty on success. */
    juce::String callOnce (const juce::String& call, double timeLimit, bool tightMemory)
    {
        auto* root = engine.getRootObject();
        root->memoryLimit = (juce::uint64) 512 << 20;
        engine.executionTimeLimit = 60.0;
        EXPECT_EQ (run (largeArray, false), "");

        // the charges start from what is held: no measure of the data falls into the call
        const auto held = root->measureMemory();

        if (tightMemory)
            root->memoryLimit = held + ((juce::uint64) 1 << 18);

        engine.executionTimeLimit = timeLimit;
        const auto error = run ("var result = " + call + ";", false);
        root->memoryLimit = (juce::uint64) 512 << 20;
        return error;
    }
};

TEST_F (NativeBudget, EveryNativeChargesWhatItReadsAndMakes)
{
    const auto natives = registeredNatives();
    EXPECT_GT (natives.size(), 60);

    for (const auto& native : natives)
    {
        SCOPED_TRACE (native.toStdString());
        const auto* c = caseOf (native);
        const bool isMath = native.startsWith ("Math.");

        if (c == nullptr && ! isMath)
        {
            ADD_FAILURE() << native << " has no case: say what it does with a large input";
            continue;
        }

        // Math's functions of one number read their argument and make nothing
        const auto work = c != nullptr ? c->work : NativeWork::reads;
        const auto call = c != nullptr ? juce::String (c->call) : mathCall (native);

        const auto atNoTime = callOnce (call, 0.0, false);

        if (work == NativeWork::reads || work == NativeWork::readsAndMakes)
            EXPECT_TRUE (atNoTime.contains ("Execution timed out")) << call << " ran to its end without charging: " << atNoTime;
        else
            EXPECT_FALSE (atNoTime.contains ("Execution timed out")) << call << ": " << atNoTime;

        if (work == NativeWork::makes || work == NativeWork::readsAndMakes)
        {
            const auto tight = callOnce (call, 60.0, true);
            EXPECT_TRUE (tight.contains ("Out of memory") || tight.contains ("exceeds the maximum")) << call << ": " << tight;
        }
    }
}

} // namespace
} // namespace orva::script_test
