// The root's native functions and the Object, Array, String, JSON and Integer classes.

#include "ScriptTestHelpers.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"

namespace orva::script_test
{
namespace
{

using BuiltInsTest = ScriptFixture;
using Root = OrvaJavascriptEngine::RootObject;

/** The value as one-line JSON, so that a table can name arrays and texts alike. */
juce::String asJson (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

struct ExpressionCase
{
    const char* expression;
    const char* expectedJson;
};

TEST_F (BuiltInsTest, RootNativesTypeofAndParseInt)
{
    ASSERT_EQ (run ("inline function g(x) { return x; } var f = function(a) { return a; }; var u = undefined;"), "");

    const ExpressionCase cases[] = {
        { "typeof true", "\"number\"" },
        { "typeof 1.5", "\"number\"" },
        { "typeof \"a\"", "\"string\"" },
        { "typeof []", "\"object\"" },
        { "typeof {}", "\"object\"" },
        { "typeof f", "\"function\"" },
        { "typeof trace", "\"function\"" },
        { "typeof g", "\"object\"" },
        { "typeof u", "\"undefined\"" },
        { "typeof null", "\"void\"" },
        { "parseInt(\"0x1F\")", "31" },
        { "parseInt(\"0X1F\")", "1" },
        { "parseInt(\"0.5\")", "5" },
        { "parseInt(\"017\")", "15" },
        { "parseInt(\"12\")", "12" },
        { "parseInt(\" 12 \")", "12" },
        { "parseInt(\"-5\")", "-5" },
        { "parseInt(\"42abc\")", "42" },
        { "parseInt(\"\")", "0" },
        { "parseInt(\"-0x10\")", "0" },
        { "parseInt(\"99999999999999999999\")", "9223372036854775807" },
        { "parseInt(3.9)", "3" },
        { "parseInt(-3.9)", "-3" },
        { "Integer.parseInt(\"0x10\")", "16" },
        { "charToInt(\"A\")", "65" },
        { "charToInt(\"\")", "0" },
        { "eval(\"1 + 2\")", "3" },
        { "({a: 1}).dump()", "undefined" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (asJson (eval (c.expression)), c.expectedJson) << c.expression;

    // trace and stringify write the framework's multi-line JSON
    EXPECT_EQ (eval ("JSON.stringify([1, \"a\"])").toString(), juce::JSON::toString (juce::JSON::parse ("[1, \"a\"]"), false, 15));
    EXPECT_EQ (eval ("trace({a: 1.5})").toString(), juce::JSON::toString (juce::JSON::parse ("{\"a\": 1.5}"), false, 15));

    // the integer kinds: a double gives an int, a text a 64-bit int
    EXPECT_TRUE (eval ("parseInt(2.9)").isInt());
    EXPECT_TRUE (eval ("parseInt(\"7\")").isInt64());
}

TEST_F (BuiltInsTest, ExecAndEvalRunOnlyWithTheRootAsThis)
{
    ASSERT_EQ (run ("exec(\"var z = 5;\"); var e = eval(\"z * 2\");\n"
                    "function inside() { exec(\"var w = 1;\"); return eval(\"1 + 2\"); }\n"
                    "inline function inl() { return eval(\"z + 1\"); }\n"
                    "var fromFunction = inside(); var fromInline = inl();"), "");

    EXPECT_EQ (asJson (rootProperty ("z")), "5");
    EXPECT_EQ (asJson (rootProperty ("e")), "10");
    EXPECT_EQ (asJson (rootProperty ("fromInline")), "6");
    // inside a script function "this" is the call's own scope object
    EXPECT_TRUE (rootProperty ("fromFunction").isUndefined());
    EXPECT_FALSE (engine.getRootObject()->hasProperty ("w"));

    // errors of the text reach the caller
    EXPECT_TRUE (run ("exec(\"var = ;\");").isNotEmpty());

    // a text that evaluates itself ends in an error instead of overflowing the stack
    EXPECT_EQ (run ("var s = \"eval(s)\"; eval(s);"), "Too many nested function calls");
    EXPECT_EQ (run ("var t = \"exec(t);\"; exec(t);"), "Too many nested function calls");
}

TEST_F (BuiltInsTest, CloneCopiesDeeplyAndRefusesCycles)
{
    ASSERT_EQ (run ("var o = { a: [1] }; var c = o.clone(); c.a.push(2);\n"
                    "var fn = function(x) { return x + 1; }; var fc = fn.clone(); var r = fc(1);"), "");

    EXPECT_EQ (asJson (eval ("o.a")), "[1]");
    EXPECT_EQ (asJson (eval ("c.a")), "[1, 2]");
    EXPECT_EQ (asJson (rootProperty ("r")), "2");

    // converting or cloning a value that contains itself ends with an error
    const std::pair<const char*, const char*> cycles[] = {
        { "var x = {}; x.self = x; var t = trace(x);", "x.self = 0;" },
        { "var y = [1]; y[1] = y; var t = JSON.stringify(y);", "y[1] = 0;" },
        { "var z = { inner: {} }; z.inner.back = z; var t = z.clone();", "z.inner.back = 0;" },
    };

    for (const auto& [text, breakCycle] : cycles)
    {
        const auto error = run (text);
        EXPECT_TRUE (error.contains ("an object that contains itself")) << text << ": " << error;
        ASSERT_EQ (run (breakCycle), "");
    }
}

//==============================================================================
struct ArrayCase
{
    const char* array;
    const char* call;
    const char* expectedResult;
    const char* expectedArray;
};

TEST_F (BuiltInsTest, ArrayMethods)
{
    const ArrayCase cases[] = {
        { "[1, 2, 2, 3]", "remove(2)", "null", "[1, 3]" },
        { "[\"1\", 1]", "indexOf(1)", "0", "[\"1\", 1]" },
        { "[\"1\", 1]", "indexOf(1, 0, 1)", "1", "[\"1\", 1]" },
        { "[1.0]", "indexOf(1, 0, 1)", "-1", "[1.0]" },
        { "[1, 2, 3]", "indexOf(1, 1)", "-1", "[1, 2, 3]" },
        { "[1, 2, 3]", "indexOf(3, -4)", "2", "[1, 2, 3]" },
        // an integer found loosely among other kinds, and among integers beyond a double's precision
        { "[7.5, 6.9, 7]", "indexOf(7)", "2", "[7.5, 6.9, 7]" },
        { "[100, \"7\", 7]", "indexOf(7)", "1", "[100, \"7\", 7]" },
        { "[8, 7.0, 7]", "indexOf(7)", "1", "[8, 7.0, 7]" },
        { "[9007199254740993, 9007199254740992]", "indexOf(9007199254740992)", "1", "[9007199254740993, 9007199254740992]" },
        { "[0, 1, 2]", "insert(1, 7, 8)", "null", "[0, 7, 8, 1, 2]" },
        { "[0]", "insert(10, 7, 8)", "null", "[0, 7, 8]" },
        { "[0]", "insert(-1, 7)", "null", "[0, 7]" },
        { "[0]", "insert(0)", "null", "[0]" },
        { "[3, 1.5, 2]", "sort()", "null", "[1.5, 2, 3]" },
        { "[\"b10\", \"b9\", \"A1\"]", "sortNatural()", "null", "[\"A1\", \"b9\", \"b10\"]" },
        { "[5]", "sort()", "null", "[5]" },
        { "[]", "sortNatural()", "null", "[]" },
        { "[1, 2]", "push(3, 4)", "4", "[1, 2, 3, 4]" },
        { "[]", "join(\",\")", "\"\"", "[]" },
        { "[1, 2]", "join()", "\"12\"", "[1, 2]" },
        { "[1, \"a\", 2.5]", "join(\"-\")", "\"1-a-2.5\"", "[1, \"a\", 2.5]" },
        { "[-7, 0, 9007199254740993, -9223372036854775807]", "join(\"; \")",
          "\"-7; 0; 9007199254740993; -9223372036854775807\"", "[-7, 0, 9007199254740993, -9223372036854775807]" },
        { "[\"ab\", \"\", \"x\"]", "join(1)", "\"ab11x\"", "[\"ab\", \"\", \"x\"]" },
        { "[1, 2]", "contains(\"2\")", "true", "[1, 2]" },
        { "[1, 2]", "contains(3)", "false", "[1, 2]" },
        { "[1, 2, 3]", "reverse()", "null", "[3, 2, 1]" },
        { "[1, 2]", "clear()", "null", "[]" },
        { "[1]", "reserve(100)", "null", "[1]" },
    };

    for (const auto& c : cases)
    {
        const auto code = juce::String ("var a = ") + c.array + "; var r = a." + c.call + ";";
        ASSERT_EQ (run (code), "") << code;
        EXPECT_EQ (asJson (rootProperty ("r")), c.expectedResult) << code;
        EXPECT_EQ (asJson (rootProperty ("a")), c.expectedArray) << code;
    }

    // multi-byte texts and separators are joined byte for byte
    EXPECT_EQ (eval ("[\"\\u00fc\", 5, \"a\"].join(\"\\u00e9\")").toString(), juce::String::fromUTF8 ("\xc3\xbc\xc3\xa9" "5\xc3\xa9" "a"));

    EXPECT_EQ (asJson (eval ("Array.isArray([])")), "true");
    EXPECT_EQ (asJson (eval ("Array.isArray(\"a\")")), "false");

    // on something that is not an array the methods do nothing
    EXPECT_EQ (asJson (eval ("({}).indexOf(1)")), "null");
    ASSERT_EQ (run ("var o = { x: 1 }; var p = Array.push; var q = Array.indexOf(1); var j = Array.join(\",\");"), "");
    EXPECT_EQ (asJson (rootProperty ("q")), "-1");
    EXPECT_EQ (asJson (rootProperty ("j")), "\"\"");
}

TEST_F (BuiltInsTest, ArrayFailures)
{
    // the thrown text becomes an error at the call
    const auto errorOf = [this] (const juce::String& code)
    {
        try
        {
            engine.getRootObject()->execute (code, true);
        }
        catch (const Root::Error& e)
        {
            return e.getLocationString() + ": " + e.errorMessage;
        }

        return juce::String();
    };

    EXPECT_EQ (errorOf ("var a = [[1], 2];\na.sort();"), "Line 2, column 7: Can't compare arrays or objects");
    EXPECT_EQ (errorOf ("var b = [];\nb.reserve(1000000000);"),
               "Line 2, column 10: Can't reserve 1000000000 elements: the maximum array size is 1048576");
}

// Arrays compare element by element (the framework's rule, as "==" does), so
// two arrays that contain themselves would compare without end.
TEST_F (BuiltInsTest, ArraysCompareByElementsAndCyclesEndInAnError)
{
    ASSERT_EQ (run ("var a = [1]; a[1] = a; var b = [1]; b[1] = b; var x = 0;"), "");

    const ExpressionCase equal[] = {
        { "[1, [2]] == [1, [2]]", "true" },
        { "[1, [2]] != [1, [3]]", "true" },
        { "[[2]].indexOf([2])", "0" },
        { "[[2]].contains([2])", "true" },
        { "a == a", "true" },
        { "a === a", "true" },
        { "a.contains(a)", "true" },
        { "a.indexOf(a)", "1" },
    };

    for (const auto& c : equal)
        EXPECT_EQ (asJson (eval (c.expression)), c.expectedJson) << c.expression;

    const char* const cyclic[] = {
        "x = a == b;", "x = a != b;", "x = a === b;", "x = a.contains(b);", "x = a.indexOf(b);",
        "a.remove(b);", "switch (a) { case b: x = 1; }",
    };

    for (auto code : cyclic)
        EXPECT_EQ (run (code), "Can't compare arrays that contain themselves or nest deeper than 256 levels") << code;

    EXPECT_EQ (asJson (rootProperty ("x")), "0");
    EXPECT_EQ (eval ("a.length"), juce::var (2));

    // the cycles would outlive the test
    ASSERT_EQ (run ("a[1] = 0; b[1] = 0;"), "");
}

TEST_F (BuiltInsTest, SortingLargeAndInconsistentArraysStaysInside)
{
    ASSERT_EQ (run ("var a = []; var seed = 7;\n"
                    "for (i = 0; i < 10000; i++) { seed = (seed * 1103515245 + 12345) % 2147483648; a.push(seed % 1000 - 500); }\n"
                    "a.sort();\n"
                    "var sorted = 1; for (i = 1; i < a.length; i++) { if (a[i - 1] > a[i]) sorted = 0; }\n"
                    // texts compare equal to every number, so this order is not consistent
                    "var m = []; for (i = 0; i < 5000; i++) { m.push(i % 3 == 0 ? \"t\" + i : 5000 - i); }\n"
                    "m.sort(); m.sortNatural(); var n = m.length;"), "");

    EXPECT_EQ (asJson (rootProperty ("sorted")), "1");
    EXPECT_EQ (asJson (rootProperty ("n")), "5000");
}

//==============================================================================
TEST_F (BuiltInsTest, StringMethods)
{
    const ExpressionCase cases[] = {
        { "\"abc\".substring(1)", "\"\"" },
        { "\"abc\".substring(1, 2)", "\"b\"" },
        { "\"abc\".substring(-2, 2)", "\"ab\"" },
        { "\"abc\".substring(1, 100)", "\"bc\"" },
        { "\"abc\".charAt(5)", "\"\"" },
        { "\"abc\".charAt(1)", "\"b\"" },
        { "\"abc\".charCodeAt(0)", "97" },
        { "\"abc\".charCodeAt(3)", "0" },
        { "\"abc\".charCodeAt(-1)", "0" },
        { "\"abcabc\".indexOf(\"c\")", "2" },
        { "\"abc\".indexOf(\"\")", "0" },
        { "\"abc\".indexOf(\"x\")", "-1" },
        { "\"abcabc\".lastIndexOf(\"b\")", "4" },
        { "\"abc\".lastIndexOf(\"\")", "-1" },
        { "\"banana\".replace(\"a\", \"b\")", "\"bbnbnb\"" },
        { "\"aaa\".replace(\"a\", \"aa\")", "\"aaaaaa\"" },
        { "\"banana\".replace(\"\", \"x\")", "\"banana\"" },
        { "\"a,b,,c\".split(\",\")", "[\"a\", \"b\", \"\", \"c\"]" },
        { "\"a,\".split(\",\")", "[\"a\", \"\"]" },
        { "\"x-y\".split(\"--\")", "[\"x\", \"y\"]" },
        { "\"abc\".split(\"\")", "[\"a\", \"b\", \"c\"]" },
        { "\"\".split(\",\")", "[]" },
        { "\"a1b1\".split(1)", "[\"a\", \"b\", \"\"]" },
        { "\"x\\u00e4y\\u00e4\".split(\"\\u00e4\")", "[\"x\", \"y\", \"\"]" },
        { "String.fromCharCode(65)", "\"A\"" },
        { "String.fromCharCode(0)", "\"\"" },
        { "String.fromCharCode(-5)", "\"\"" },
        { "\"x\".concat(1, 2)", "\"x12\"" },
        { "\" \\t ab c\\n\\r\".trim()", "\"ab c\"" },
        { "\"aB\".toUpperCase()", "\"AB\"" },
        { "\"aB\".toLowerCase()", "\"ab\"" },
        // a name the String class lacks is still looked up in the Object class
        { "\"abc\".dump()", "undefined" },
        // indexes count characters, also where the text holds multi-byte ones
        { "\"x\\u00e4y\".indexOf(\"y\")", "2" },
        { "\"x\\u00e4y\".indexOf(\"\\u00e4\")", "1" },
        { "\"xy\".indexOf(\"\\u00e4\")", "-1" },
        { "\"\\u00e4b\".indexOf(\"z\")", "-1" },
        { "\"\\u00e4b\".charCodeAt(1)", "98" },
        { "\"\\u00e4b\".charCodeAt(0)", "228" },
        { "\"a1b\".indexOf(1)", "1" },
        { "\"abc\".indexOf(\"abcd\")", "-1" },
        // past eight plain bytes, and a multi-byte character after them
        { "\"abcdefghijklmnop\".indexOf(\"p\")", "15" },
        { "\"abcdefghij\\u00e4k\".indexOf(\"k\")", "11" },
        { "\"x\\u00e4yz\".substring(1, 3)", "\"\\u00e4y\"" },
        { "\"x\\u00e4yz\".substring(0, 100)", "\"x\\u00e4yz\"" },
        { "\"abc\".substring(0, 3)", "\"abc\"" },
        { "\"abc\".substring(2, 1)", "\"\"" },
        { "\"abc\".substring(5, 7)", "\"\"" },
        { "\"abc\".substring(1.9, 3)", "\"bc\"" },
        { "\"\\u00e4bc\".charCodeAt(2)", "99" },
        { "\"ab\\u00e4\".charCodeAt(2)", "228" },
        { "\"ab\\u00e4\".charCodeAt(3)", "0" },
        { "\"ab\\u00e4\".charCodeAt(9)", "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (asJson (eval (c.expression)), c.expectedJson) << c.expression;

    EXPECT_EQ (eval ("\"a,b,,c\".split(\",\")").size(), 4);
}

// A method call reads its receiver before its arguments run: an argument that
// replaces the receiver doesn't change which value the method is called on,
// and a method that grows the array holding its receiver reads it first.
TEST_F (BuiltInsTest, MethodCallsReadTheirReceiverBeforeTheirArguments)
{
    ASSERT_EQ (run ("var s = \"abc\"; var a = [1];\n"
                    "function replaceText() { s = \"zzzzzc\"; return \"c\"; }\n"
                    "function replaceArray() { a = 5; return 2; }\n"
                    "var r = [s.indexOf(replaceText()), s];\n"
                    "s = \"abc\"; r.push(s.indexOf(s = \"c\"), s);\n"
                    "s = \"abc\"; r.push(s.substring(1, (s = \"xy\").length + 1), s);\n"
                    "var n = a.push(replaceArray()); r.push(n, a);\n"
                    "a = [1]; n = a.push(a = [7, 8, 9]); r.push(n, a.length);\n"
                    // the receiver is an element of the array it grows
                    "var b = [0]; b[0] = b; for (i = 0; i < 40; i++) b[0].push(i, i * 2 % 7);\n"
                    "r.push(b.length, b[0][80], b[0].indexOf(39, 1), b[0].join(\"\").length);\n"
                    "b[0] = 0;"),
               "");

    EXPECT_EQ (asJson (rootProperty ("r")), "[2, \"zzzzzc\", 2, \"c\", \"bc\", \"xy\", 2, 5, 2, 3, 81, 1, 79, 117]");

    // a lone argument that is only read: a name, the receiver itself, an
    // element, an element past the end, a name that holds nothing
    ASSERT_EQ (run ("s = \"abc\"; var t = \"c\"; var u = \"abcundefined\"; var e = [\"b\", 2];\n"
                    "var q = [s.indexOf(t), s.indexOf(s), s.indexOf(e[0]), s.charAt(e[1]), s.indexOf(e[5]), u.indexOf(nothing), u.split(e[0]).length];\n"
                    // an Array method set on the String class changes no text
                    "String.p = Array.push; q.push(s.p(t), s);"),
               "");

    EXPECT_EQ (asJson (rootProperty ("q")), "[2, 0, 1, \"c\", 0, 3, 2, null, \"abc\"]");
}

TEST_F (BuiltInsTest, MethodCallsFollowChangesOfTheClassObjects)
{
    // one call node sees texts and arrays, a replaced method, a class object
    // that grew, and a replaced class object
    ASSERT_EQ (run ("function find(t) { return t.indexOf(\"b\"); }\n"
                    "var r = [find(\"abc\"), find([3, \"b\"]), find(\"bc\")];\n"
                    "String.indexOf = function(x) { return 42; };\n"
                    "r.push(find(\"abc\"));\n"
                    "r.push(find([\"b\"]));\n"
                    "String.m1 = 1; String.m2 = 2; String.m3 = 3; String.m4 = 4; String.m5 = 5;\n"
                    "Array.indexOf = function(x) { return -7; };\n"
                    "r.push(find(\"abc\"));\n"
                    "r.push(find([\"b\"]));\n"
                    "String = { indexOf: function(x) { return 9; } };\n"
                    "r.push(find(\"abc\"));"),
               "");

    EXPECT_EQ (asJson (rootProperty ("r")), "[1, 1, 0, 42, 0, 42, -7, 9]");

    // a class object without the method: the general lookup finds none
    ASSERT_EQ (run ("String = {}; var q = find(\"abc\");"), "");
    EXPECT_TRUE (rootProperty ("q").isVoid());
}

// A name that the String or Array class lacks comes from the Object class,
// for a stored receiver (used in place) as for any other.
TEST_F (BuiltInsTest, MethodsTheClassLacksComeFromTheObjectClass)
{
    ASSERT_EQ (run ("Object.add = Array.push; Object.low = String.toLowerCase;\n"
                    "Object.count = function() { return this.length; };\n"
                    "var a = [1]; var s = \"AB\"; var o = { add: 5 };\n"
                    "var r = [a.add(2), a.length, s.low(), \"CD\".low(), a.count(), s.count(), [7].add(8), o.add];\n"
                    "Array.add = function(x) { return -x; };\n"
                    "r.push(a.add(3), a.length, s.add(1));"),
               "");

    EXPECT_EQ (asJson (rootProperty ("r")), "[2, 2, \"ab\", \"cd\", 2, 2, 2, 5, -3, 2, null]");
}

} // namespace
} // namespace orva::script_test
