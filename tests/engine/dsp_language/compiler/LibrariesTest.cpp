/*
 * Compiles short class sources, runs the functions they yield, and checks the Math and Console
 * functions, the smoothed value types, the event type and the built-in type registration. Most
 * tests go through Library: construct it, assert that its error is empty, then call functions by
 * name, since a failed compile shows up only as error text. Where a function can be inlined, one
 * source is compiled with and without the inlining pass and the results are compared, often bit by
 * bit. Compiled classes keep their data between calls, so the order of calls matters in the
 * stateful tests. Console text is queued first and reaches the log on a flush.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"
#include "tests/AllocationCounter.h"

#include "engine/dsp_language/compiler/BuiltinTypes.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/ConsoleFunctions.h"
#include "engine/dsp_language/compiler/JitExpression.h"
#include "engine/dsp_language/compiler/MathFunctions.h"
#include "engine/dsp_language/frontend/SmoothedValueTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace tamo_test
{
namespace
{
/** One class compiled over a scope of its own, with the built-in types. */
struct Library
{
    // The scope gets its guard pages and optimisation before a compiler is built over it, so the
    // source is compiled under those settings. Failure is not reported here: tests read error()
    // themselves, and one of them expects a message.
    explicit Library (const juce::String& source, bool inlining = false)
    {
        memory.setUseGuardPages (true);

        if (inlining)
            memory.addOptimization ("Inlining");

        // The built-in types are registered before the source is compiled, because the sources
        // below use names such as sfloat and OrvaEvent without declaring them.
        compiler = std::make_unique<Compiler> (memory);
        compiler->registerBuiltinTypes();
        obj = compiler->compileJitObject (source);
    }

    juce::String error() const { return compiler->getErrorMessage(); }
    // Looks the function up in the compiled object by name at each call, so a loop that calls this
    // repeats the lookup. The type given to call<> must match the signature written in the source.
    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }
    juce::String listing() const { return compiler->getAssemblyCode(); }

    // Returns the instance owned by this library's scope, so its queue and drop count belong to
    // this library. The cast result is dereferenced at once: the scope must hold a
    // ConsoleFunctions under the name Console.
    ConsoleFunctions& console() const
    {
        return *dynamic_cast<ConsoleFunctions*> (memory.getGlobalFunctionClass (QualifiedId (juce::Identifier ("Console"))));
    }

    // Declared first so that it is destroyed last: the compiled object and the compiler, both made
    // over this scope, go before it.
    GlobalScope memory;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

/** A library whose console delivers to its own log. */
struct ConsoleLibrary : public Library
{
    // The base compiles the source first. Compiling runs none of the test's calls, so adding the
    // handler afterwards still catches what they print.
    explicit ConsoleLibrary (const juce::String& source) : Library (source) { memory.addDebugHandler (&log); }

    LogCollector log;
};

// Results are compared as bits because == treats 0.0 and -0.0 as equal and a NaN as unequal to
// itself. Copying the bytes avoids reading a number through a pointer of another type.
uint64_t bitsOf (double v) { uint64_t b; std::memcpy (&b, &v, 8); return b; }
uint32_t bitsOf (float v) { uint32_t b; std::memcpy (&b, &v, 4); return b; }

/** What the calling thread allocates while it runs the calls. */
template <typename Calls>
int allocationsOf (Calls&& calls)
{
    // The callable is a template parameter and not a std::function, whose own storage could
    // allocate and blur the count. The count is read while the counter is still in scope.
    const ScopedAllocationCounter counter;
    calls();
    return counter.get();
}

/** The literal of a number in the source of the type. */
juce::String literal (double v, bool isFloat)
{
    // Writes six decimals, so 10.0 becomes 10.000000, or 10.000000f for float. The suffix keeps
    // the constant in the type of the other arguments. A constant that needs more than six
    // decimals would be changed here.
    auto text = juce::String (v, 6);
    return isFloat ? text + "f" : text;
}
} // namespace

