/*
 * Runs script snippets through the engine and checks what operators yield against tables of
 * expected values, from plain arithmetic to operators on sample buffers. The table tests evaluate
 * a snippet, compare with sameValue and print the snippet on a mismatch, so one bad row does not
 * stop the rest. The conversion and comparison tests call ScriptValues directly, the former with
 * juce::var as the reference. The buffer tests share two native buffers with the script and read
 * its writes back from C++; their statements build on earlier results, so the order matters.
 */
#include "ScriptTestHelpers.h"

#include <limits>

namespace orva::script_test
{
namespace
{

const auto inf = std::numeric_limits<double>::infinity();

using OperatorTest = ScriptFixture;

// The language differs from standard JavaScript, and the table pins that down. Division or
// remainder by zero gives positive infinity, even for -1 / 0 and 0 / 0. Remainder rounds its
// operands to integers first, ties to even: 7.6 % 3 is 8 % 3 = 2, and 2.5 % 2 is 2 % 2 = 0. || and
// && yield a truth value rather than an operand, so 0 || 5 is true.
TEST_F (OperatorTest, ValuesAndKinds)
{
    // The casts spell out the expected kind: int64 for 1 + 2, plain int for shifts, which work on
    // 32 bits, so -1 >>> 28 leaves the top four bits, 15. Two rows fix the grouping: 1 || 0 && 0
    // reads as (1 || 0) && 0, hence false, and 4 << 2 == 8 as 4 << (2 == 8), a shift by 0 that
    // leaves 4.
    const std::pair<const char*, juce::var> cases[] = {
        { "1 + 2", (juce::int64) 3 },
        { "1 + 2.5", 3.5 },
        { "true + 1", (juce::int64) 2 },
        { "\"a\" + 1", "a1" },
        { "1 + \"a\"", "1a" },
        { "7 / 2", 3.5 },
        { "1 / 0", inf },
        { "-1 / 0", inf },
        { "0 / 0", inf },
        { "7 % 0", inf },
        { "7.6 % 3", 2 },
        { "-7 % 3", (juce::int64) -1 },
        { "2.5 % 2", 0 },
        { "5 | 2", (juce::int64) 7 },
        { "-1 >>> 28", 15 },
        { "1 << 33", 2 },
        { "-8 >> 1", -4 },
        { "3.5 | 1", juce::var() },
        { "\"a\" - 1", juce::var() },
        { "0 || 5", true },
        { "0 || \"x\"", false },
        { "2 && 3", true },
        { "1 === 1.0", false },
        { "1 === 1", true },
        { "1 == 1.0", true },
        { "undefined + undefined", (juce::int64) 0 },
        { "null + null", juce::var::undefined() },
        { "null == undefined", true },
        { "null != undefined", false },
        { "\"a\" < \"b\"", true },
        { "\"B\" < \"a\"", true },
        { "[1, 2] == [1, 2]", true },
        { "{} == {}", false },
        { "!5", false },
        { "!0", true },
        { "1 ? 2 : 3", (juce::int64) 2 },
        { "isDefined(undefined)", false },
        { "isDefined(0)", true },
        { "[1, 2, 3].length", 3 },
        { "\"h\\u00e9!\".length", 3 },
        { "({a: 5}).a", (juce::int64) 5 },
        { "({a: 5}).b", juce::var::undefined() },
        { "[1][5]", juce::var() },
        { "\"abc\"[1]", juce::var::undefined() },
        { "1 || 0 && 0", false },
        { "4 << 2 == 8", 4 },
        { "0x7FFFFFFFFFFFFFFF + 1", std::numeric_limits<juce::int64>::min() },
    };

    for (auto& [text, expected] : cases)
    {
        const auto v = eval (text);
        EXPECT_TRUE (sameValue (v, expected)) << text << " gave " << describe (v) << ", expected " << describe (expected);
    }
}

// Lengths and indexes of texts are 32-bit integers, literals 64-bit ones:
// each operator gives the same for both, alone and mixed.
TEST_F (OperatorTest, ThirtyTwoBitIntegersCombineLikeLiterals)
{
    // Each pair holds an expression with a 32-bit result and the literal of equal value. 36
    // exceeds the widest 32-bit shift, 0 brings in division by zero, and 0x100000000 is 2^32,
    // which does not fit 32 bits and so stands as itself on both sides.
    const std::pair<const char*, const char*> operands[] = {
        { "\"abc\".indexOf(\"z\")", "-1" },
        { "\"abc\".length", "3" },
        { "\"\".length", "0" },
        { "\"abcdefghijklmnopqrstuvwxyz0123456789\".length", "36" },
        { "0x100000000", "0x100000000" },
    };

    const char* operators[] = { "+", "-", "*", "/", "%", "<<", ">>", ">>>", "&", "|", "^", "<", ">=", "==" };

    for (auto& [a, aLiteral] : operands)
        for (auto& [b, bLiteral] : operands)
            for (auto* op : operators)
            {
                // The spaces matter: with a right operand of -1, "3 - -1" must not run together
                // into a "--" token.
                const auto text = juce::String (a) + " " + op + " " + b;
                const auto literalText = juce::String (aLiteral) + " " + op + " " + bLiteral;
                const auto v = eval (text);
                const auto expected = eval (literalText);
                EXPECT_TRUE (sameValue (v, expected)) << text << " gave " << describe (v) << ", " << literalText << " gives " << describe (expected);
            }

    // The loop shows agreement between two evaluations; this row ties one of them to a fixed
    // value, -1 - 3 = -4, as a 64-bit integer.
    EXPECT_TRUE (sameValue (eval ("\"abc\".indexOf(\"z\") - \"abc\".length"), (juce::int64) -4));
}

// Arithmetic whose plain C++ form would be undefined gives defined values.
TEST_F (OperatorTest, NoUndefinedArithmetic)
{
    // Shift counts are taken modulo 32: 64 becomes 0, 100 becomes 4 (1 << 4 = 16) and -1 becomes
    // 31, which sets the sign bit. 64-bit sums and products wrap around. 0.3 rounds to a zero
    // divisor, hence infinity. 1e20 % 7 gives 5, the remainder of 1661992960, the low 32 bits of
    // 1e20.
    const std::pair<const char*, juce::var> cases[] = {
        { "5 % 0.3", inf },
        { "0x8000000000000000 % -1", (juce::int64) 0 },
        { "5.0 % -1", 0 },
        { "1e20 % 7", 5 },
        { "1 << 64", 1 },
        { "1 << 100", 16 },
        { "1 << -1", std::numeric_limits<int>::min() },
        { "-1 >> 200", -1 },
        { "0x8000000000000000 - 1", std::numeric_limits<juce::int64>::max() },
        { "0x7FFFFFFFFFFFFFFF * 2", (juce::int64) -2 },
    };

    for (auto& [text, expected] : cases)
    {
        const auto v = eval (text);
        EXPECT_TRUE (sameValue (v, expected)) << text << " gave " << describe (v) << ", expected " << describe (expected);
    }
}

TEST_F (OperatorTest, StrictEqualityEvaluatesRightFirst)
{
    eval ("a() === b()");
    eval ("a() == b()");
    // The first two entries come from ===, the last two from ==, which evaluates left to right.
    EXPECT_EQ (calls.joinIntoString (","), "b,a,a,b");

    // Emptied so that the check below sees just the short-circuited operands, which must not run.
    calls.clear();
    eval ("0 && a()");
    eval ("1 || a()");
    EXPECT_TRUE (calls.isEmpty());
}

// The engine reads a text as a number and a truth value as the framework
// does, and so compares texts with numbers, whatever the text.
TEST (TextConversions, ReadTextsAsTheFrameworkDoes)
{
    const juce::String texts[] = {
        "", " ", "0", "12", "-12", "+12", "  42  ", "\t\n 7x", "x7", "-", "--1", "4294967296", "4294967297",
        "-2147483647", "99999999999999999999", "9223372036854775808", "1.5", "-0.25e2", ".5", "5.", "1e3", "1e",
        "1e+2", "1e-2", "0x1F", "017", "true", " TRUE ", "yes", "Yes ", "yes x", "tru", "no", "inf", "-inf",
        "nan", "NaN", "1e400", "-1e400", "1e-400", "0e999",
        juce::String::fromUTF8 ("\xe3\x80\x80" "5"), juce::String::fromUTF8 ("\xc2\xa0" "5"), juce::String::fromUTF8 ("5\xc3\xa9"),
        juce::String::repeatedString (" ", 100000) + "3", juce::String::repeatedString ("9", 5000),
    };

    for (const auto& t : texts)
    {
        // Cut to 40 characters because two of the texts are thousands of characters long.
        SCOPED_TRACE (t.substring (0, 40).toStdString());
        const juce::var v (t);
        EXPECT_EQ (ScriptValues::textToInt32 (t), (int) v);
        EXPECT_EQ (ScriptValues::textToInt64 (t), (juce::int64) v);
        EXPECT_EQ (ScriptValues::textToBool (t), (bool) v);

        // NaN never equals itself, so it needs a check of its own rather than EXPECT_EQ.
        const auto expected = (double) v, actual = ScriptValues::textToDouble (t);

        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual));
        else
            EXPECT_EQ (actual, expected);

