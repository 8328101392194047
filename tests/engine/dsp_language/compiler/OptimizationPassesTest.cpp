/*
 * Compiles short source snippets with chosen optimisation passes switched on and checks what the
 * passes leave behind: the value each function returns, the lines logged, the instructions listed
 * and the errors reported. Most tests go through one fixture that takes a source and a list of
 * pass names, compiles at once and then answers questions about the result. Correctness is judged
 * by comparison, since a pass may change the code but not what it computes, so the same source
 * runs under several pass sets. The last test applies that idea to a whole folder of test files,
 * with a small tolerance for floating-point values.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/api/TestCase.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tamo_test
{
namespace
{
// Used both as the full set and one name at a time, so a name added here also gets a run of its
// own in expectOneResult.
const juce::StringArray allPasses { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" };

/** A class compiled with the given passes enabled and its log collected. */
struct Optimised
{
    // Compiles on construction. The passes are put in the scope before the compiler is built on
    // it, and the log is attached before the compile so that its messages are caught. A failed
    // compile is only visible through error(), which the tests check before they call a function.
    Optimised (const juce::String& source, const juce::StringArray& passes)
    {
        for (const auto& p : passes)
            memory.addOptimization (juce::Identifier (p));

        compiler = std::make_unique<Compiler> (memory);
        compiler->registerBuiltinTypes();
        compiler->setDebugHandler (&log);
        obj = compiler->compileJitObject (source);
    }

    juce::String error() const { return compiler->getErrorMessage(); }
    // Looks the function up by name in the compiled object. The default is why nearly every
    // snippet calls its function f.
    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }
    juce::String logText() const { return log.lines.joinIntoString (""); }
    juce::String listing() const { return compiler->getAssemblyCode(); }

    // Members are destroyed in reverse order, so the object and the compiler go before the log and
    // the scope they were given. Keep memory and log declared ahead of compiler.
    GlobalScope memory;
    LogCollector log;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

/** The instructions of the listing, without its comments. */
juce::StringArray instructions (const juce::String& listing)
{
    // Works line by line: the comment is cut off first, then blank lines and labels are dropped.
    // Cutting first matters, because a label followed by a comment ends in a colon only after the
    // cut.
    juce::StringArray lines, result;
    lines.addLines (listing);

    for (auto l : lines)
    {
        // For example "add eax, 3 ; sum" becomes "add eax, 3", and a line that is all comment
        // becomes empty and is skipped below.
        l = l.upToFirstOccurrenceOf (";", false, false).trim();

        if (l.isNotEmpty() && ! l.endsWithChar (':'))
            result.add (l);
    }

    return result;
}

// Compares the whole first word, so "add" does not match "addsd". An instruction without operands
// has no space and is compared as it stands.
bool listsInstruction (const juce::String& listing, const juce::String& mnemonic)
{
    for (const auto& l : instructions (listing))
        if (l.upToFirstOccurrenceOf (" ", false, false) == mnemonic)
            return true;

    return false;
}

template <typename T>
uint64_t bitsOf (T v)
{
    // Starts at zero so that a 4-byte value leaves the remaining bytes defined. T may be at most 8
    // bytes wide. Comparing bits is stricter than ==: 0.0 and -0.0 differ, and both sides must
    // have the same type, as 2.5f and 2.5 have different patterns.
    uint64_t bits = 0;
    std::memcpy (&bits, &v, sizeof (T));
    return bits;
}

/** The result of each call, with the passes off, each one alone, and all four. */
template <typename Call>
void expectOneResult (const juce::String& source, Call&& call, uint64_t expectedBits)
{
    // The inner braces make one empty list, the run with no pass. With the four single passes and
    // the full set, each source is compiled six times.
    std::vector<juce::StringArray> runs { {} };

    for (const auto& p : allPasses)
        runs.push_back (juce::StringArray (p));

    runs.push_back (allPasses);

    for (const auto& passes : runs)
    {
        // A fresh scope, compiler and object for each run, so no state or pass setting carries
        // over from the run before.
        Optimised p (source, passes);
        SCOPED_TRACE ((source + " with " + (passes.isEmpty() ? juce::String ("no pass") : passes.joinIntoString (","))).toStdString());
        // Stops before a function of a failed compile is called. An ASSERT returns only from this
        // helper, so the caller goes on with its next row.
        ASSERT_EQ (p.error(), "");
        EXPECT_EQ (call (p.function()), expectedBits);
    }
}
} // namespace