//==============================================================================
// Each row calls a Math function with the inputs a (and b) as parameters and
// the other arguments written into the source: the native function, the
// compiled call and the inlined form give the same bits.
TEST (TamoMathLibrary, InlinedAndCalledGiveTheNativeBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        const char* call;     // a and b are the parameters, C1 and C2 constants
        double a, b;
        double c1, c2;
        double expected;      // NaN: the result is a NaN; infinity: the native fmod of the type
    };

    // Several rows pin down edge cases. Zero of either sign and NaN give a sign of -1. With limits
    // 10 and 0, range gives 0 for 5: the upper limit wins when the two are swapped. max and min
    // give the second argument when a comparison with NaN fails, so max(nan, 1) is 1 but max(1,
    // nan) is NaN. map(0.5, 2, 4) is 2 + 0.5 * 2 = 3. A gain of 0.000001 would be -120 dB and is
    // held at -100. Halves round away from zero.
    const Row rows[] = {
        { "sign(a)", 0.0, 0, 0, 0, -1.0 },
        { "sign(a)", -0.0, 0, 0, 0, -1.0 },
        { "sign(a)", nan, 0, 0, 0, -1.0 },
        { "sign(a)", 0.25, 0, 0, 0, 1.0 },
        { "abs(a)", -0.0, 0, 0, 0, 0.0 },
        { "abs(a)", -2.5, 0, 0, 0, 2.5 },
        { "range(a, C1, C2)", 5.0, 0, 10.0, 0.0, 0.0 },
        { "range(a, C1, C2)", 5.0, 0, 0.0, 1.0, 1.0 },
        { "range(a, C1, C2)", -3.0, 0, -1.0, 1.0, -1.0 },
        { "map(a, C1, C2)", 0.5, 0, 2.0, 4.0, 3.0 },
        { "map(a, C1, C2)", 0.0, 0, 2.0, 4.0, 2.0 },
        { "fmod(a, b)", -7.5, 2.0, 0, 0, -1.5 },
        { "fmod(a, b)", 7.5, -2.0, 0, 0, 1.5 },
        { "fmod(a, b)", 1.0e30, 3.0, 0, 0, inf },
        { "fmod(a, b)", -3.0e38, 0.7, 0, 0, inf },
        { "max(a, b)", nan, 1.0, 0, 0, 1.0 },
        { "max(a, b)", 1.0, nan, 0, 0, nan },
        { "min(a, b)", nan, 1.0, 0, 0, 1.0 },
        { "min(a, b)", 2.0, -3.0, 0, 0, -3.0 },
        { "max(a, b)", 2.0, -3.0, 0, 0, 2.0 },
        { "db2gain(a)", -100.0, 0, 0, 0, 0.0 },
        { "db2gain(a)", 0.0, 0, 0, 0, 1.0 },
        { "gain2db(a)", 0.000001, 0, 0, 0, -100.0 },
        { "gain2db(a)", 0.0, 0, 0, 0, -100.0 },
        { "gain2db(a)", 1.0, 0, 0, 0, 0.0 },
        { "round(a)", 2.5, 0, 0, 0, 3.0 },
        { "round(a)", -2.5, 0, 0, 0, -3.0 },
        { "sqr(a)", -3.0, 0, 0, 0, 9.0 },
        { "pow(a, b)", 2.0, 10.0, 0, 0, 1024.0 },
    };

    // Both passes use the same rows, so their inputs must fit a float: -3.0e38 still does, as the
    // limit is near 3.4e38.
    for (const bool isFloat : { false, true })
    {
        const juce::String type (isFloat ? "float" : "double");

        for (const auto& row : rows)
        {
            // Plain text replacement: for limits 10 and 0 in the float pass, range(a, C1, C2)
            // turns into range(a, 10.000000f, 0.000000f). Rows without C1 or C2 pass through
            // unchanged.
            const auto call = juce::String (row.call).replace ("C1", literal (row.c1, isFloat)).replace ("C2", literal (row.c2, isFloat));
            // The function takes both a and b even when the row uses just a, so one call form with
            // two arguments serves the whole table.
            const auto source = type + " f(" + type + " a, " + type + " b) { return Math." + call + "; }";
            SCOPED_TRACE (source + " with " + juce::String (row.a) + ", " + juce::String (row.b));

            // The optimisation is a setting of the scope, so the two forms need a library each.
            Library called (source, false);
            Library inlined (source, true);
            ASSERT_EQ (called.error(), "");
            ASSERT_EQ (inlined.error(), "");

            // The two branches differ only in type. The call's template argument has to agree with
            // the compiled signature, which is known here only at run time.
            if (isFloat)
            {
                const auto r = called.function().call<float> ((float) row.a, (float) row.b);
                const auto i = inlined.function().call<float> ((float) row.a, (float) row.b);
                // Once these bits agree, checking the called result against the expected value
                // covers the inlined one too. For NaN rows this also requires the same NaN pattern
                // from both.
                EXPECT_EQ (bitsOf (r), bitsOf (i));

                // NaN is tested as a class and not by its bits, since many patterns are NaN. The
                // native fmod stands in for a literal because 0.7 rounds to different values in
                // float and double, which gives different remainders.
                if (std::isnan (row.expected))
                    EXPECT_TRUE (std::isnan (r));
                else if (std::isinf (row.expected))
                    EXPECT_EQ (bitsOf (r), bitsOf (std::fmod ((float) row.a, (float) row.b))) << r;
                else
                    EXPECT_EQ (bitsOf (r), bitsOf ((float) row.expected)) << r;
            }
            else
            {
                const auto r = called.function().call<double> (row.a, row.b);
                const auto i = inlined.function().call<double> (row.a, row.b);
                EXPECT_EQ (bitsOf (r), bitsOf (i));

                if (std::isnan (row.expected))
                    EXPECT_TRUE (std::isnan (r));
                else if (std::isinf (row.expected))
                    EXPECT_EQ (bitsOf (r), bitsOf (std::fmod (row.a, row.b))) << r;
                else
                    EXPECT_EQ (bitsOf (r), bitsOf (row.expected)) << r;
            }
        }
    }

    // The natives themselves, as the constant folding of a later pass will call them.
    EXPECT_EQ (bitsOf (MathNatives::abs (-0.0)), bitsOf (0.0));
    // Limits in the wrong order again: 5 is raised to 10 by the lower limit and then cut to 0 by
    // the upper one.
    EXPECT_EQ (MathNatives::range (5.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ (MathNatives::fmod (-7.5, 2.0), -1.5);
}

TEST (TamoMathLibrary, ConstantsIntsAndTheListing)
{
    for (const bool inlining : { false, true })
    {
        Library sine ("double f() { return Math.sin(Math.PI * 0.5); }\n"
                      "double e() { return Math.E + Math.SQRT2 + Math.FORTYTWO; }", inlining);
        ASSERT_EQ (sine.error(), "");
        EXPECT_EQ (sine.function().call<double>(), 1.0);
        // The sum is written in the same order as in the source, so both sides round alike and
        // exact equality holds.
        EXPECT_EQ (sine.function ("e").call<double>(), 2.718281828459045 + 1.4142135623730951 + 42.0);

        Library ints ("int f(int a, int b) { return Math.min(a, b); }\nint g(int a, int b) { return Math.max(a, b); }", inlining);
        ASSERT_EQ (ints.error(), "");
        EXPECT_EQ (ints.function().call<int> (3, -2), -2);
        EXPECT_EQ (ints.function ("g").call<int> (3, -2), 3);
        // The int forms have no inliner, so the call of the native must be in the listing even in
        // the pass with inlining on.
        EXPECT_TRUE (ints.listing().contains ("int Math::min(")) << "a call of the native: " << ints.listing();
        EXPECT_TRUE (ints.listing().contains ("call")) << ints.listing();
    }

    Library fmod ("double f(double a, double b) { return Math.fmod(a, b); }", true);
    ASSERT_EQ (fmod.error(), "");
    // Finding the inliner's own note and no call at all proves that the inline path was taken;
    // equal results alone would not show it.
    EXPECT_TRUE (fmod.listing().contains ("inline fmod")) << fmod.listing();
    EXPECT_FALSE (fmod.listing().contains ("call")) << fmod.listing();

    // fmod reads its arguments' variables and leaves them as they were.
    Library kept ("double f(double a, double b) { double r = Math.fmod(a, b); return a * 100.0 + b * 10.0 + r; }", true);
    ASSERT_EQ (kept.error(), "");
    // The remainder of 7 and 2 is 1, giving 721. Had the inlined code left the remainder in a, the
    // first term would be 100 and not 700.
    EXPECT_EQ (kept.function().call<double> (7.0, 2.0), 700.0 + 20.0 + 1.0);

    // A wrong number of arguments is reported as wrong types, with the line in the source. Nothing
    // is called, as there is no compiled function.
    Library wrong ("double f(double a) { return Math.sin(a, a); }");
    EXPECT_EQ (wrong.error(), "Line 1: Wrong argument types for function call");
}

// What the editor shows of each function: its description and the names of its parameters.
TEST (TamoMathLibrary, EditorEntriesCarryDescriptionsAndParameterNames)
{
    MathFunctions math;
    // The table further down addresses functions by index, so adding or moving one in the
    // registration means updating both the counts and those indices.
    ASSERT_EQ (math.getNumFunctions(), 60);

    const auto tree = math.createDocumentationTree();
    EXPECT_EQ (tree.getType(), juce::Identifier ("Math"));
    ASSERT_EQ (tree.getNumChildren(), 60);

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto m = tree.getChild (i);
        const auto name = m["name"].toString();
        SCOPED_TRACE (name + m["arguments"].toString());
        EXPECT_TRUE (name.startsWith ("Math::"));
        EXPECT_TRUE (m["description"].toString().isNotEmpty());

        // Every argument is named, except the int min's and max's second.
        if (! name.contains ("random") && i >= 2)
        {
            // An argument without a name is shown with a made-up one such as Math::min::Param1, so
            // the absence of Param shows that the real names were set.
            EXPECT_FALSE (m["arguments"].toString().contains ("Param"));
        }
    }

    struct Row
    {
        int index;
        const char* name;
        const char* description;
        const char* arguments;
        int typeNumber;
    };

    // Samples from the registration order: the int forms at 0 and 1, double rows between 2 and 30,
    // float rows between 31 and 59. That is why sin occurs twice, at 2 and 31. The last column
    // follows the return type: 64 for int, 32 for double, 16 for float.
    const Row rows[] = {
        { 0, "Math::min", "Calculates the int smaller value", "(int input, int Math::min::Param1)", 64 },
        { 1, "Math::max", "Calculates the int bigger value", "(int input, int Math::max::Param1)", 64 },
        { 2, "Math::sin", "Calculates the double sin value", "(double input)", 32 },
        { 20, "Math::pow", "Calculates the power", "(double base, double exponent)", 32 },
        { 21, "Math::fmod", "Wraps the input around the limit", "(double input, double limit)", 32 },
        { 24, "Math::map", "Maps a [0...1] input value to the given range", "(double input, double lowerLimit, double upperLimit)", 32 },
        { 27, "Math::range", "limits the input to the given range", "(double input, double lowerlimit, double upperlimit)", 32 },
        { 30, "Math::randomDouble", "returns a 64bit floating point random value", "()", 32 },
        { 31, "Math::sin", "Calculates the float sin value", "(float input)", 16 },
        { 52, "Math::gain2db", "Converts a [0...1] gain value to a decibel value", "(float gainInput)", 16 },
        { 59, "Math::random", "returns a 32bit floating point random value", "()", 16 },
    };

    for (const auto& r : rows)
    {
        const auto m = tree.getChild (r.index);
        EXPECT_EQ (m["name"].toString(), r.name) << r.index;
        EXPECT_EQ (m["description"].toString(), r.description) << r.index;
        EXPECT_EQ (m["arguments"].toString(), r.arguments) << r.index;
        EXPECT_EQ ((int) m["typenumber"], r.typeNumber) << r.index;
    }

    // The seven inlined names carry an inliner on their float and double forms only.
    const juce::StringArray inlined ({ "abs", "max", "min", "range", "sign", "map", "fmod" });

    for (int i = 0; i < math.getNumFunctions(); ++i)
    {
        const auto* f = math.getFunction (i);
        // The return type separates overloads that share a name: min is in the list, yet its int
        // form is expected to have no inliner.
        const bool expected = inlined.contains (f->id.getIdentifier().toString()) && f->returnType.getType() != Types::Integer;
        EXPECT_EQ (f->inliner != nullptr, expected) << f->getSignature();
        // The inlined functions need a native as well, since a compile without the inlining pass
        // calls it.
        EXPECT_NE (f->function, nullptr) << f->getSignature();
    }

    EXPECT_EQ (math.getConstantValue (QualifiedId::fromString ("Math::PI")), TypedValue (3.141592653589793));
    EXPECT_EQ (math.getConstantValue (QualifiedId::fromString ("Math::FORTYTWO")), TypedValue (42.0));
}

