/*
 * Checks the two text transformations of the script engine, uglify and removeUnusedNamespaces.
 * Tables compare exact output first, then literals are read back through the tokeniser to show
 * that their values survive. The last test runs each script and its uglified form in separate
 * engines and compares the text that runScript gives, which holds the compile outcome, callback
 * timeouts, the state from dumpState and the globals. Both transformations return their input
 * unchanged and a failed result when they cannot read it.
 */
#include "tests/engine/scripting/ScriptTestHelpers.h"
#include "tests/engine/scripting/ScriptMemoryIncludes.h"
#include "engine/scripting/interpreter/ScriptJson.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orva
{
namespace
{

TEST (ScriptUglifier, StripsCommentsAndWhitespace)
{
    // A space stays only where its loss would change the tokens: a- -b would read as a decrement,
    // / / as the start of a comment, < < as a shift and == = as ===. Numbers are written from
    // their value, so 0x10 + 020 becomes 16+16, and strings come out in double quotes.
    // 0xFFFFFFFFFFFFFFFF is -1 as a signed 64-bit value, and written that way it would put two
    // minus signs together after a.
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        { "var x = 1; // c", "var x=1;" },
        { "for (k in obj)", "for(k in obj)" },
        { "return \"a\" + 'b';", "return \"a\"+\"b\";" },
        { "/** doc */ inline function f(a, b) { local c = a; return c; }", "inline function f(a,b){local c=a;return c;}" },
        { "namespace N\n{\n  reg r = 0x10 + 020; /* block */\n}", "namespace N{reg r=16+16;}" },
        { "const var K = 0.5; global g = new Thing();", "const var K=0.5;global g=new Thing();" },
        { "if (x) { a(); } else { b(); }", "if(x){a();}else {b();}" },
        // Tokens that would run together keep one space between them.
        { "x = a - -b; y = c + +d; z = e / /re/.length;", "x=a- -b;y=c+ +d;z=e/ /re/.length;" },
        { "x = y < <z; if (!(a == =b))", "x=y< <z;if(!(a== =b))" },
        // A literal beyond the signed range stays a literal, not a minus and a number.
        { "x = a - 0xFFFFFFFFFFFFFFFF;", "x=a-0xffffffffffffffff;" },
    };

    for (const auto& c : cases)
    {
        juce::Result r = juce::Result::ok();
        EXPECT_EQ (OrvaJavascriptEngine::uglify (c.code, &r), c.expected) << c.code;
        EXPECT_TRUE (r.wasOk());
    }
}

TEST (ScriptUglifier, StringLiteralsSurviveByteForByte)
{
    const struct
    {
        const char* literal; // as written in the script
        juce::String value;
    } cases[] = {
        { "\"plain\"", "plain" },
        { "\"say \\\"hi\\\"\"", "say \"hi\"" },
        { "'it\\'s \"so\"'", "it's \"so\"" },
        { "\"back\\\\slash\\\\\"", "back\\slash\\" },
        { "\"tab\\tline\\nreturn\\r\"", "tab\tline\nreturn\r" },
        { "'bell\\a and \\u0001 and \\u0041'", "bell\x07 and \x01 and A" },
        { "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9\"", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9")) },
        { "\"/* not a comment */ // nor this\"", "/* not a comment */ // nor this" },
        { "''", "" },
    };

    for (const auto& c : cases)
    {
        // The explicit UTF-8 pointers matter, since a juce::String made from a plain char pointer
        // is meant for ASCII and the table holds accented letters and an emoji.
        const auto code = juce::String (juce::CharPointer_UTF8 ("var s = ")) + juce::String (juce::CharPointer_UTF8 (c.literal)) + ";";
        const auto ugly = OrvaJavascriptEngine::uglify (code);

        // Reading the result back compares values and not spelling, so the quotes and escapes
        // chosen by uglify are free to differ from the script's.
        Root::ScriptTokeniser t (ugly, {});
        t.match (ScriptTokens::var);
        t.match (ScriptTokens::identifier);
        t.match (ScriptTokens::assign);
        // Has to stop the test here, because on another token the value below would be a leftover
        // from an earlier one.
        ASSERT_EQ (t.currentType, ScriptTokens::literal) << ugly;
        EXPECT_EQ (t.getCurrentValue().toString(), c.value) << ugly;
        EXPECT_EQ (t.getCurrentValue().toString().toUTF8().sizeInBytes(), c.value.toUTF8().sizeInBytes()) << ugly;
    }
}

/** Every number literal reads back from the uglified text as the same
    value of the same kind, to the last bit. */
TEST (ScriptUglifier, NumberLiteralsReadBackToTheSameValue)
{
    // The list sits at the edges of both kinds. 0.30000000000000004 needs all 17 digits, 5e-324 is
    // the smallest double above zero, and 1e400 reads as infinity. 1.0 must not come back as the
    // integer 1, nor 100000000000000000000.0 as an integer, which it would overflow.
    // 18446744073709551615 has all 64 bits set, so it reads as -1 and has to do so again.
    const char* literals[] = {
        "0.30000000000000004", "0.1", "1.0", "1.5e3", ".25", "2.5", "123456789.12345679", "3.141592653589793",
        "1e-7", "1e21", "1.7976931348623157e308", "5e-324", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "1e400", "0.000001", "100000000000000000000.0", "7", "0x1F", "017", "12345678901", "9223372036854775807",
        "0xFFFFFFFFFFFFFFFF", "18446744073709551615",
    };

    auto readLiteral = [] (const juce::String& code)
    {
        Root::ScriptTokeniser t (code, {});
        t.match (ScriptTokens::var);
        t.match (ScriptTokens::identifier);
        t.match (ScriptTokens::assign);
        EXPECT_EQ (t.currentType, ScriptTokens::literal) << code;
        return t.getCurrentValue();
    };

    for (const char* literal : literals)
    {
        const auto code = "var x = " + juce::String (literal) + ";";
        const auto ugly = OrvaJavascriptEngine::uglify (code);
        const auto original = readLiteral (code);
        const auto back = readLiteral (ugly);

        // The kind is compared first, as the conversions below would hide a double that came back
        // as an integer of equal value.
        EXPECT_EQ (back.isDouble(), original.isDouble()) << literal << " -> " << ugly;

        if (original.isDouble())
        {
            const double a = original, b = back;
            // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
            EXPECT_EQ (std::memcmp (&a, &b, sizeof (double)), 0) << literal << " -> " << ugly << ": " << a << " != " << b;
        }
        else
        {
            EXPECT_EQ ((juce::int64) back, (juce::int64) original) << literal << " -> " << ugly;
        }
    }
}

TEST (ScriptUglifier, BreaksTheLineEvery256Tokens)
{
    juce::String code;

    for (int i = 0; i < 100; ++i)
        code << "a = 1;\n"; // 4 tokens each

    const auto ugly = OrvaJavascriptEngine::uglify (code);
    // In "a=1;" each of the four tokens is one character, so 256 tokens, or 64 statements, fill
    // exactly 256 characters before the break. The 144 tokens left over do not reach a second one.
    EXPECT_EQ (ugly.indexOf ("\r\n"), 256);
    EXPECT_EQ (ugly.removeCharacters ("\r\n"), juce::String::repeatedString ("a=1;", 100));
}

TEST (ScriptUglifier, TokeniserErrorKeepsTheText)
{
    juce::Result r = juce::Result::ok();
    const juce::String code ("var s = \"unterminated");
    EXPECT_EQ (OrvaJavascriptEngine::uglify (code, &r), code);
    EXPECT_TRUE (r.failed());

    // Starts at a value other than 0, so that a count reset on failure would be noticed.
    int count = 3;
    // The text has valid tokens but no name after the keyword, so this failure is one of
    // structure.
    const juce::String bad ("namespace { }");
    EXPECT_EQ (OrvaJavascriptEngine::removeUnusedNamespaces (bad, count, &r), bad);
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (count, 3);
}

//==============================================================================
TEST (NamespacePruner, RemovesOnlyNamespacesNothingUses)
{
    // Unlike uglify, pruning leaves the remaining text as written, comments included. A removed
    // block takes a following semicolon and line break with it. In the case with A and B, nothing
    // outside uses B, so B goes, and with it the only use of A, which makes two removals.
    const struct
    {
        const char* code;
        const char* expected;
        int removed;
    } cases[] = {
        { "namespace N { reg r = 1; }\nN.r = 2;", "namespace N { reg r = 1; }\nN.r = 2;", 0 },
        { "namespace N { reg r = 1; }\nvar x = 2;", "var x = 2;", 1 },
        { "namespace N { reg r = 1; };\nvar x = 2;", "var x = 2;", 1 },
        // A use before the block counts as well.
        { "inline function f() { return N.r; }\nnamespace N { reg r = 1; }\n", "inline function f() { return N.r; }\nnamespace N { reg r = 1; }\n", 0 },
        // The name inside its own block, a string or a comment is no use.
        { "namespace N { reg r = N.r; }\nvar s = \"N\"; // N\n", "var s = \"N\"; // N\n", 1 },
        // A namespace only a removed namespace used goes too.
        { "namespace A { reg a = 1; }\nnamespace B { reg b = A.a; }\nvar x;", "var x;", 2 },
        { "namespace A { namespace In { } }\nvar x = A.In;", "namespace A { namespace In { } }\nvar x = A.In;", 0 },
        { "var nothing = 1;", "var nothing = 1;", 0 },
    };

    for (const auto& c : cases)
    {
        // Starts at 1 to show that removals are added to the caller's count and do not replace it.
        int count = 1;
        juce::Result r = juce::Result::ok();
        EXPECT_EQ (OrvaJavascriptEngine::removeUnusedNamespaces (c.code, count, &r), c.expected) << c.code;
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ (count, 1 + c.removed) << c.code;
    }
}

//==============================================================================
/** Everything a compiled script leaves behind that can be compared as text:
    root variables, constants and registers of every namespace. */
juce::String dumpState (OrvaJavascriptEngine& engine)
{
    auto* root = engine.getRootObject();
    juce::String dump;

    // Functions are cut down to one fixed word, so the dump tells that a name holds a function but
    // not what its body is. Other plain values go through describe, which writes the type too, so
    // that the integer 1 and the double 1.0 differ.
    const auto valueText = [] (const juce::var& v)
    {
        if (v.isMethod() || ScriptValues::isFunctionObject (v) || dynamic_cast<Root::InlineFunction::Object*> (v.getObject()) != nullptr)
            return juce::String ("<function>");

        // seeds keep values that contain themselves or share parts: written out where that is bounded
        if (v.isObject() || v.isArray())
        {
            try
            {
                return (v.isArray() ? "array " : "object ") + ScriptJson::toText (v, true, 15);
            }
            catch (const juce::String& message)
            {
                // A value that cannot be written out puts the message in its place, so both
                // scripts must fail on it in the same way.
                return (v.isArray() ? "array: " : "object: ") + message;
            }
        }

        return script_test::describe (v);
    };

    // Entries are written in stored order, so a change of order between the two runs counts as a
    // difference too.
    for (const auto& p : root->getProperties())
        dump << p.name.toString() << "=" << valueText (p.value) << "\n";

    const auto dumpNamespace = [&] (Root::JavascriptNamespace& ns)
    {
        dump << "[" << ns.namespaceId.toString() << "]\n";

        for (const auto& c : ns.constantTable)
            dump << "const " << c.name.toString() << "=" << valueText (c.value) << "\n";

        for (int i = 0; i < ns.registerStorage.getNumUsed(); ++i)
            dump << "reg " << ns.registerStorage.getSlot (i).name.toString() << "=" << valueText (ns.registerStorage.getSlot (i).value) << "\n";

        // Inline functions are compared by name and parameter count. What they do shows only
        // through the values they leave.
        for (auto* f : ns.inlineFunctionObjects)
            dump << "inline " << f->name.toString() << "(" << f->getNumParameters() << ")\n";
    };

    // The root namespace is not taken from namespaceList but dumped ahead of it.
    dumpNamespace (*root->specialData);

    for (auto* ns : root->specialData->namespaceList)
        dumpNamespace (*ns);

    return dump;
}

/** Compiles the script as init code with includes and callbacks, runs the
    callbacks, and gives the compile result and the state afterwards. */
juce::String runScript (const juce::String& code, double timeLimit)
{
    // Includes come from memory, so no run depends on files. lib.js includes another script in
    // turn, and self.js includes itself. The source is declared before the engine that gets a
    // pointer to it, and is therefore destroyed after it.
    script_test::MemoryIncludes source;
    source.scripts.set ("lib.js", "const var LIB = 2;\ninline function libTwice(a) { return a * LIB; }\ninclude(\"inner.js\");\n");
    source.scripts.set ("inner.js", "reg innerCount = 0;\nfunction innerPlain(x) { return x + 1; }\n");
    source.scripts.set ("self.js", "include(\"self.js\");\n");
    source.embedded.set ("Desktop.js", "var device = 1;\n");

    OrvaJavascriptEngine engine;
    engine.executionTimeLimit = timeLimit;
    // the seeds that run until the memory limit end there sooner (both sides alike)
    engine.getRootObject()->memoryLimit = (juce::uint64) 64 << 20;
    engine.setIncludeSource (&source);
    // Registered before the script is compiled. The order gives the indices used further down: 1
    // is onNoteOn with one argument, 2 is onControl with two.
    engine.addCallback ("onInit", 0, 0.0);
    engine.addCallback ("onNoteOn", 1, 0.0);
    engine.addCallback ("onControl", 2, 0.0);
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    engine.setGlobalsObject (globals.get());

    const auto compiled = engine.execute (code, true);
    // Only the kind of outcome is written, not the message. The words "timed out" have to stay in
    // it, because the caller searches for them to decide on another run.
    juce::String out = compiled.wasOk() ? "compiled\n"
                     : compiled.getErrorMessage().contains ("Execution timed out") ? "failed (timed out)\n" : "failed\n";

    if (compiled.wasOk())
    {
        // A callback stopped by the clock leaves its variables where the
        // machine's speed left them: it is said, so that the caller runs again.
        const auto run = [&engine, &out] (int index)
        {
            juce::Result result = juce::Result::ok();
            engine.runCallback (index, &result);

            // Other callback errors are not written here and show only in the state they leave
            // behind.
            if (result.getErrorMessage().contains ("Execution timed out"))
                out << "callback " << index << " timed out\n";
        };

        // Arguments have to be set before the callback runs. For the written script that adds n *
        // 2 and then v to a register, this gives 0 + 5 * 2 = 10 and then 10 + 0.5 = 10.5.
        engine.setCallbackArgument (1, 0, 5);
        run (1);
        engine.setCallbackArgument (2, 0, 1);
        engine.setCallbackArgument (2, 1, 0.5);
        run (2);
    }

    // The outcome has to come first, as the caller checks how the text starts.
    return out + dumpState (engine) + "globals=" + juce::JSON::toString (juce::var (globals.get()), true);
}

TEST (ScriptUglifier, UglifiedScriptsRunToTheSameState)
{
    juce::StringArray scripts {
        "var s = \"quote \\\" and \\\\ back\"; var t = 'single \\' \"double\"'; var u = \"line\\nbreak\\ttab\\u0041\";",
        "var a = 5; var b = 3; var r1 = a - -b; var r3 = a- - -b; var r4 = a / b / 2;",
        "reg count = 0x1F; const var K = 017; var f = 1.5e3; var g = .25; var h = 1.0; var big = 12345678901;",
        "namespace N { const var c = 2; reg r = 3; inline function twice(x) { return x * c; } }\nvar v = N.twice(N.r);",
        "var obj = { \"a\": 1, b: [1, 2, { c: \"x y\" }] }; var keys = []; for (k in obj) { keys.push(k); }",
        "var total = 0; for (i = 0; i < 10; i++) { if (i % 2 == 0) continue; total += i; } do { total--; } while (total > 20)",
        "var x = 0; switch (3) { case 1: x = 1; break; case 3: x = 3; default: x += 10; }",
        "inline function clamp(v, lo, hi) { local r = v < lo ? lo : v; return r > hi ? hi : r; }\nvar c = clamp(12, 0, 10);",
        "function add(a, b) { return a + b; } var fromFn = add(2, 3); var notNum = !(1 == 2) && true || false;",
        "global shared = \"\\u00e9t\\u00e9\"; var cat = \"a\" + 'b' + \"/* c */\" + \"// d\";",
        "var bits = (1 << 4) | (255 >> 2) ^ 3 & 1; var cmp = (1 === 1.0) + (1 !== 2) + (3 >= 2) + (2 <= 1); var u = -1 >>> 28;",
        "var arr = [1, 2, 3]; arr[1] += 5; arr[2]++; ++arr[0]; var o = {}; o.x = arr[1] * 2; o[\"y z\"] = 'q';",
        "reg r = 0; function onNoteOn(n) { r = r + n * 2; }\nfunction onControl(c, v) { r += v; }",
        "namespace Unused { reg q = 1; }\nvar text = \"namespace Unused { }\";",
    };

    // Taken before the corpus is added, so that an index below it means a script from the list
    // above.
    const int numWritten = scripts.size();
    const auto corpus = juce::File (OV_SCRIPT_CORPUS).findChildFiles (juce::File::findFiles, false, "*.js");
    // With a wrong or empty folder the test would otherwise pass on the written scripts alone.
    ASSERT_FALSE (corpus.isEmpty());

    for (const auto& f : corpus)
        scripts.add (f.loadFileAsString());

    for (int i = 0; i < scripts.size(); ++i)
    {
        const auto& code = scripts[i];
        juce::Result r = juce::Result::ok();
        const auto ugly = OrvaJavascriptEngine::uglify (code, &r);

        if (r.failed())
            continue; // a seed that doesn't tokenise has nothing to uglify

        // A run that times out depends on the machine's load: where one side
        // did, both run again with a longer limit, at last one far above the
        // work of any seed that ends by itself (or at the memory limit).
        auto expected = runScript (code, 0.05);
        auto actual = runScript (ugly, 0.05);

        for (const double limit : { 5.0, 60.0 })
        {
            // A difference without any timeout is a real one and is not run again. Equal texts are
            // accepted even if both sides timed out. Otherwise both sides run again under the same
            // limit, since states reached under different limits could not be compared.
            if (actual == expected || ! (actual.contains ("timed out") || expected.contains ("timed out")))
                break;

            expected = runScript (code, limit);
            actual = runScript (ugly, limit);
        }

        EXPECT_EQ (actual, expected) << code << "\n--- uglified:\n" << ugly;

        // Two scripts that both fail to compile could give equal texts and prove nothing, so the
        // written ones must compile. Corpus scripts may fail, as long as both sides do.
        if (i < numWritten)
        {
            EXPECT_TRUE (expected.startsWith ("compiled")) << code << "\n" << expected;
        }
    }
}

} // namespace
} // namespace orva