//==============================================================================
// The rows of the folding rules, computed as the generated code computes them.
TEST (TamoOptimizationPasses, PassesOffAndOnGiveOneResult)
{
    // Each source takes two ints, even where it ignores them, because the call below passes both a
    // and b.
    struct IntRow
    {
        const char* source;
        int a, b, expected;
    };

    // Inputs are picked so that a wrong rewrite shows. In the first row 2 >= 2.5 is 0, but cutting
    // 2.5 down to an int would give 1. In "x = b - x" with 4 and 10 the answer is 6, while x -= b
    // would give -6. Remainders keep the sign of the dividend, so 7 % 3 + -7 % 3 is 1 - 1 = 0, and
    // 2147483647 + 1 wraps to the smallest int.
    const IntRow intRows[] = {
        { "int f(int n, int m) { double v = 2.5; return n >= v; }", 2, 0, 0 },
        { "int f(int a, int b) { if (2) return 1; return 0; }", 0, 0, 1 },
        { "int f(int a, int b) { if (0) return 1; return 3; }", 0, 0, 3 },
        { "int f(int a, int b) { return 2 || a; }", 0, 0, 1 },
        { "int f(int a, int b) { return a || 2; }", 0, 0, 1 },
        { "int f(int a, int b) { return 0 || a; }", 5, 0, 1 },
        { "int f(int a, int b) { return 3 && a; }", 7, 0, 1 },
        { "int f(int a, int b) { return 0 && a; }", 7, 0, 0 },
        { "int f(int a, int b) { return a - 3; }", 10, 0, 7 },
        { "int f(int a, int b) { return a / 4; }", 10, 0, 2 },
        { "int f(int a, int b) { return 2 * a + 1; }", 10, 0, 21 },
        { "int f(int a, int b) { return 2 - a; }", 10, 0, -8 },
        { "int f(int a, int b) { return (1 + 2) * 4 + a; }", 0, 0, 12 },
        { "int f(int a, int b) { return 7 % 3 + -7 % 3 + a; }", 0, 0, 0 },
        { "int f(int a, int b) { return 2147483647 + 1 + a; }", 0, 0, std::numeric_limits<int>::min() },
        { "int f(int a, int b) { return 2 > 1.5; }", 0, 0, 1 },
        { "int f(int a, int b) { int x = a; x = x + b; return x; }", 4, 5, 9 },
        { "int f(int a, int b) { int x = a; x -= 3; return x; }", 4, 0, 1 },
        { "int f(int a, int b) { int x = a; x = b - x; return x; }", 4, 10, 6 },
        { "int f(int a, int b) { int unused = a * 2; return b; }", 4, 10, 10 },
        { "int f(int a, int b) { if (a) return 1; return 2; }", 0, 0, 2 },
        { "int f(int a, int b) { if (a) return 1; return 2; }", 1, 0, 1 },
        { "int f(int a, int b) { return a > 0 ? 2 + 2 : 5; }", 1, 0, 4 },
        { "int f(int a, int b) { return 1 ? a : b; }", 3, 4, 3 },
        // Blocks on one line with a local of one name and two types: each has its own.
        { "int f(int a, int b) { { float v = 1.5f; } { int v = 7; v -= b; return v; } }", 0, 2, 5 },
        { "int f(int a, int b) { { double v = 4.0; } { int v = 7; v *= b; return v; } }", 0, 3, 21 },
        { "int f(int a, int b) { { double v = 4.0; } { int v = b; return v % 3; } }", 0, 8, 2 },
        { "int f(int a, int b) { { double v = 4.0; } { int v = b; return v <= 3; } }", 0, 2, 1 },
        { "int f(int a, int b) { { double v = 4.0; } { int v = b; return v * v; } }", 0, 5, 25 },
        { "int f(int a, int b) { { double v = 4.0; } { int v = 0; v = a - b; return v; } }", 5, 2, 3 },
    };

    // Both sides are ints when their bits are taken, as expectOneResult compares patterns and not
    // numbers.
    for (const auto& r : intRows)
        expectOneResult (r.source, [&] (const FunctionDesc& f) { return bitsOf (f.call<int> (r.a, r.b)); },
                         bitsOf (r.expected));

    // if (a) { if (b) return 1; } return 2; for all four a, b.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            expectOneResult ("int f(int a, int b) { if (a) { if (b) return 1; } return 2; }",
                             [&] (const FunctionDesc& f) { return bitsOf (f.call<int> (a, b)); },
                             bitsOf (a != 0 && b != 0 ? 1 : 2));

    struct DoubleRow
    {
        const char* source;
        double a;
        double expected;
    };

    // The values are mostly short binary fractions, so exact comparison is fair: 3.0 / 4.0 and 3.0
    // * 0.25 are both exactly 0.75. A divisor such as 3.0 has no exact reciprocal and could differ
    // in the last bit once a division becomes a multiplication.
    const DoubleRow doubleRows[] = {
        { "double f(double a) { return 1 + 1.5; }", 0.0, 2.5 },
        { "double f(double a) { return a / 4.0; }", 3.0, 0.75 },
        { "double f(double a) { return 2.0 * a; }", 3.0, 6.0 },
        { "double f(double a) { return 7.5 % 2.0; }", 0.0, 1.5 },
        { "double f(double a) { return Math.sin(0.5); }", 0.0, std::sin (0.5) },
        { "double f(double a) { return Math.max(0.5, 2.0) + a; }", 1.0, 3.0 },
        { "double f(double a) { double x = a; x = x * 3.0; return x; }", 1.5, 4.5 },
        { "double f(double a) { { int v = 2; } { double v = a; v += 0.25; return v; } }", 1.5, 1.75 },
    };

    for (const auto& r : doubleRows)
        expectOneResult (r.source, [&] (const FunctionDesc& f) { return bitsOf (f.call<double> (r.a)); },
                         bitsOf (r.expected));

    // An int and a double multiplied in both orders: 0.5 * 3 + 3 * 0.5 = 3.0. A conversion applied
    // to the wrong operand would change the sum.
    expectOneResult ("double f(int n, double g) { return g * n + n * g; }",
                     [] (const FunctionDesc& f) { return bitsOf (f.call<double> (3, 0.5)); }, bitsOf (3.0));
    // Here both operands are parameters, so the mixed comparison has to be done at run time: 2 >=
    // 2.5 is 0.
    expectOneResult ("int f(int n, double v) { return n >= v; }",
                     [] (const FunctionDesc& f) { return bitsOf (f.call<int> (2, 2.5)); }, bitsOf (0));
    // The int constant 1 joins a float sum: 1.5f + 1 + 0 = 2.5f. The expected value must be a
    // float too, or its bits would not match.
    expectOneResult ("float f(float a) { return 1.5f + 1 + a; }",
                     [] (const FunctionDesc& f) { return bitsOf (f.call<float> (0.0f)); }, bitsOf (2.5f));
}