TEST (TamoMathLibrary, RandomValuesStayBelowOneWithoutAllocating)
{
    Library r ("double f() { return Math.randomDouble(); }\nfloat g() { return Math.random(); }");
    ASSERT_EQ (r.error(), "");

    // The first value of this thread is made before counting: seeding allocates nothing either way.
    double sum = 0.0;
    int numAllocations = 0;
    {
        // The inner scope bounds the counted region. The lookups by name lie inside it, so the
        // zero expected below covers them along with the random functions.
        ScopedAllocationCounter counter;

        for (int i = 0; i < 10000; ++i)
        {
            const auto d = r.function().call<double>();
            const auto f = r.function ("g").call<float>();
            ASSERT_TRUE (d >= 0.0 && d < 1.0) << d;
            ASSERT_TRUE (f >= 0.0f && f < 1.0f) << f;
            sum += d;
        }

        numAllocations = counter.get();
    }

    EXPECT_EQ (numAllocations, 0);
    // The mean of 10000 even values between 0 and 1 has a standard deviation of about 0.003, so a
    // tolerance of 0.05 does not fail by chance.
    EXPECT_NEAR (sum / 10000.0, 0.5, 0.05);
}

//==============================================================================
TEST (TamoConsoleLibrary, PrintsReachTheDebugHandlerInOrder)
{
    ConsoleLibrary p ("float f(float x) { return Console.print(x); }\n"
               "int g(int x) { return Console.print(x) + 1; }\n"
               "double h(double x) { return Console.print(x); }");
    ASSERT_EQ (p.error(), "");

    float first = 0.0f;
    int second = 0;
    // The results are stored in outer variables and checked afterwards, which keeps the test
    // macros out of the counted region.
    const int numAllocations = allocationsOf ([&]
    {
        first = p.function().call<float> (0.5f);
        second = p.function ("g").call<int> (3);
    });

    EXPECT_EQ (numAllocations, 0) << "the calling thread only queues";
    EXPECT_EQ (first, 0.5f) << "print returns its argument";
    EXPECT_EQ (second, 4);
    EXPECT_EQ (p.function ("h").call<double> (0.25), 0.25);

    // This has to come before the flush: it shows that a print does not call the handler from
    // within the compiled function.
    EXPECT_TRUE (p.log.lines.isEmpty()) << "delivered on the message thread";
    p.console().flush();
    // One entry for each print, in call order across three functions and three types, with the
    // line break as part of the text.
    EXPECT_EQ (p.log.lines, juce::StringArray ({ "0.5\n", "3\n", "0.25\n" }));
    EXPECT_EQ (p.console().getNumDroppedMessages(), 0u);
}