        // loose equality with numbers, in both orders
        for (const juce::var& number : { juce::var (12), juce::var ((juce::int64) -12), juce::var (1.5), juce::var (true), juce::var (false) })
        {
            EXPECT_EQ (ScriptValues::looselyEqual (v, number), v.equals (number)) << number.toString();
            EXPECT_EQ (ScriptValues::looselyEqual (number, v), number.equals (v)) << number.toString();
        }
    }

    // exponents the framework's reading would overflow (its result is undefined)
    EXPECT_EQ (ScriptValues::textToDouble ("1e99999999999"), inf);
    EXPECT_EQ (ScriptValues::textToDouble ("-1e99999999999"), -inf);
    EXPECT_EQ (ScriptValues::textToDouble ("1e-99999999999"), 0.0);
    // A zero mantissa stays zero whatever the exponent, instead of becoming infinity or NaN.
    EXPECT_EQ (ScriptValues::textToDouble ("0e99999999999"), 0.0);
}

// A number against non-numeric text, and void against undefined, compare as 0, while 2.0 against
// NaN gives -1. An array is not unwrapped, even with a single element: it throws a juce::String.
TEST_F (OperatorTest, CompareValues)
{
    EXPECT_EQ (ScriptValues::compareValues (1, "a"), 0);
    EXPECT_EQ (ScriptValues::compareValues (2.0, std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ (ScriptValues::compareValues (2, 1), 1);
    EXPECT_EQ (ScriptValues::compareValues (juce::var(), juce::var::undefined()), 0);

    juce::Array<juce::var> array { 1 };
    EXPECT_THROW (ScriptValues::compareValues (array, 1), juce::String);
}

//==============================================================================
struct BufferOperatorTest : public ScriptFixture
{
    // The members a and b are initialised before this body runs. Each test gets a new fixture, so
    // it starts with a at 1 and b at 2.
    BufferOperatorTest()
    {
        engine.addNativeObject ("a", juce::var (a.get()));
        engine.addNativeObject ("b", juce::var (b.get()));
        fill (*a, 1.0f);
        fill (*b, 2.0f);
    }

    static void fill (juce::VariantBuffer& buffer, float value)
    {
        for (int i = 0; i < buffer.getSize(); ++i)
            buffer[i] = value;
    }

    juce::String failureOf (const juce::String& text)
    {
        juce::Result r = juce::Result::ok();
        engine.evaluate (text, &r);
        return r.getErrorMessage();
    }

    // The sizes differ on purpose: b can serve as second operand for a, but a is too short for b.
    juce::VariantBuffer::Ptr a { new juce::VariantBuffer (4) };
    juce::VariantBuffer::Ptr b { new juce::VariantBuffer (8) };
};

// The left buffer is both target and result: a goes from 1 to 3, 6 and then 5. A number on the
// left of + yields void and leaves a alone.
TEST_F (BufferOperatorTest, ArithmeticWorksInPlace)
{
    EXPECT_EQ (eval ("a + b").getObject(), a.get());
    EXPECT_EQ ((*a)[3], 3.0f);

    eval ("a * 2");
    EXPECT_EQ ((*a)[0], 6.0f);

    eval ("a - 1");
    EXPECT_EQ ((*a)[0], 5.0f);

    EXPECT_TRUE (eval ("2 + a").isVoid());
    EXPECT_EQ ((*a)[0], 5.0f);
}

// "x[i] op= y" on an element holding a buffer changes the buffer and leaves it
// in the element, also when the operand runs code that replaces the element;
// an operator not defined on buffers leaves void there and the buffer as it was.
TEST_F (BufferOperatorTest, OperatorsOnElementsHoldingBuffers)
{
    struct Case
    {
        const char* code;
        float expectedSample;
        const char* expectedElement; ///< "buffer" or the element's text
    };

    const Case cases[] = {
        { "var x = [a]; x[0] *= 2;", 2.0f, "buffer" },
        { "var x = [a]; x[0] -= 0.5 * 3;", -0.5f, "buffer" },
        { "var x = [a]; var k = 0; x[k] += 1;", 2.0f, "buffer" },
        { "var x = [a]; function g() { x[0] = 5; return 3; } x[0] *= g();", 3.0f, "buffer" },
        { "var x = [a]; ++x[0];", 2.0f, "buffer" },
        { "var x = [a]; x[0] <<= 4;", 4.0f, "buffer" },
        { "var x = [a]; x[0] %= 2;", 1.0f, "" },
        { "var x = [3, a]; x[0] *= 2;", 1.0f, "6" },
    };

    for (const auto& c : cases)
    {
        // Restores the samples the previous case changed, since the cases share one buffer.
        fill (*a, 1.0f);
        // A script that fails to run would make the checks below meaningless, so this ends the
        // test.
        ASSERT_EQ (run (c.code), "") << c.code;
        const auto element = eval ("x[0]");
        EXPECT_EQ ((*a)[0], c.expectedSample) << c.code;

        if (juce::String (c.expectedElement) == "buffer")
            EXPECT_EQ (element.getObject(), a.get()) << c.code;
        else
            EXPECT_EQ (element.toString(), c.expectedElement) << c.code;
    }
}

// The messages are matched word for word, including the size, which is 8 in all but the * case,
// where it is 4. For >> the right operand is the destination.
TEST_F (BufferOperatorTest, SmallerSecondBufferThrows)
{
    EXPECT_EQ (failureOf ("b + a"), "second buffer too small: 8");
    EXPECT_EQ (failureOf ("b - a"), "second buffer too small: 8");
    EXPECT_EQ (failureOf ("b * a"), "second buffer too small: 4");
    EXPECT_EQ (failureOf ("b << a"), "second buffer too small: 8");
    EXPECT_EQ (failureOf ("b >> a"), "destination buffer too small: 8");
    // The sizes are checked before any sample is written, so b keeps its values after five
    // failures.
    EXPECT_EQ ((*b)[0], 2.0f);
}

TEST_F (BufferOperatorTest, FillAndCopy)
{
    eval ("a << b");
    EXPECT_EQ ((*a)[3], 2.0f);

    eval ("b << 1");
    // 1e-40 is below the smallest normal float, about 1.2e-38, and this fill stores it as 0.
    eval ("b << 1e-40");

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((*b)[i], 0.0f);

    // With the number on the left, the fill keeps the tiny value instead of turning it into 0.
    eval ("1e-40 >> a");
    EXPECT_NE ((*a)[0], 0.0f);

    eval ("a << 3");
    eval ("a >> b");
    EXPECT_EQ ((*b)[3], 3.0f);
    // a covers just the first four samples of b; the fifth is still 0 from the fill above.
    EXPECT_EQ ((*b)[4], 0.0f);

    EXPECT_EQ (eval ("a[2]"), juce::var (3.0));
    EXPECT_EQ (eval ("a.length"), juce::var (4));
}

} // namespace
} // namespace orva::script_test