//==============================================================================
// What each pass logs and leaves in the code.
TEST (TamoOptimizationPasses, PassesLogTheirChanges)
{
    struct Row
    {
        const char* source;
        const char* pass;
        const char* expectedLine;
    };

    // Each expected line is matched whole, including the trailing newline. The dead branch row
    // puts its if on the second line of the source, which checks that the reported line is that of
    // the statement.
    const Row rows[] = {
        { "int f() { return 2 + 3; }", "ConstantFolding", "-- Line 1: Folded binary op\n" },
        { "int f(int a) { return 1 < 2; }", "ConstantFolding", "-- Line 1: Folded comparison\n" },
        { "int f(int a) {\nif (2)\nreturn 1;\nreturn a; }", "ConstantFolding", "-- Line 2: Remove dead branch\n" },
        { "int f(int a) { return 2 || a; }", "ConstantFolding", "-- Line 1: short-circuit constant || op\n" },
        { "int f(int a) { return 0 && a; }", "ConstantFolding", "-- Line 1: short-circuit constant && op\n" },
        { "int f(int a) { return 3 && a; }", "ConstantFolding", "-- Line 1: removed constant condition in logic op\n" },
        { "double f(double a) { return Math.sin(0.5); }", "ConstantFolding", "-- Line 1: Remove const Math function call\n" },
        { "int f(int a) { int x = 5; return x + a; }", "ConstantFolding", "WARNING: Line 1: const value is declared as non-const\n" },
        { "int f(int a) { return a - 3; }", "BinaryOpOptimisation", "-- Line 1: Replace minus\n" },
        { "double f(double a) { return a / 4.0; }", "BinaryOpOptimisation", "-- Line 1: Replace division\n" },
        { "double f(double a) { return 2.0 * a; }", "BinaryOpOptimisation", "-- Line 1: Wrong order, swap them\n" },
        { "int f(int a, int b) { int x = a; x = x + b; return x; }", "BinaryOpOptimisation", "-- Line 1: Replace + with self assignment\n" },
        { "int f(int a) { int x = a; return a; }", "DeadCodeElimination", "WARNING: Unused variable int f::x\n" },
    };

    for (const auto& r : rows)
    {
        // Only the row's own pass is enabled, so no other optional pass can account for the line.
        Optimised p (r.source, juce::StringArray (r.pass));
        SCOPED_TRACE (r.source);
        ASSERT_EQ (p.error(), "");
        EXPECT_TRUE (p.log.lines.contains (r.expectedLine)) << p.logText();

        // Nothing is logged without the pass.
        Optimised plain (r.source, {});
        // The same source compiled without passes must lack the line, which ties the message to
        // the pass.
        EXPECT_FALSE (plain.log.lines.contains (r.expectedLine)) << plain.logText();
    }

    // The folded sum leaves no add in the code.
    Optimised folded ("int f() { return 2 + 3; }", allPasses);
    // The result is checked along with the listing, since code without an add would prove little
    // if it returned the wrong sum.
    EXPECT_EQ (folded.function().call<int>(), 5);
    EXPECT_FALSE (listsInstruction (folded.listing(), "add")) << folded.listing();
    Optimised plain ("int f() { return 2 + 3; }", {});
    // The counterpart of the check above: without passes the add is there, so its absence in the
    // folded code comes from the passes and not from a search that can't find it.
    EXPECT_TRUE (listsInstruction (plain.listing(), "add")) << plain.listing();

    // An unused local is removed: its value is not computed.
    Optimised unused ("int f(int a) { int x = a * 7; return a; }", allPasses);
    EXPECT_FALSE (listsInstruction (unused.listing(), "imul")) << unused.listing();
    EXPECT_EQ (unused.function().call<int> (3), 3);

    // Restructured: the second return is the else branch.
    Optimised restructured ("int f(int a) { if (a) return 1; return 2; }", juce::StringArray ("Inlining"));
    // Both inputs are run: 0 has to reach the return that was moved into the else branch, and 1
    // the original one.
    EXPECT_EQ (restructured.function().call<int> (0), 2);
    EXPECT_EQ (restructured.function().call<int> (1), 1);
}