TEST (TamoConsoleLibrary, AFullQueueDropsAndCountsWithoutWaiting)
{
    // 10,000 prints in one call.
    ConsoleLibrary p ("span<int, 10000> data;\n"
               "int f() { int n = 0; for (auto d : data) n += Console.print(1); return n; }\n"
               "int g(int x) { return Console.print(x); }");
    ASSERT_EQ (p.error(), "");

    int sum = 0;
    const int numAllocations = allocationsOf ([&] { sum = p.function().call<int>(); });

    // The loop adds what print returns, so 10000 shows that a print whose message is dropped still
    // returns its argument.
    EXPECT_EQ (sum, 10000) << "every print returned";
    EXPECT_EQ (numAllocations, 0);
    // Nothing empties the queue while the function runs, so it takes queueSize messages and the
    // rest are counted as dropped.
    EXPECT_EQ (p.console().getNumDroppedMessages(), (uint32_t) (10000 - ConsoleFunctions::queueSize));

    p.console().flush();
    // The extra line is the warning, which comes after the messages that did fit; the first print
    // is therefore still at index 0.
    ASSERT_EQ (p.log.lines.size(), ConsoleFunctions::queueSize + 1);
    EXPECT_EQ (p.log.lines[0], "1\n");
    EXPECT_EQ (p.log.lines.strings.getLast(), "WARNING: " + juce::String (10000 - ConsoleFunctions::queueSize)
                                                + " console messages were dropped: the console queue was full\n");

    // The queue has room again; the drops are told once.
    p.function ("g").call<int> (7);
    p.console().flush();
    // One line more than before, the 7. A repeated warning would make it two.
    EXPECT_EQ (p.log.lines.size(), ConsoleFunctions::queueSize + 2);
    EXPECT_EQ (p.log.lines.strings.getLast(), "7\n");
}

TEST (TamoConsoleLibrary, DumpStopAndTheirDescriptions)
{
    ConsoleLibrary p ("int counter = 41;\nint f(int x) { counter += x; Console.dump(); Console.stop(256); return counter; }");
    ASSERT_EQ (p.error(), "");

    // A condition whose low byte is 0 doesn't stop, and a disabled handler never waits.
    p.memory.getBreakpointHandler().enabled = true;
    // With the handler enabled, only the condition can keep the stop from taking effect. Getting
    // 41 + 1 = 42 back shows that execution went on past it.
    EXPECT_EQ (p.function().call<int> (1), 42);
    EXPECT_TRUE (p.memory.getBreakpointHandler().isRunning());

    p.console().flush();
    // The dump arrives as one log entry, even though its text spans several lines.
    ASSERT_EQ (p.log.lines.size(), 1);
    EXPECT_TRUE (p.log.lines[0].startsWith ("Dumping root data table\n")) << p.log.lines[0];
    EXPECT_TRUE (p.log.lines[0].contains ("counter")) << p.log.lines[0];
    EXPECT_TRUE (p.log.lines[0].endsWith ("\n"));

    const auto tree = p.console().createDocumentationTree();
    ASSERT_EQ (tree.getNumChildren(), 5);

    // Row i is compared with child i, so the order of the entries is checked along with their
    // text. The three print rows differ in argument type only.
    const char* expected[][3] = {
        { "Console::print", "prints a float value to the console", "(float value)" },
        { "Console::print", "prints a double value to the console", "(double value)" },
        { "Console::print", "prints a integer value to the console", "(int value)" },
        { "Console::stop", "Breaks the execution if condition is true and dumps all variables", "(int condition)" },
        { "Console::dump", "Dumps the current state of the class data", "()" },
    };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tree.getChild (i)["name"].toString(), expected[i][0]);
        EXPECT_EQ (tree.getChild (i)["description"].toString(), expected[i][1]);
        EXPECT_EQ (tree.getChild (i)["arguments"].toString(), expected[i][2]);
    }
}

// An expression of a node's property reaches Math through its own scope.
TEST (TamoMathLibrary, ExpressionsCallMath)
{
    // The two inputs used below take either side of max: 0.0 gives the constant 0.5, and 2.0 gives
    // the input itself.
    JitExpression e ("Math.max(input, 0.5) * Math.PI", nullptr);
    ASSERT_TRUE (e.isValid()) << e.getErrorMessage();
    EXPECT_EQ (e.getValue (0.0), 0.5 * 3.141592653589793);
    EXPECT_EQ (e.getValue (2.0), 2.0 * 3.141592653589793);
}