// What a pass can't make of its input stops the compilation with the error.
TEST (TamoOptimizationPasses, ZeroDivisorsAreErrors)
{
    struct Row
    {
        const char* source;
        const char* pass;
    };

    // The floating-point rows each name the pass that meets the zero: a constant divisor under
    // BinaryOpOptimisation, two constants under ConstantFolding. The integer rows name none, so
    // they must fail without any optional pass.
    const Row rows[] = {
        { "double f(double a) { return a / 0.0; }", "BinaryOpOptimisation" },
        { "float f(float a) { float x = a; x /= 0.0f; return x; }", "BinaryOpOptimisation" },
        { "double f(double a) { return 1.0 / 0.0; }", "ConstantFolding" },
        { "int f(int a) { return 1 / 0; }", "" },
        { "int f(int a) { return a % 0; }", "" },
    };

    for (const auto& r : rows)
    {
        // A row without a pass name has to become a list with no entries. A list holding an empty
        // name would add one entry that is not a pass.
        Optimised p (r.source, juce::String (r.pass).isEmpty() ? juce::StringArray() : juce::StringArray (r.pass));
        EXPECT_EQ (p.error(), "Line 1: Division by zero") << r.source;
    }

    // A constant expression of the class, folded by the parser's own passes.
    Optimised zero ("static const int N = 1 / 0;\nint f() { return N; }", {});
    EXPECT_EQ (zero.error(), "Line 1: Division by zero");
}