//==============================================================================
namespace
{
/** sfloat or sdouble in the class data, driven through three functions. */
juce::String smoothedClass (const char* type, const char* t)
{
    // The empty String comes first so that the + joins strings; two char pointers can't be added.
    // The type and t must belong together, as in sfloat with float. prepare and reset return a
    // step count and set returns the current value, so each call exposes state that a test can
    // compare.
    return juce::String() + type + " s;\n"
           "int prepare(double a, double b) { s.prepare(a, b); return s.numSteps; }\n"
           + t + " set(" + t + " v) { s.set(v); return s.get(); }\n"
           + t + " advance() { return s.advance(); }\n"
           "int reset() { s.reset(); return s.stepsToDo; }\n"
           + t + " get() { return s.get(); }\n"
           "int steps() { return s.stepsToDo; }\n";
}

// Needs a library whose functions have not been called yet, since the first checks rely on a value
// that was never prepared. The steps build on each other, and the state is left changed at the
// end.
template <typename T>
void checkRamp (const Library& c)
{
    SCOPED_TRACE (c.listing().containsIgnoreCase ("inline advance()") ? "inlined" : "called");

    // A set before any prepare jumps.
    EXPECT_EQ (c.function ("set").template call<T> (T (0.5)), T (0.5));
    EXPECT_EQ (c.function ("advance").template call<T>(), T (0.5));
    // Brings the value back to 0, the start of the ramp checked next. Without steps the set takes
    // effect at once.
    EXPECT_EQ (c.function ("set").template call<T> (T (0)), T (0));

    EXPECT_EQ (c.function ("prepare").template call<int> (1.0, 0.004), 4);
    EXPECT_EQ (c.function ("set").template call<T> (T (1)), T (0)) << "the ramp starts where the value is";

    // Four steps from 0 to 1 move by 0.25. advance returns the value from before its step, so the
    // first call gives 0 and the target appears on the fifth. These numbers are exact in float and
    // double, which allows an exact comparison.
    const T expected[] = { T (0), T (0.25), T (0.5), T (0.75), T (1) };

    for (auto e : expected)
        EXPECT_EQ (c.function ("advance").template call<T>(), e);

    EXPECT_EQ (c.function ("steps").template call<int>(), 0);
    EXPECT_EQ (c.function ("get").template call<T>(), T (1)) << "the fifth advance changed nothing";

    // reset in the middle of a ramp jumps to the target.
    c.function ("set").template call<T> (T (3));
    c.function ("advance").template call<T>();
    // The ramp from 1 to 3 has taken one of its four steps here. The reset drops the remaining
    // ones, so the advance below stays at 3.
    EXPECT_EQ (c.function ("reset").template call<int>(), 0);
    EXPECT_EQ (c.function ("get").template call<T>(), T (3));
    EXPECT_EQ (c.function ("advance").template call<T>(), T (3));
}

// Drives the called form, the inlined form and the native struct through one sequence of
// operations. All three must start from the same untouched state, as a difference left by an
// earlier call would carry on into later ones.
template <typename T>
void checkAgainstNative (const Library& called, const Library& inlined)
{
    SmoothedValue<T> native;
    // The fixed seed repeats the same sequence in each run, so the call number in a failure
    // message can be found again.
    std::mt19937 random (133);
    std::uniform_int_distribution<int> op (0, 9);
    std::uniform_real_distribution<double> value (-10.0, 10.0);

    for (int i = 0; i < 10000; ++i)
    {
        // Of ten equally likely values, 0 prepares, 1 and 2 set, 3 resets and 4 to 9 advance.
        // Ramps thus get time to move but are often interrupted.
        const auto k = op (random);
        T a = 0, b = 0, n = 0;

        if (k == 0)
        {
            // Rates run from -1000 to 1000, negative ones included, and times from 0 to 10. The
            // three forms have to agree on these odd inputs too, whatever step count comes out.
            const auto rate = value (random) * 100.0, ms = std::abs (value (random));
            // Step counts are ints, converted to T so that one pair of checks at the end of the
            // loop serves all four kinds of call.
            n = (T) called.function ("prepare").template call<int> (rate, ms);
            a = (T) inlined.function ("prepare").template call<int> (rate, ms);
            SmoothedValue<T>::prepare (&native, rate, ms);
            b = (T) native.numSteps;
        }
        else if (k <= 2)
        {
            const auto v = (T) value (random);
            n = called.function ("set").template call<T> (v);
            a = inlined.function ("set").template call<T> (v);
            SmoothedValue<T>::set (&native, v);
            b = SmoothedValue<T>::get (&native);
        }
        else if (k == 3)
        {
            n = (T) called.function ("reset").template call<int>();
            a = (T) inlined.function ("reset").template call<int>();
            SmoothedValue<T>::reset (&native);
            b = (T) native.stepsToDo;
        }
        else
        {
            n = called.function ("advance").template call<T>();
            a = inlined.function ("advance").template call<T>();
            b = SmoothedValue<T>::advance (&native);
        }

        // Checked after each operation, so a failure names the first call where the forms part. An
        // assertion stops the loop, as later results would only repeat the difference.
        ASSERT_EQ (bitsOf (n), bitsOf (b)) << "call " << i << ", kind " << k;
        ASSERT_EQ (bitsOf (a), bitsOf (b)) << "call " << i << ", kind " << k;
    }
}
} // namespace