// Folding at class level, with no pass enabled.
TEST (TamoOptimizationPasses, ConstantExpressionsAreFolded)
{
    // Each constant may use those above it. N is 2 * 3 + 1 = 7. H divides by a double, so it is
    // 3.5 and not 3. M is a logic result, so it is 1 and not the 7 of its right operand.
    Optimised p ("static const int N = 2 * 3 + 1;\n"
                 "static const double H = N / 2.0;\n"
                 "static const int M = N > 6 || N;\n"
                 "static const double P = Math.PI * 2.0;\n"
                 "double k() { return P; }\n"
                 "int f() { return N; }\n"
                 "double g() { return H; }\n"
                 "int h() { return M; }\n",
                 {});
    ASSERT_EQ (p.error(), "");
    EXPECT_EQ (p.function ("f").call<int>(), 7);
    EXPECT_EQ (p.function ("g").call<double>(), 3.5);
    EXPECT_EQ (p.function ("h").call<int>(), 1);
    EXPECT_EQ (p.function ("k").call<double>(), juce::MathConstants<double>::twoPi);
}

// Removing an unused variable keeps what computing its value does.
TEST (TamoOptimizationPasses, DeadCodeKeepsSideEffects)
{
    // x is never read, but bump() changes counter. Dropping the call together with the variable
    // would make f return 0.
    const juce::String counter ("int counter = 0;\n"
                                "int bump() { counter += 1; return counter; }\n"
                                "int f() { int x = bump(); return counter; }\n");

    // s.advance() moves the smoothed value, so it has to run even though x is not read. Without
    // it, s.get() would return the same value on both calls.
    const juce::String smoothed ("sfloat s;\n"
                                 "int start() { s.prepare(1000.0, 10.0); s.set(1.0f); return 0; }\n"
                                 "float f() { float x = s.advance(); return s.get(); }\n");

    for (const auto& passes : { juce::StringArray(), juce::StringArray ("DeadCodeElimination"), allPasses })
    {
        SCOPED_TRACE (passes.joinIntoString (","));

        Optimised c (counter, passes);
        ASSERT_EQ (c.error(), "");
        // Both calls use one compiled object, and counter keeps its value between them: first 1,
        // then 2.
        EXPECT_EQ (c.function().call<int>(), 1);
        EXPECT_EQ (c.function().call<int>(), 2);

        Optimised s (smoothed, passes);
        ASSERT_EQ (s.error(), "");
        // Has to run before f, since it prepares s and sets the target of 1.0. Its return value
        // does not matter.
        s.function ("start").call<int>();
        // Each call moves a tenth of the way to the target. 0.1 has no exact binary form, so the
        // comparison allows a few units in the last place.
        EXPECT_FLOAT_EQ (s.function().call<float>(), 0.1f);
        EXPECT_FLOAT_EQ (s.function().call<float>(), 0.2f);

        // Checks that the pass did act on x, so the values above were not right merely because
        // nothing was removed. The message gives the type and the name qualified by its function.
        if (passes.contains ("DeadCodeElimination"))
        {
            EXPECT_TRUE (s.logText().contains ("WARNING: Unused variable float f::x")) << s.logText();
        }
    }

    // What stays: a parameter, a class variable, a variable written twice, a loop's element.
    const char* kept[] = {
        "int f(int a) { a = 3; return 1; }",
        "int v = 0;\nint f(int a) { v = a; return 1; }",
        "int f(int a) { int x = 1; x = 2; return 1; }",
        "span<float, 4> d;\nint f(int a) { for (auto& s : d) s = 2.0f; return (int) d[1]; }",
    };

    // The functions are only compiled, not called: the missing warning is what shows that the
    // variable was kept.
    for (auto* source : kept)
    {
        Optimised p (source, juce::StringArray ("DeadCodeElimination"));
        ASSERT_EQ (p.error(), "") << source;
        EXPECT_FALSE (p.logText().contains ("Unused variable")) << source << "\n" << p.logText();
    }
}