TEST (TamoSmoothedValues, RampsInlinedAndCalled)
{
    const Library floatCalled (smoothedClass ("sfloat", "float")), floatInlined (smoothedClass ("sfloat", "float"), true);
    const Library doubleCalled (smoothedClass ("sdouble", "double")), doubleInlined (smoothedClass ("sdouble", "double"), true);

    for (auto* c : { &floatCalled, &floatInlined, &doubleCalled, &doubleInlined })
        ASSERT_EQ (c->error(), "");

    // Without these checks the inlined libraries could fall back to calls, and the ramps below
    // would test the same path twice.
    EXPECT_TRUE (floatInlined.listing().contains ("inline advance()")) << floatInlined.listing();
    EXPECT_TRUE (floatInlined.listing().contains ("Inlined sfloat::set"));
    EXPECT_TRUE (doubleInlined.listing().contains ("inline get()"));
    EXPECT_FALSE (floatCalled.listing().contains ("inline advance()"));

    checkRamp<float> (floatCalled);
    checkRamp<float> (floatInlined);
    checkRamp<double> (doubleCalled);
    checkRamp<double> (doubleInlined);
}

TEST (TamoSmoothedValues, InlinedAndNativeAgreeOverRandomCalls)
{
    // New libraries, because the native struct each is compared with also starts out unused.
    const Library floatCalled (smoothedClass ("sfloat", "float")), floatInlined (smoothedClass ("sfloat", "float"), true);
    const Library doubleCalled (smoothedClass ("sdouble", "double")), doubleInlined (smoothedClass ("sdouble", "double"), true);
    ASSERT_EQ (floatInlined.error(), "");
    ASSERT_EQ (doubleInlined.error(), "");

    checkAgainstNative<float> (floatCalled, floatInlined);
    checkAgainstNative<double> (doubleCalled, doubleInlined);
}

//==============================================================================
// The event's bytes through the getters, each byte 0 to 255, inlined and called.
TEST (TamoEventType, GettersGiveEveryByteZeroExtended)
{
    const char* source = "OrvaEvent e;\n"
                         "int channel(int word) { e.dword1 = word; return e.getChannel(); }\n"
                         "int number(int word) { e.dword1 = word; return e.getNoteNumber(); }\n"
                         "int velocity(int word) { e.dword1 = word; return e.getVelocity(); }\n";

    for (const bool inlining : { false, true })
    {
        Library c (source, inlining);
        ASSERT_EQ (c.error(), "");
        // The zero extending load belongs to the inlined getters, so its presence tells which form
        // was compiled.
        EXPECT_EQ (c.listing().contains ("movzx"), inlining) << c.listing();

        for (int b = 0; b < 256; ++b)
        {
            // The other bytes set: only the getter's own byte counts.
            const auto others = (int) 0x5a5a5a5au;
            // Clears the byte at the shift and puts b there: with shift 16 and b 0x12, 0x5a5a5a5a
            // becomes 0x5a125a5a.
            const auto word = [&] (int shift) { return (others & ~(0xff << shift)) | (b << shift); };

            // The channel is bits 8 to 15, the note number 16 to 23 and the velocity 24 to 31.
            // From b = 128 on, the velocity sets the sign bit of the word: a signed shift would
            // turn 255 into -1.
            ASSERT_EQ (c.function ("channel").call<int> (word (8)), b) << inlining;
            ASSERT_EQ (c.function ("number").call<int> (word (16)), b) << inlining;
            ASSERT_EQ (c.function ("velocity").call<int> (word (24)), b) << inlining;
        }
    }
}

TEST (TamoEventType, SettersWriteTheirByte)
{
    // The functions clear dword1 first, so what they return is only what the setter wrote. dword2
    // is set to -1 as a marker that a setter reaching past its own word would damage.
    const char* source = "OrvaEvent e;\n"
                         "int note(int v) { e.dword1 = 0; e.dword2 = -1; e.setNoteNumber(v); return e.dword1; }\n"
                         "int velocity(int v) { e.dword1 = 0; e.setVelocity(v); return e.dword1; }\n"
                         "int channel(int v) { e.dword1 = 0; e.setChannel(v); return e.dword1; }\n"
                         "int untouched() { return e.dword2; }\n";

    struct Row
    {
        const char* function;
        int value;
        int shift;
        int expected;
    };

    // The note setter takes the low byte first and then limits it to 127: 300 gives 44, 256 gives
    // 0, and -1 gives 255 and so 127. Limiting first would give 127 for 256. The velocity and
    // channel rows show the same cut to the low byte: 300 to 44 and 257 to 1.
    const Row rows[] = {
        { "note", 200, 16, 127 },
        { "note", 60, 16, 60 },
        { "note", 256, 16, 0 },
        { "note", 300, 16, 44 },
        { "note", -1, 16, 127 },
        { "velocity", 300, 24, 44 },
        { "velocity", 100, 24, 100 },
        { "channel", 16, 8, 16 },
        { "channel", 257, 8, 1 },
    };

    for (const bool inlining : { false, true })
    {
        Library c (source, inlining);
        ASSERT_EQ (c.error(), "");

        for (const auto& r : rows)
        {
            // Compares the whole word and not just the one byte, so a setter that touches a
            // neighbouring byte fails too.
            EXPECT_EQ (c.function (r.function).call<int> (r.value), r.expected << r.shift) << r.function << " " << r.value << " " << inlining;
            // The first row must be a note: only that function sets dword2 to -1, and the later
            // velocity and channel rows rely on the value staying in the class data.
            EXPECT_EQ (c.function ("untouched").call<int>(), -1);
        }
    }
}