// The restructuring acts only when every path of the true branch returns.
TEST (TamoOptimizationPasses, IfReturnTakesTheRestOnlyWhenEveryPathReturns)
{
    // In the first source a = 1, b = 0 falls out of the outer if and must still reach return 2. In
    // the second both inner paths return, so the rest can become the else branch. In the third the
    // true branch only assigns: a = 1, b = 1 must give 5 + 1 = 6.
    const char* sources[] = {
        "int f(int a, int b) { if (a) { if (b) return 1; } return 2; }",
        "int f(int a, int b) { if (a) { if (b) return 1; else return 3; } return 2; }",
        "int f(int a, int b) { int r = 0; if (a) { r = 5; } if (b) return r + 1; return r; }",
    };

    // The plain build serves as the reference, so a new source needs no expected values.
    for (auto* source : sources)
    {
        Optimised plain (source, {});
        Optimised restructured (source, juce::StringArray ("Inlining"));
        ASSERT_EQ (plain.error(), "") << source;
        ASSERT_EQ (restructured.error(), "") << source;

        // 0 and 1 for each argument take every combination of the two conditions.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                EXPECT_EQ (restructured.function().call<int> (a, b), plain.function().call<int> (a, b)) << source << " " << a << b;
    }
}

// A body's first two stages run in class pass 10, after its types are checked;
// the third before its code is made, in pass 11.
TEST (TamoOptimizationPasses, FunctionPassesRunInTheirClassPass)
{
    // Puts the current class pass in front of each message, so a test can tell when a line was
    // logged and not just that it was. Declared before the scope and the compiler, it outlives
    // both.
    struct Lines : public DebugHandler
    {
        void logMessage (const juce::String& text) override { lines.add (juce::String (pass) + " " + text); }

        // Stays -1 until the listener reports the first pass, so an earlier message would carry
        // that number.
        int pass = -1;
        juce::StringArray lines;
    } log;

    GlobalScope memory;

    for (const auto& p : allPasses)
        memory.addOptimization (juce::Identifier (p));

    Compiler compiler (memory);
    compiler.setDebugHandler (&log);
    // Set before compiling, because the passes run inside compileJitObject. It writes the pass
    // number that logMessage reads.
    compiler.getClassCompiler().passListener = [&log] (BaseCompiler::Pass p) { log.pass = (int) p; };

    auto obj = compiler.compileJitObject ("double f(double a) { return a - 1.5; }\n"
                                          "int g(int a) { if (a) return 1; return 2; }\n");
    ASSERT_EQ (compiler.getErrorMessage(), "");

    // The constant was retyped before the rewrite: the subtraction is of doubles.
    EXPECT_TRUE (log.lines.contains ("10 -- Line 1: Replace minus\n")) << log.lines.joinIntoString ("");
    // 4.0 - 1.5 = 2.5 holds only if the rewritten operation still works on doubles.
    EXPECT_EQ (obj["f"].call<double> (4.0), 2.5);
    EXPECT_EQ (obj["g"].call<int> (0), 2);
}

// A statement with many changes settles: the bound grows with its size.
TEST (TamoOptimizationPasses, LargeStatementsSettle)
{
    // Gathers the assignments that will form the body of a single loop, so all their changes count
    // towards one statement: 150 * 2 = 300.
    juce::String body;

    // Two changes each: more than the 256 sweeps of a small statement.
    for (int i = 0; i < 150; ++i)
        body << "s = s - 1.0f;\n";

    Optimised p ("span<float, 2> d;\nint f(int a) { for (auto& s : d) {\n" + body + "}\nreturn (int) d[1]; }", allPasses);
    ASSERT_EQ (p.error(), "");
    // s refers to the element itself, so the result is read back from d[1]: 150 subtractions of 1
    // from 0. Whole numbers this small are exact in a float.
    EXPECT_EQ (p.function().call<int> (0), -150);
}