//==============================================================================
TEST (TamoBuiltinTypes, RegisteredOnceAndReused)
{
    // Uses a compiler directly and not a Library, since the test registers the types a second time
    // on the same one.
    GlobalScope memory;
    Compiler compiler (memory);
    compiler.registerBuiltinTypes();

    const char* names[] = { "sfloat", "sdouble", "PrepareSpecs", "OrvaEvent" };
    ComplexType::Ptr first[4];

    for (int i = 0; i < 4; ++i)
    {
        // Keeps the pointers from the first registration: identity with these, and not just equal
        // names, later shows that the types were reused.
        first[i] = compiler.getComplexType (QualifiedId (juce::Identifier (names[i])));
        ASSERT_NE (first[i], nullptr) << names[i];
    }

    auto& handler = compiler.getNamespaceHandler();
    auto chain = handler.getVariadicTypeForId (QualifiedId::fromString ("container::chain"));
    ASSERT_NE (chain, nullptr);

    juce::StringArray chainFunctions;

    for (const auto& f : chain->functions)
        chainFunctions.add (f.getSignature());

    EXPECT_EQ (chainFunctions, juce::StringArray ({ "void reset()", "void processSingle(span<float, 2> processSingle::frameData)",
                                                    "void prepare(PrepareSpecs prepare::ps)", "any& get()" }))
        << chainFunctions.joinIntoString ("; ");

    // The frame and the specs are passed by reference.
    EXPECT_TRUE (chain->functions[1].args[0].typeInfo.isReference());
    EXPECT_TRUE (chain->functions[2].args[0].typeInfo.isReference());
    // Index 2 in the list of names is PrepareSpecs; the argument must refer to that very type
    // object, not to a lookalike.
    EXPECT_EQ (chain->functions[2].args[0].typeInfo.getComplexType(), first[2]);

    const auto numTypes = handler.getNumComplexTypes();
    compiler.registerBuiltinTypes();
    // An unchanged count shows that no second set of types was added beside the first, which the
    // lookups by name alone might hide.
    EXPECT_EQ (handler.getNumComplexTypes(), numTypes);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (compiler.getComplexType (QualifiedId (juce::Identifier (names[i]))), first[i]) << names[i];

    EXPECT_EQ (handler.getVariadicTypeForId (QualifiedId::fromString ("container::chain")), chain);

    struct Layout
    {
        const char* type;
        uint64_t size;
        juce::StringArray members;
        std::vector<uint64_t> offsets;
    };

    // The sizes follow from the members: sfloat has four floats and two ints, 6 * 4 = 24 bytes;
    // sdouble has four doubles up to offset 32 and two ints, 40 bytes. No layout here has padding.
    const Layout layouts[] = {
        { "sfloat", 24, { "value", "targetValue", "delta", "stepDivider", "numSteps", "stepsToDo" }, { 0, 4, 8, 12, 16, 20 } },
        { "sdouble", 40, { "value", "targetValue", "delta", "stepDivider", "numSteps", "stepsToDo" }, { 0, 8, 16, 24, 32, 36 } },
        { "PrepareSpecs", 16, { "sampleRate", "blockSize", "numChannels" }, { 0, 8, 12 } },
        { "OrvaEvent", 16, { "dword1", "dword2", "dword3", "dword4" }, { 0, 4, 8, 12 } },
    };

    for (const auto& l : layouts)
    {
        // Members and offsets are known to StructType only, so the type found by name has to be
        // one.
        auto* st = dynamic_cast<StructType*> (compiler.getComplexType (QualifiedId (juce::Identifier (l.type))).get());
        ASSERT_NE (st, nullptr);
        EXPECT_EQ (st->getByteSize(), l.size) << l.type;
        EXPECT_TRUE (st->isExternalLayout());
        ASSERT_EQ (st->getNumMembers(), l.members.size());

        for (int i = 0; i < l.members.size(); ++i)
            EXPECT_EQ (st->getMemberOffset (l.members[i]), l.offsets[(size_t) i]) << l.type << "." << l.members[i];

        // Every member starts at 0.
        std::vector<uint8_t> bytes (l.size, 0xff);
        // The buffer is filled with 0xff beforehand, so a byte that the initialiser leaves out
        // stays visible in the check below.
        ASSERT_TRUE (st->initialise (bytes.data(), st->makeDefaultInitialiserList()).wasOk());
        EXPECT_TRUE (std::all_of (bytes.begin(), bytes.end(), [] (uint8_t b) { return b == 0; })) << l.type;
    }

    // A source names them without declaring them.
    auto obj = compiler.compileJitObject ("PrepareSpecs ps;\nint f() { ps.blockSize = 512; return ps.blockSize; }");
    // The text is checked before the call, because a source that failed to compile has no function
    // to run.
    ASSERT_EQ (compiler.getErrorMessage(), "");
    EXPECT_EQ (obj["f"].call<int>(), 512);
}

} // namespace tamo_test