//==============================================================================
namespace
{
// What is left of one run, for comparison after its scope and test case are gone. samples is a
// copy of the block's data and stays empty for other results.
struct FileResult
{
    juce::String error;
    TypedValue value;
    std::vector<float> samples;
};

// Runs one file in a scope of its own, so the plain and the optimised run share no memory or
// settings.
FileResult runFile (const juce::File& file, const juce::StringArray& passes)
{
    GlobalScope memory;
    memory.setUseGuardPages (true);

    for (const auto& p : passes)
        memory.addOptimization (juce::Identifier (p));

    FileResult r;

    try
    {
        TestCase t (memory, file.loadFileAsString(), file, juce::File (OV_TAMO_TEST_FILES_DIR));
        t.test();
        r.error = t.errorMessage;
        r.value = t.actualResult;

        // Null when the result is not a block. The mask keeps the low 28 bits of the size word as
        // the number of samples, and the copy is made while the test case is still alive.
        if (auto* data = r.value.getBlockData())
            r.samples.assign (data, data + (r.value.getSizeWord() & 0x0fffffff));
    }
    catch (const juce::String& e)
    {
        // A thrown string becomes an error like any other, with a prefix that keeps it apart from
        // errors of the test itself. The caller can then compare the two runs in the same way.
        r.error = "metadata: " + e;
    }

    return r;
}
} // namespace

// Every test file of the language gives the same result with the passes off
// and on: bit for bit, except where a division became a multiplication.
TEST (TamoOptimizationPasses, EveryTestFileGivesOneResult)
{
    const auto files = juce::File (OV_TAMO_TEST_FILES_DIR).findChildFiles (juce::File::findFiles, true, "*.h");
    // A wrong or empty folder would otherwise pass without comparing anything.
    ASSERT_GE (files.size(), 100);
    int numInexact = 0;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto plain = runFile (file, {});
        const auto optimised = runFile (file, allPasses);

        // Asks for the same outcome, not for success: a file that fails with one message in both
        // runs meets this check.
        EXPECT_EQ (plain.error, optimised.error);
        // The type picks the comparison below, and equal sizes keep the sample loop inside both
        // vectors. A mismatch here ends the whole test, not just this file.
        ASSERT_EQ (plain.value.getType(), optimised.value.getType());
        ASSERT_EQ (plain.samples.size(), optimised.samples.size());

        // Equal bits pass at once, anything else is counted and held to a tolerance. That is 1e-6
        // for values up to 1 and grows with larger ones: at 1000 a difference of 0.001 is allowed.
        // If just one side is NaN the comparison is false, so it fails.
        auto same = [&numInexact] (double a, double b) {
            if (bitsOf (a) == bitsOf (b))
                return true;

            ++numInexact;
            return std::abs (a - b) <= 1.0e-6 * juce::jmax (1.0, std::abs (a));
        };

        switch (plain.value.getType())
        {
            // Integers get no tolerance, as no pass may change them.
            case Types::Integer: EXPECT_EQ (plain.value.toInt(), optimised.value.toInt()); break;
            case Types::Float:
            case Types::Double:  EXPECT_TRUE (same (plain.value.toDouble(), optimised.value.toDouble()))
                                     << plain.value.toDouble() << " " << optimised.value.toDouble(); break;
            // Other types have no single number to compare. Blocks are covered by the sample loop
            // that follows.
            default: break;
        }

        for (size_t i = 0; i < plain.samples.size(); ++i)
            EXPECT_TRUE (same (plain.samples[i], optimised.samples[i])) << i;
    }

    // The inexact count is only printed. It shows how many values relied on the tolerance, which
    // the checks alone would hide.
    std::cout << "files=" << files.size() << " inexact=" << numInexact << std::endl;
}

} // namespace tamo_test
