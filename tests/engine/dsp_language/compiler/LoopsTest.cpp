/*
 * Compiles short DSL sources in memory, runs the resulting functions from C++ and compares their
 * results, side effects, error record and listing with numbers worked out by hand or by a small
 * C++ model. A Program owns one compiled source, from its scope to its functions, and
 * GuardedSamples supplies blocks that fault when overrun. Class variables and the error record
 * live as long as their Program, so a result can depend on the calls before it; tests reset that
 * state or build a new Program. Where a budget matters, it is set and the record cleared before
 * the call, and the record is read after it.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/GuardedMemory.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"
#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace tamo_test
{
namespace
{
/** A class compiled over its own global scope (guard pages on), optimised or not. */
struct Program
{
    // The scope gets its settings and then the caller's prepare hook before a Compiler is built on
    // it and the source compiled. A failed compile doesn't stop the constructor, so a test has to
    // assert that error() is empty before it uses the functions or the error record.
    explicit Program (const juce::String& source, bool optimise = false, std::function<void (GlobalScope&)> prepare = {})
    {
        memory.setUseGuardPages (true);

        if (optimise)
            for (auto o : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
                memory.addOptimization (o);

        // A default-constructed std::function tests false; calling it without this check would
        // throw std::bad_function_call.
        if (prepare)
            prepare (memory);

        compiler = std::make_unique<Compiler> (memory);
        obj = compiler->compileJitObject (source);
    }

    juce::String error() const { return compiler->getErrorMessage(); }
    // Looks the function up by name at each call; the default is why most single-function sources
    // call their entry point f.
    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }
    // Hands out the object's own record rather than a copy, so a reference taken once shows the
    // errors of later calls too. The pointer is dereferenced unchecked, which is one more reason
    // to assert error() first.
    RuntimeErrorRecord& errors() const { return *obj.getRuntimeErrors(); }
    juce::String listing() const { return compiler->getAssemblyCode(); }
    juce::String tree() const { return compiler->dumpSyntaxTree(); }

    // Declared before the compiler and the object so that it is destroyed after both: members go
    // in reverse order, and the compiler was built on this scope.
    GlobalScope memory;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

/** Samples that end against a page without access: a step past the last one faults. */
struct GuardedSamples
{
    // Makes n floats whose end is the end of the allocation. At least one float is allocated, so
    // that a count of zero still has a page to stand against.
    explicit GuardedSamples (int n) : size (n)
    {
        EXPECT_TRUE (memory.allocate (sizeof (float) * (size_t) juce::jmax (n, 1), alignof (float), true));
        // The offset is 1 for n = 0 and 0 otherwise: an empty block points just past its single
        // float, where even the first read would fault, and eight samples start at the
        // allocation's first byte.
        samples = static_cast<float*> (memory.getData()) + (juce::jmax (n, 1) - n);
    }

    // The size word is passed apart from the real size so that a test can set bits above the
    // count. The block points into this object's memory, which therefore has to outlive the call.
    TypedValue block (int sizeWord) const { return TypedValue::makeBlock (samples, sizeWord); }

    GuardedMemory memory;
    int size;
    float* samples = nullptr;
};

// Counts the places where the word starts. The search resumes one character after each hit, so
// overlapping hits would count separately; indexOf returns -1 when no more are left, which ends
// the loop.
int countOf (const juce::String& text, const juce::String& word)
{
    int n = 0;

    for (int i = text.indexOf (word); i >= 0; i = text.indexOf (i + 1, word))
        ++n;

    return n;
}

/** The listing of one function's code: from its header to the next one. */
juce::String functionListing (const juce::String& listing, const juce::String& signature)
{
    // The header is kept without its preceding newline, so the second search, which wants a
    // newline first, can't stop at it and finds the next function instead. The start of a
    // signature, such as "int change(", is enough. An unknown signature gives an empty string, and
    // the last function runs to the end of the listing.
    return listing.fromFirstOccurrenceOf ("; function " + signature, true, false).upToFirstOccurrenceOf ("\n; function ", false, false);
}
} // namespace

//==============================================================================
// A block loop walks the low 28 bits' count of samples, writes back what the
// body wrote, and never runs its body for an empty block; calls allocate nothing.
TEST (TamoLoops, BlockLoopsVisitTheCountOfTheirSizeWord)
{
    // The counter is a class variable and f returns it, so its value builds up over the calls made
    // on one Program.
    const char* source = "int counter = 0;\n"
                         "block twice(block b) { for (auto& s : b) s *= 2.0f; return b; }\n"
                         "int f(block b) { for (auto& s : b) { s += 1.0f; counter += 1; } return counter; }\n";

    for (const bool optimise : { false, true })
    {
        // Names the mode in a failure message, as both modes run the same expectations.
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        // A failed compile ends the test here, before a function that doesn't exist is called.
        ASSERT_EQ (p.error(), "");

        GuardedSamples wave (512);
        std::vector<float> original (512);

        for (int i = 0; i < 512; ++i)
            original[(size_t) i] = wave.samples[i] = 0.5f * std::sin ((float) i * 0.1f);

        {
            // The inner braces bound what is counted: the function lookup, the making of the block
            // and the call itself, but not the vector and the samples set up above.
            ScopedAllocationCounter allocations;
            p.function ("twice").call<TypedValue> (wave.block (512));
            EXPECT_EQ (allocations.get(), 0);
        }

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (wave.samples[i], original[(size_t) i] * 2.0f) << i;

        // Bits above the low 28 of the size word are not part of the count.
        GuardedSamples eight (8);
        // 5 << 28 sets bits 28 and 30, which makes the word 1342177288, while its low 28 bits
        // still say 8. Taking the whole word as the count would run into the guard page at the
        // ninth sample.
        EXPECT_EQ (p.function().call<int> (eight.block (8 | (5 << 28))), 8);
        // The last sample went from 0 to 1, so the loop reached the end of the block and visited
        // it once.
        EXPECT_EQ (eight.samples[7], 1.0f);

        // An empty block at the guard page: nothing is read, written or counted.
        GuardedSamples none (0);
        p.function ("twice").call<TypedValue> (none.block (0));
        // f still returns 8, the count left by the call on the eight samples, because an empty
        // block adds nothing to the counter.
        EXPECT_EQ (p.function().call<int> (none.block (0)), 8);
        // The word is 268435456, not zero, yet its low 28 bits are: a loop that tested the whole
        // word for emptiness would enter its body here.
        EXPECT_EQ (p.function().call<int> (none.block (1 << 28)), 8);
        EXPECT_FALSE (p.errors().hasError());
    }
}

// The tree names the container's kind and the iterator's type; the listing
// marks the loops; the element is read first unless the body starts by
// overwriting it, and stored only when the body writes it.
TEST (TamoLoops, TreesAndListingsShowHowTheyLoop)
{
    // One source with the texts its tree and listing must contain and the number of sample moves
    // expected. The moves are counted over the whole listing, which is why the rows that count
    // them hold a single function.
    struct Row
    {
        const char* source;
        juce::StringArray inTree;
        juce::StringArray inListing;
        int elementReads;
        int elementWrites;
    };

    // -1: not counted (the sample moves of the loop: reads into and writes from a register).
    const Row rows[] = {
        { "span<double, 3> d;\ndouble f() { double s = 0.0; for (auto v : d) s += v; return s; }",
          { "LoopType=Span, LoadIterator=1, Iterator=double " }, { "loop_span {", "loop_span }" }, -1, -1 },
        { "span<int, 3> d;\nint f() { dyn<int> view = d; int s = 0; for (auto v : view) s += v; return s; }",
          { "LoopType=Block, LoadIterator=1, Iterator=int " }, { "loop_span {", "loop_span }" }, -1, -1 },
        { "float f(block b) { float s = 0.0f; for (auto v : b) s += v; return s; }",
          { "LoopType=CustomObject, LoadIterator=1, Iterator=float " }, { "loop_block {", "loop_block }" }, 1, 0 },
        { "void f(block b) { for (auto& v : b) v = 0.5f; }", { "LoadIterator=0" }, {}, 0, 1 },
        { "void f(block b) { for (auto& v : b) v += 0.5f; }", { "LoadIterator=1" }, {}, 1, 1 },
        { "void f(block b) { for (auto& v : b) v = v * 0.5f; }", { "LoadIterator=1" }, {}, 1, 1 },
        { "int n = 0;\nvoid f(block b) { for (auto& v : b) n += 1; }", { "LoadIterator=1" }, {}, 1, 0 },
        // A write that doesn't run on every path keeps the read.
        { "void f(block b, int c) { for (auto& v : b) { if (c > 0) v = 1.0f; } }", { "LoadIterator=1" }, {}, 1, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.source);
        Program p (row.source);
        ASSERT_EQ (p.error(), "");

        const auto tree = p.tree(), listing = p.listing();

        for (const auto& t : row.inTree)
            EXPECT_TRUE (tree.contains (t)) << t << "\n" << tree;

        for (const auto& t : row.inListing)
            EXPECT_TRUE (listing.contains (t)) << t << "\n" << listing;

        // Sample moves address a register ([rdx]); constants are read from labels.
        juce::StringArray lines;
        // The listing is split so that each instruction can be judged by how its line starts.
        lines.addLines (listing);
        int reads = 0, writes = 0;

        for (const auto& line : lines)
        {
            // A load names the xmm register first and a memory operand second: "movss xmm0, dword
            // ptr [rdx]" counts, a constant addressed by a label doesn't. The && binds tighter
            // than the ?:, so both conditions decide between 1 and 0.
            reads += line.startsWith ("movss xmm") && line.contains ("ptr [r") ? 1 : 0;
            // A store has the memory operand first, as in "movss dword ptr [rdx], xmm0", so the
            // start of the line is enough to tell it from a load.
            writes += line.startsWith ("movss dword ptr [r") ? 1 : 0;
        }

        // A negative expectation skips the check; the span rows use that, since they are here for
        // their tree text and loop marks.
        if (row.elementReads >= 0)
        {
            EXPECT_EQ (reads, row.elementReads) << listing;
        }

        if (row.elementWrites >= 0)
        {
            EXPECT_EQ (writes, row.elementWrites) << listing;
        }
    }
}

// Every iteration takes one of the call's budget: nested loops over a million
// elements end after the budget's runs, recording the inner loop's line; the
// next call starts with the whole budget again.
TEST (TamoLoops, TheBudgetEndsLoopsAndEachCallStartsAfresh)
{
    const char* source = "span<float, 1048576> big;\n"
                         "span<float, 8> small;\n"
                         "int counter = 0;\n"
                         "int f()\n"
                         "{\n"
                         "    for (auto& a : big)\n"
                         "        for (auto& b : big)\n"
                         "            counter += 1;\n"
                         "    return counter;\n"
                         "}\n"
                         "int g() { int n = 0; for (auto s : small) n += 1; return n; }\n";

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        ASSERT_EQ (p.error(), "");

        auto& errors = p.errors();
        // The span has 1048576 elements, more than this budget, so even a single pass of the inner
        // loop can't finish.
        errors.setLoopBudget (1000000);
        errors.clear();

        int first = 0;

        {
            ScopedAllocationCounter allocations;
            first = p.function().call<int>();
            EXPECT_EQ (allocations.get(), 0);
        }

        EXPECT_LE (first, 1000000);
        // The outer loop takes one iteration, which leaves 999999 for the inner one, and each of
        // those adds one to the counter. The bounds allow for a small difference in where exactly
        // the budget stops the loop.
        EXPECT_GE (first, 1000000 - 2);
        EXPECT_EQ (errors.toString(), "Line 7: Loop budget exceeded: 1000000");

        // Fresh budget for the next call, also before the error is cleared.
        EXPECT_EQ (p.function ("g").call<int>(), 8);
        errors.clear();
        EXPECT_EQ (p.function ("g").call<int>(), 8);
        EXPECT_FALSE (errors.hasError());

        // The counter was never reset, so this call goes on from the first one's value and the
        // difference is its own work. A budget that wasn't renewed would give about zero.
        const auto second = p.function().call<int>() - first;
        EXPECT_GT (second, 1000000 - 3);
        EXPECT_LE (second, 1000000);
        // The record was cleared before this call and g added no error, so both counts come from
        // f: once the inner loop has spent the budget, the outer loop finds nothing left for its
        // next iteration.
        EXPECT_EQ (errors.count, 2) << "the inner loop and then the outer loop ran out";

        errors.setLoopBudget (0);
        // With a budget of zero the loop in g doesn't run once, and the function still returns
        // normally with its n of 0.
        EXPECT_EQ (p.function ("g").call<int>(), 0);
        EXPECT_EQ (errors.toString(), "Line 7: Loop budget exceeded: 1000000") << "the first error stays";
    }
}

// A loop that leaves early by a break or a return has taken only its
// iterations of the budget: the loops after it in the call get the rest.
TEST (TamoLoops, TheBudgetLeftByALoopThatEndsEarlyStaysForTheNext)
{
    const char* source = "span<float, 8> s;\n"
                         "int untilBreak(int stopAt) { int n = 0; for (auto x : s) { n += 1; if (n == stopAt) break; }\n"
                         "    for (auto x : s) n += 100;\n"
                         "    return n; }\n"
                         "int untilReturn() { int n = 0; for (auto x : s) { n += 1; if (n == 3) return n; } return n; }\n"
                         "int afterReturn() { int n = untilReturn();\n"
                         "    for (auto x : s) n += 100;\n"
                         "    return n; }\n";

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        ASSERT_EQ (p.error(), "");

        auto& errors = p.errors();
        errors.setLoopBudget (10);
        errors.clear();

        // 3 iterations, then 7 of the 8 of the second loop.
        EXPECT_EQ (p.function ("untilBreak").call<int> (3), 703);
        // The error belongs to the second loop, since the first one left by its break with budget
        // to spare.
        EXPECT_EQ (errors.toString(), "Line 3: Loop budget exceeded: 10");

        errors.clear();
        // The three iterations run inside untilReturn count against the same budget as the
        // caller's loop: 10 - 3 leaves 7, so the result is 3 + 7 * 100. Had the called function
        // lost or renewed the budget, the hundreds would differ.
        EXPECT_EQ (p.function ("afterReturn").call<int>(), 703);
        EXPECT_EQ (errors.toString(), "Line 7: Loop budget exceeded: 10");

        // Within the budget: no error.
        errors.clear();
        // 11 is exactly 3 + 8, the least that lets both loops finish; giving back one iteration
        // too few after the break would show as an error here.
        errors.setLoopBudget (11);
        EXPECT_EQ (p.function ("untilBreak").call<int> (3), 803);
        EXPECT_FALSE (errors.hasError()) << errors.toString();
    }
}

// Class variables a loop reads and writes hold their values wherever the
// loop ends (its end, a break, a return, a spent budget), and a function
// the body calls sees them as they are.
TEST (TamoLoops, ClassVariablesAreCurrentWhereverALoopEnds)
{
    // The getters stand apart from the loops so that each value is read from the class's memory by
    // a later call, after any register that held it in the loop is gone.
    const char* source = "span<float, 8> s;\n"
                         "double acc = 0.0;\n"
                         "int n = 0;\n"
                         "float last = 0.0f;\n"
                         "int fill() { float v = 1.0f; for (auto& x : s) { x = v; v += 1.0f; } return 0; }\n"
                         "int reset() { acc = 0.0; n = 0; last = 0.0f; return 0; }\n"
                         "double getAcc() { return acc; }\n"
                         "int getN() { return n; }\n"
                         "float getLast() { return last; }\n"
                         "int readN() { return n; }\n"
                         "int untilBreak(int stopAt) { for (auto x : s) { acc += x; n++; last = x; if (n == stopAt) break; } return 0; }\n"
                         "int untilReturn(int stopAt) { for (auto x : s) { acc += x; ++n; if (n == stopAt) return n * 10; } return n; }\n"
                         "int throughCall() { for (auto& x : s) { n += 1; x = (float)readN(); acc += x; } return 0; }\n";

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        ASSERT_EQ (p.error(), "");

        auto& errors = p.errors();
        // Calls a function without arguments and expects 0, which is why fill, reset and
        // throughCall return 0 instead of being void.
        auto call = [&] (const char* name) { EXPECT_EQ (p.function (name).call<int>(), 0); };
        // Writes 1 to 8 into the span. Once per Program is enough: untilBreak and untilReturn take
        // copies of the elements and leave the span as it is.
        call ("fill");

        // One way for the loop to end, with the three class variables as they must stand
        // afterwards.
        struct Row
        {
            int stopAt, budget;
            double acc;
            int n;
            float last;
        };

        // Values 1..8: the loop ends at the break, at its end, or when the budget is spent.
        const Row rows[] = { { 3, 100, 6.0, 3, 3.0f }, { 100, 100, 36.0, 8, 8.0f }, { 100, 5, 15.0, 5, 5.0f }, { 1, 100, 1.0, 1, 1.0f } };

        for (const auto& r : rows)
        {
            SCOPED_TRACE (r.stopAt);
            // n has to start at zero for each row because untilBreak compares it with stopAt; a
            // leftover count could pass the stop value without ever meeting it.
            call ("reset");
            errors.setLoopBudget (r.budget);
            errors.clear();
            EXPECT_EQ (p.function ("untilBreak").call<int> (r.stopAt), 0);
            // Sums of small whole numbers are exact in a double, so no tolerance is needed.
            EXPECT_EQ (p.function ("getAcc").call<double>(), r.acc);
            EXPECT_EQ (p.function ("getN").call<int>(), r.n);
            EXPECT_EQ (p.function ("getLast").call<float>(), r.last);
            // Rows with a budget below the eight elements have a stop value past the end, so in
            // them the budget is what ends the loop, and it must be recorded.
            EXPECT_EQ (errors.hasError(), r.budget < 8);
        }

        errors.setLoopBudget (100);
        errors.clear();
        call ("reset");
        // 40 is n * 10 from inside the loop; reaching the end would return 8. The sum is then 1 +
        // 2 + 3 + 4 = 10.
        EXPECT_EQ (p.function ("untilReturn").call<int> (4), 40);
        EXPECT_EQ (p.function ("getAcc").call<double>(), 10.0);
        EXPECT_EQ (p.function ("getN").call<int>(), 4);

        // Each call reads the count the loop has written so far.
        call ("reset");
        // readN returns 1 to 8 in turn if n is in memory before each call, and these add up to 36.
        // A count kept just in a register would make readN return an old value. The loop
        // overwrites the span, so it comes last in this pass.
        call ("throughCall");
        EXPECT_EQ (p.function ("getAcc").call<double>(), 36.0);
        EXPECT_EQ (p.function ("getN").call<int>(), 8);
        EXPECT_FALSE (errors.hasError());
    }
}

//==============================================================================
// Constant lists become stores of their bytes, copies of up to eight chunks
// moves and longer ones a loop; float4 data at any alignment is moved unaligned.
TEST (TamoComplexValues, ConstantsAndCopiesBecomeMoves)
{
    // The sizes select the cases: P has 12 bytes, the float span in four 16, Sixty4 64 and Big
    // 144.
    const char* source = "struct P { float a = 0.0f; float b = 0.0f; float c = 0.0f; };\n"
                         "struct Sixty4 { span<float, 16> v; };\n"
                         "struct Big { span<double, 18> v; };\n"
                         "Sixty4 s1;\nSixty4 s2;\nBig b1;\nBig b2;\n"
                         "float three() { P p = { 1.0f, 2.0f, 3.0f }; return p.c; }\n"
                         "float four() { span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f }; return s[3]; }\n"
                         "void copy64() { s1 = s2; }\n"
                         "void copy144() { b1 = b2; }\n"
                         "int change(P p) { p.a = 100.0f; return (int) p.a; }\n"
                         "int byValue() { P local = { 1.0f, 2.0f, 3.0f }; return change(local) + (int) local.a; }\n";

    // Compiled plain, without the inlining pass, so that change stays a function of its own and
    // byValue really passes a struct.
    Program p (source);
    ASSERT_EQ (p.error(), "");
    EXPECT_EQ (p.function ("three").call<float>(), 3.0f);
    EXPECT_EQ (p.function ("four").call<float>(), 4.0f);
    // change sets its own copy to 100 and returns that, while the caller's local.a stays 1: 100 +
    // 1. A shared struct would give 200.
    EXPECT_EQ (p.function ("byValue").call<int>(), 101);

    const auto listing = p.listing();
    const auto three = functionListing (listing, "float three()");
    // Three floats of four bytes each become three stores of four bytes.
    EXPECT_EQ (countOf (three, "mov dword ptr ["), 3) << three;
    // 1065353216 is 0x3F800000, the bits of 1.0f: the float is stored as an integer constant.
    EXPECT_TRUE (three.contains ("1065353216")) << three;

    const auto four = functionListing (listing, "float four()");
    // The 16 bytes take one load and one store.
    EXPECT_EQ (countOf (four, "movups"), 2) << four;
    // movaps faults on an address that isn't a multiple of 16, so it must not be used for data
    // that may lie at any alignment.
    EXPECT_FALSE (four.contains ("movaps")) << four;

    const auto copy64 = functionListing (listing, "void copy64()");
    // 64 bytes are four chunks of 16, each with a load and a store, which makes eight moves.
    EXPECT_EQ (countOf (copy64, "movups"), 8) << copy64;
    // Without a conditional jump back there is no loop: the chunks are written out one after
    // another.
    EXPECT_FALSE (copy64.contains ("jne")) << copy64;

    const auto copy144 = functionListing (listing, "void copy144()");
    // 144 bytes are nine chunks, one beyond the eight that are written out, so a single load and
    // store stand in a loop that jne closes.
    EXPECT_EQ (countOf (copy144, "movups"), 2) << copy144;
    EXPECT_TRUE (copy144.contains ("jne")) << copy144;

    // A struct passed by value is copied once, by the caller.
    const auto byValue = functionListing (listing, "int byValue()");
    // The listing marks each argument copy with this text, so counting it in the caller and in the
    // called function shows which of them copies.
    EXPECT_EQ (countOf (byValue, "Copy complex type argument"), 1) << byValue;
    EXPECT_EQ (countOf (functionListing (listing, "int change("), "Copy complex type argument"), 0);
}

// A wrap holds 0 to N - 1 after any int, as the type's own wrap does.
TEST (TamoComplexValues, WrapsHoldZeroToTheLimitLessOne)
{
    // Both ends of the int range are included, with values on either side of zero and of the small
    // limits.
    const int values[] = { INT_MIN, -13, -7, -4, -3, -1, 0, 1, 2, 3, 5, 13, INT_MAX };

    // Powers of two stand beside other limits because the two can be reduced in different ways, by
    // a mask or by a division; with a limit of 1 the one possible result is 0.
    for (const int limit : { 1, 2, 3, 4, 5, 7, 8, 16 })
    {
        // The limit is part of the type, so each one needs a source and a Program of its own.
        Program p ("int f(int x) { wrap<" + juce::String (limit) + "> w; w = x; return w; }");
        ASSERT_EQ (p.error(), "");
        const WrapType type (limit);

        for (const int v : values)
        {
            const auto r = p.function().call<int> (v);
            EXPECT_EQ (r, type.wrap (v)) << "wrap<" << limit << "> = " << v;
            // Checked apart from the comparison with WrapType, so a result outside the range is
            // caught even if both sides agree on it.
            EXPECT_TRUE (r >= 0 && r < limit) << "wrap<" << limit << "> = " << v;
        }
    }

    // Fixed numbers anchor the reference itself: -1 wraps to 2, where the C++ remainder would give
    // -1.
    EXPECT_EQ (WrapType (3).wrap (-1), 2);
    EXPECT_EQ (WrapType (4).wrap (5), 1);
}

// Sizes past the limits are located errors made before anything is allocated.
TEST (TamoComplexValues, HostileSizesAreRefusedWithoutAllocating)
{
    juce::String twenty;

    for (int i = 0; i < 20; ++i)
        twenty << "span<double, 1048576> d" << i << ";\n";

    struct Row
    {
        juce::String source;
        const char* error;
    };

    // One span of 4 MiB is too large by itself. The nested one would need 2^42 bytes, which a
    // 32-bit size would cut to zero and let through. In the third row each span takes 160000 bytes
    // and fits into 262144, but the two together don't, so the sum has to be checked.
    const Row rows[] = {
        { "float f()\n{\n  span<float, 1048576> s;\n  return 0.0f;\n}", "Line 3: Stack objects exceed the limit of 256 KiB" },
        { "float f()\n{\n  span<span<float, 1048576>, 1048576> s;\n  return 0.0f;\n}", "Line 3: Stack objects exceed the limit of 256 KiB" },
        { "float f()\n{\n  span<float, 40000> a, b;\n  return 0.0f;\n}", "Line 3: Stack objects exceed the limit of 256 KiB" },
        { twenty + "double f() { return d19[0]; }", "Line 9: Class data exceeds the limit of 64 MiB" },
    };

    for (const auto& row : rows)
    {
        // The last source is long, so the trace shows just its start.
        SCOPED_TRACE (row.source.substring (0, 60));
        // Reset right before the compile so that the strings built for the rows and the trace
        // don't count.
        largestAllocation = 0;
        Program p (row.source);
        EXPECT_EQ (p.error(), row.error);
        // 1 MiB leaves room for the compile's own work but is below each of the spans in the
        // first, second and last rows, so a span allocated before the check would show.
        EXPECT_LT (largestAllocation.load(), (size_t) 1 << 20);
    }
}

//==============================================================================
namespace
{
// Scans the whole table and skips unused slots. It returns nullptr for a name that wasn't
// recorded, which tests use to prove an absence too; so assert that the result isn't null before
// reading a value from it.
const BreakpointHandler::Entry* findEntry (BreakpointHandler& h, const char* name)
{
    for (int i = 0; i < BreakpointHandler::numEntries; ++i)
        if (const auto& e = h.getEntry (i); e.used && e.id.id.getIdentifier() == juce::Identifier (name))
            return &e;

    return nullptr;
}
} // namespace

// Before a call of stop the named variables and the line reach the breakpoint
// handler; the table keeps 128 of them. (The handler is not enabled: the
// scope's Console doesn't wait.)
TEST (TamoBreakpoints, StopRecordsTheLineAndTheVariables)
{

    const char* source = "int counter = 0;\n"
                         "\n"
                         "int f(int input)\n"
                         "{\n"
                         "    int x = input + 10;\n"
                         "    double y = 0.25;\n"
                         "    float z = 0.5f;\n"
                         "    span<float, 2> s;\n"
                         "\n"
                         "    counter += 1;\n"
                         "\n"
                         "    Console.stop(1);\n"
                         "    return x;\n"
                         "}\n";

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        ASSERT_EQ (p.error(), "");

        auto& handler = p.memory.getBreakpointHandler();
        // Execution goes on after stop and returns 3 + 10.
        EXPECT_EQ (p.function().call<int> (3), 13);
        EXPECT_EQ (handler.line, 12);
        EXPECT_TRUE (p.listing().contains ("Line 12 Breakpoint")) << p.listing();

        // x is returned by f, so it is live in both modes and is recorded with its type and value.
        auto* x = findEntry (handler, "x");
        ASSERT_NE (x, nullptr);
        EXPECT_EQ (x->currentValue.getType(), (int) Types::Integer);
        EXPECT_EQ (x->currentValue.toInt(), 13);
        EXPECT_EQ (x->changed, 1);

        ASSERT_NE (findEntry (handler, "input"), nullptr);
        EXPECT_EQ (findEntry (handler, "input")->currentValue.toInt(), 3);
        // y and z are never read after they are set, which makes them candidates for removal; x
        // and the parameter are used and stay.
        if (optimise)
        {
            // Dead-code elimination removed the unused locals.
            EXPECT_EQ (findEntry (handler, "y"), nullptr);
            EXPECT_EQ (findEntry (handler, "z"), nullptr);
        }
        else
        {
            ASSERT_NE (findEntry (handler, "y"), nullptr);
            EXPECT_EQ (findEntry (handler, "y")->currentValue.toDouble(), 0.25);
            ASSERT_NE (findEntry (handler, "z"), nullptr);
            EXPECT_EQ (findEntry (handler, "z")->currentValue.toFloat(), 0.5f);
        }
        // The span isn't read either, but it is found in both modes. Its entry holds a pointer,
        // not the elements.
        ASSERT_NE (findEntry (handler, "s"), nullptr);
        EXPECT_EQ (findEntry (handler, "s")->currentValue.getType(), (int) Types::Pointer);
    }

    // 129 named variables: the first 128 are recorded.
    juce::String many ("int f()\n{\n");

    for (int i = 0; i < 129; ++i)
        many << "    int v" << i << " = " << i << ";\n";

    many << "    Console.stop(1);\n    return v0 + v128;\n}\n";

    // Optimisation has to stay off: most of these locals are never read, and dead-code elimination
    // would leave too few to fill the table.
    Program p (many, false);
    ASSERT_EQ (p.error(), "");
    // 0 + 128: the variable that finds no place in the table still has its value in the function.
    EXPECT_EQ (p.function().call<int>(), 128);

    auto& handler = p.memory.getBreakpointHandler();
    EXPECT_EQ (handler.getNumEntries(), 128);
    EXPECT_EQ (handler.line, 132);
    // Entries are taken in order of declaration up to v127, and v128 is the one left out.
    ASSERT_NE (findEntry (handler, "v127"), nullptr);
    EXPECT_EQ (findEntry (handler, "v127")->currentValue.toInt(), 127);
    EXPECT_EQ (findEntry (handler, "v128"), nullptr);

    // A class function named stop records too, and is never inlined away.
    Program own ("void stop(int c) {}\nint f(int a) { int b = a * 2; stop(1); return b; }", true);
    ASSERT_EQ (own.error(), "");
    // b is read after the stop, so it survives the optimisation and is recorded with 4 * 2 = 8.
    EXPECT_EQ (own.function().call<int> (4), 8);
    EXPECT_EQ (own.memory.getBreakpointHandler().line, 2);
    ASSERT_NE (findEntry (own.memory.getBreakpointHandler(), "b"), nullptr);
    EXPECT_EQ (findEntry (own.memory.getBreakpointHandler(), "b")->currentValue.toInt(), 8);
}

//==============================================================================
namespace
{
/** A delay over a class span indexed by a wrap, in the form a loop holds in
    registers and in one it keeps in memory (its body calls a function). */
juce::String wrapDelaySource (int limit, int size, const juce::String& update)
{
    juce::String s;
    s << "wrap<" << limit << "> pos;\n"
      << "int step = 1;\n"
      << "span<float, " << size << "> buffer;\n"
      << "void nothing() {}\n"
      << "int setStep(int v) { step = v; return 0; }\n"
      << "int setPos(int v) { pos = v; return 0; }\n"
      << "int getPos() { return pos; }\n"
      << "float at(int i) { wrap<" << size << "> w; w = i; return buffer[w]; }\n"
      << "int delay(block b) { for (auto& s : b) { float d = buffer[pos]; buffer[pos] = s; " << update << "; s = d; } return 0; }\n"
      << "int delayInMemory(block b) { for (auto& s : b) { float d = buffer[pos]; buffer[pos] = s; " << update
      << "; s = d; nothing(); } return 0; }\n"
      << "int untilBreak(block b, int stopAt) { int n = 0; for (auto& s : b) { buffer[pos] = s; " << update
      << "; n += 1; if (n == stopAt) break; } return n; }\n"
      << "int untilReturn(block b, int stopAt) { int n = 0; for (auto& s : b) { buffer[pos] = s; " << update
      << "; n += 1; if (n == stopAt) return n * 100; } return n; }\n"
      << "span<float, 2> pair;\n"
      << "int nested(block b) { for (auto& s : b) { float sum = 0.0f; for (auto& x : pair) { x = buffer[pos]; sum += x; }\n"
      << "    s = sum + buffer[pos]; pos += 1; } return 0; }\n";
    return s;
}

/** Loads of an int from a register's address without offset: the wrap's
    memory (the budget and error record are read at offsets). */
int wrapLoadsInLoop (const juce::String& functionCode)
{
    // Takes the text between the first pair of loop marks. Without any marks it is empty and the
    // count is 0, so a count of 0 proves something only beside a function where the same search
    // finds loads.
    const auto loop = functionCode.fromFirstOccurrenceOf ("loop_block {", false, false).upToFirstOccurrenceOf ("loop_block }", false, false);
    juce::StringArray lines;
    lines.addLines (loop);
    int n = 0;

    // "mov eax, dword ptr [rdx]" counts; "mov eax, dword ptr [rdx+8]" is dropped for its plus
    // sign. The line has to end with the bracket so that nothing else follows the address.
    for (const auto& line : lines)
        n += line.startsWith ("mov e") && line.contains (", dword ptr [r") && ! line.contains ("+") && line.trimEnd().endsWith ("]") ? 1 : 0;

    return n;
}
} // namespace

// A wrap index a loop holds in a register reads and writes the same elements
// as the wrap in memory, at every wrap boundary, for each form of its update,
// and holds the same value after the loop.
TEST (TamoLoops, WrapIndexesHeldInRegistersMatchTheWrapInMemory)
{
    // The update appears twice, as DSL text and as a C++ function giving the position before
    // wrapping; the test wraps that result once.
    struct Row
    {
        int limit, size;
        const char* update;
        std::function<int (int pos, int step)> next;
    };

    // Where the DSL text wraps twice, the single wrap of the model still agrees: for pos *= 3 the
    // multiple taken off in between doesn't change the remainder, and pos /= 2 and pos %= 4 stay
    // within the range. Limits equal to the buffer's size stand beside smaller ones.
    const Row rows[] = {
        { 8, 8, "pos += step", [] (int p, int s) { return p + s; } },
        { 8, 16, "pos -= step", [] (int p, int s) { return p - s; } },
        { 5, 8, "pos += step", [] (int p, int s) { return p + s; } },
        { 5, 5, "pos = (int) pos * 3 + step", [] (int p, int s) { return p * 3 + s; } },
        { 7, 7, "pos = step", [] (int, int s) { return s; } },
        { 4096, 4096, "pos += 1", [] (int p, int) { return p + 1; } },
        { 5, 8, "pos -= 3", [] (int p, int) { return p - 3; } },
        { 5, 5, "pos *= 3; pos += step", [] (int p, int s) { return p * 3 + s; } },
        { 16, 16, "pos /= 2; pos += step", [] (int p, int s) { return p / 2 + s; } },
        { 6, 8, "pos %= 4; pos += step", [] (int p, int s) { return p % 4 + s; } },
    };

    // Thirteen isn't a multiple of the limits, so the blocks start at different positions, and
    // with a limit of 8 and a step of 1 the index wraps inside a block.
    constexpr int blockSize = 13;

    for (const auto& row : rows)
        for (const bool optimise : { false, true })
        {
            SCOPED_TRACE (juce::String (row.update) + " wrap<" + juce::String (row.limit) + "> over " + juce::String (row.size)
                          + (optimise ? " optimised" : " plain"));
            Program p (wrapDelaySource (row.limit, row.size, row.update), optimise);
            ASSERT_EQ (p.error(), "");

            const auto listing = p.listing();
            // No load of the wrap inside the loop means that it stays in a register there.
            EXPECT_EQ (wrapLoadsInLoop (functionListing (listing, "int delay(")), 0) << listing;
            // The call of nothing in the body keeps the wrap in memory. This check also proves
            // that the pattern finds such loads, without which the zero above would say little.
            EXPECT_GT (wrapLoadsInLoop (functionListing (listing, "int delayInMemory(")), 0) << listing;

            const WrapType wrap (row.limit);

            // -2 takes the position below zero, from 0 to 6 with a limit of 8, and 9 is more than
            // a whole turn, from 0 to 1.
            for (const int step : { 1, 3, -2, 9 })
            {
                SCOPED_TRACE (step);
                // Two fresh Programs per step: both forms change pos and buffer, so sharing one
                // would let the first run alter what the second reads.
                Program registers (wrapDelaySource (row.limit, row.size, row.update), optimise),
                    inMemory (wrapDelaySource (row.limit, row.size, row.update), optimise);
                ASSERT_EQ (registers.error(), "");
                ASSERT_EQ (inMemory.error(), "");
                registers.function ("setStep").call<int> (step);
                inMemory.function ("setStep").call<int> (step);

                // The model is the same delay line in plain C++. It starts with zeros at position
                // 0, as the class's buffer and wrap are expected to.
                std::vector<float> model ((size_t) row.size, 0.0f);
                int modelPos = 0;

                // Five blocks of 13 samples follow each other on the same state, so a position
                // stored wrongly at the end of one block shifts the output of the next.
                for (int b = 0; b < 5; ++b)
                {
                    GuardedSamples held (blockSize), memory (blockSize);
                    std::vector<float> expected ((size_t) blockSize);

                    for (int i = 0; i < blockSize; ++i)
                    {
                        // Numbers from 1 to 65, each used once and never zero: a sample from the
                        // wrong element can't match by chance, and a zero means an element not yet
                        // written.
                        const float x = (float) (b * blockSize + i + 1);
                        held.samples[i] = memory.samples[i] = x;
                        // Read, write, advance, in the order of the DSL body. With a limit of 8
                        // and a step of 3 the position goes 0, 3, 6, 1.
                        expected[(size_t) i] = model[(size_t) modelPos];
                        model[(size_t) modelPos] = x;
                        modelPos = wrap.wrap (row.next (modelPos, step));
                    }

                    registers.function ("delay").call<int> (held.block (blockSize));
                    inMemory.function ("delayInMemory").call<int> (memory.block (blockSize));

                    for (int i = 0; i < blockSize; ++i)
                    {
                        ASSERT_EQ (held.samples[i], expected[(size_t) i]) << "block " << b << ", sample " << i;
                        ASSERT_EQ (memory.samples[i], expected[(size_t) i]) << "block " << b << ", sample " << i;
                    }

                    // The position is compared after each block, so a wrap that wasn't stored back
                    // when the loop ended shows at once.
                    ASSERT_EQ (registers.function ("getPos").call<int>(), modelPos) << "block " << b;
                    ASSERT_EQ (inMemory.function ("getPos").call<int>(), modelPos) << "block " << b;
                }

                // Covers the whole buffer, also the elements from the limit up to the size, which
                // have to stay zero.
                for (int i = 0; i < row.size; ++i)
                {
                    EXPECT_EQ (registers.function ("at").call<float> (i), model[(size_t) i]) << i;
                    EXPECT_EQ (inMemory.function ("at").call<float> (i), model[(size_t) i]) << i;
                }

                // An index outside the buffer would have been recorded, so an empty record also
                // says that the register held a wrapped value at each access.
                EXPECT_FALSE (registers.errors().hasError()) << registers.errors().toString();
                EXPECT_FALSE (inMemory.errors().hasError()) << inMemory.errors().toString();
            }
        }
}

// A wrap held in a register is stored back wherever the loop ends: at a
// break, at a return, and when the budget is spent.
TEST (TamoLoops, WrapIndexesHeldInRegistersAreStoredWhereverTheLoopEnds)
{
    // The result and the iterations are kept apart because untilReturn multiplies by 100 when it
    // leaves early: 600 comes from the return inside the loop, 13 from the one after it.
    struct Row
    {
        const char* function;
        int stopAt, budget, result, iterations;
    };

    constexpr int blockSize = 13;

    // The ends covered are a break, a return, the end of the block and a spent budget, the last
    // also at zero, where the loop must leave the position as it was set.
    const Row rows[] = {
        { "untilBreak", 4, 100, 4, 4 },
        { "untilBreak", 1, 100, 1, 1 },
        { "untilBreak", 100, 100, 13, 13 },
        { "untilReturn", 6, 100, 600, 6 },
        { "untilReturn", 100, 100, 13, 13 },
        { "untilBreak", 100, 9, 9, 9 },
        { "untilReturn", 100, 11, 11, 11 },
        { "untilBreak", 100, 0, 0, 0 },
    };

    // One limit is a power of two and equal to the buffer's size, the other is neither.
    for (const int limit : { 8, 5 })
        for (const bool optimise : { false, true })
        {
            SCOPED_TRACE (juce::String ("wrap<") + juce::String (limit) + (optimise ? "> optimised" : "> plain"));
            Program p (wrapDelaySource (limit, 8, "pos += step"), optimise);
            ASSERT_EQ (p.error(), "");
            EXPECT_EQ (wrapLoadsInLoop (functionListing (p.listing(), "int untilBreak(")), 0) << p.listing();
            EXPECT_EQ (wrapLoadsInLoop (functionListing (p.listing(), "int untilReturn(")), 0) << p.listing();

            const WrapType wrap (limit);
            p.function ("setStep").call<int> (3);

            for (const auto& r : rows)
            {
                SCOPED_TRACE (juce::String (r.function) + " " + juce::String (r.stopAt) + ", budget " + juce::String (r.budget));
                // Starting two below the limit makes the first step of 3 wrap already: 6 + 3 = 9
                // becomes 1 with a limit of 8.
                p.function ("setPos").call<int> (limit - 2);
                p.errors().setLoopBudget (r.budget);
                p.errors().clear();

                GuardedSamples samples (blockSize);

                for (int i = 0; i < blockSize; ++i)
                    samples.samples[i] = (float) (i + 1);

                EXPECT_EQ (p.function (r.function).call<int> (samples.block (blockSize), r.stopAt), r.result);
                // The body updates pos before it tests stopAt, so the iteration that leaves counts
                // as well: four iterations from 6 give 6 + 12 = 18, which wraps to 2 with a limit
                // of 8.
                EXPECT_EQ (p.function ("getPos").call<int>(), wrap.wrap (limit - 2 + 3 * r.iterations));
                EXPECT_EQ (p.errors().hasError(), r.budget < blockSize);

                // The last element written is the last sample the loop took.
                if (r.iterations > 0)
                {
                    p.errors().setLoopBudget (100);
                    // An iteration writes before it advances, so the last write lies one step
                    // behind the final position. After four iterations with a limit of 8 it is at
                    // 6 + 9 = 15, wrapped to 7, and holds 4.0.
                    EXPECT_EQ (p.function ("at").call<float> (wrap.wrap (limit - 2 + 3 * (r.iterations - 1))), (float) r.iterations);
                }
            }
        }
}

// A wrap whose memory was written from outside is out of range when the loop
// starts: the register form records and reads as the memory form does.
TEST (TamoLoops, AWrapOutOfRangeAtTheLoopStartIsRecordedAsInMemory)
{
    // Far above the range, below zero, and the first value past the last index.
    for (const int outside : { 100, -3, 8 })
    {
        SCOPED_TRACE (outside);
        Program registers (wrapDelaySource (8, 8, "pos += step"), true), memory (wrapDelaySource (8, 8, "pos += step"), true);
        ASSERT_EQ (registers.error(), "");
        ASSERT_EQ (memory.error(), "");

        GuardedSamples a (6), b (6);

        for (auto* q : { &registers, &memory })
        {
            // A known value goes in first through the normal path, so that the assertion below
            // proves that the address is the wrap's before it is overwritten.
            q->function ("setPos").call<int> (5);
            auto* data = static_cast<int*> (q->obj.getClass()->getClassScope()->getOwnRootData()->getDataBlock());
            ASSERT_EQ (data[0], 5) << "the wrap is the first variable";
            // Writes around the assignment that would wrap the value; pos = 100 in the DSL would
            // have stored 4.
            data[0] = outside;
            q->errors().setLoopBudget (100);
            q->errors().clear();
        }

        // Both forms get the same input, as the comparison is between them and not with a model.
        for (int i = 0; i < 6; ++i)
            a.samples[i] = b.samples[i] = (float) (i + 1);

        registers.function ("delay").call<int> (a.block (6));
        memory.function ("delayInMemory").call<int> (b.block (6));

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (a.samples[i], b.samples[i]) << i;

        // The first update wraps the position: 100 + 1 becomes 5, -3 + 1 becomes 6 and 8 + 1
        // becomes 1. Later iterations are in range, so no further errors follow.
        EXPECT_EQ (registers.function ("getPos").call<int>(), memory.function ("getPos").call<int>());
        EXPECT_EQ (registers.errors().toString(), "Line 9: Out of bounds buffer access: " + juce::String (outside));
        EXPECT_EQ (memory.errors().toString(), "Line 10: Out of bounds buffer access: " + juce::String (outside));
        EXPECT_EQ ((int) registers.errors().count, (int) memory.errors().count);
        EXPECT_EQ ((int) registers.errors().count, 2) << "the read and the write of the first sample";

        // The buffers are compared too, since the out-of-range write of the first sample has to
        // have the same effect in both forms.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (registers.function ("at").call<float> (i), memory.function ("at").call<float> (i)) << i;
    }

    // The checks of an inner loop and of the loop around it, each off its
    // loop's straight path: every out-of-range read is counted, reads the
    // first element, and the code goes on.
    Program p (wrapDelaySource (8, 8, "pos += 1"), true);
    ASSERT_EQ (p.error(), "");
    p.function ("setPos").call<int> (0);
    GuardedSamples fill (8);

    for (int i = 0; i < 8; ++i)
        fill.samples[i] = (float) (i + 1);

    // Eight samples from position 0 fill the buffer with 1 to 8 and bring pos back to 0, so the
    // element at index i holds i + 1.
    p.function ("delay").call<int> (fill.block (8));
    static_cast<int*> (p.obj.getClass()->getClassScope()->getOwnRootData()->getDataBlock())[0] = 100;
    p.errors().setLoopBudget (100);
    p.errors().clear();

    GuardedSamples three (3);
    p.function ("nested").call<int> (three.block (3));
    // Position 100 is out of range, so the two inner reads and the outer one each give the first
    // element, 1: their sum is 3.
    EXPECT_EQ (three.samples[0], 3.0f);
    // After the update the position is 5, whose element is 6, and it is read three times. The next
    // sample reads 7 three times from position 6.
    EXPECT_EQ (three.samples[1], 18.0f);
    EXPECT_EQ (three.samples[2], 21.0f);
    EXPECT_EQ (p.errors().toString(), "Line 14: Out of bounds buffer access: 100");
    // Two reads in the inner loop and one in the outer, all for the first sample.
    EXPECT_EQ ((int) p.errors().count, 3);
    EXPECT_EQ (p.function ("getPos").call<int>(), 7) << "101, 102, 103 wrapped";
}

//==============================================================================
namespace
{
/** Loops that end at their end, at a break, at a return and after continues,
    over a block, spans of doubles and of structs (their elements stepped by
    address) and a dyn. */
const char* const budgetSource = "double g = 0.5;\n"
                                 "struct P { float a = 0.0f; float b = 0.0f; float c = 0.0f; };\n"
                                 "span<P, 5> points;\n"
                                 "span<double, 5> doubles;\n"
                                 "span<float, 5> floats;\n"
                                 "int gain(block b, int stopAt) { for (auto& s : b) s *= (float)g; return 0; }\n"
                                 "int untilBreak(block b, int stopAt) { int n = 0; for (auto& s : b) { n += 1; s = (float)n; if (n == stopAt) break; } return n; }\n"
                                 "int untilReturn(block b, int stopAt) { int n = 0; for (auto& s : b) { n += 1; s = (float)n; if (n == stopAt) return n * 10; } return n; }\n"
                                 "int everyOther(block b, int stopAt) { int n = 0; for (auto& s : b) { n += 1; if (n % 2 == 1) continue; s = -s; } return n; }\n"
                                 "int overPoints(int stopAt) { int n = 0; for (auto& p : points) { n += 1; p.b = (float)n; if (n == stopAt) break; } return n; }\n"
                                 "int overDoubles(int stopAt) { int n = 0; for (auto& d : doubles) { n += 1; d = (double)n * g; if (n == stopAt) break; } return n; }\n"
                                 "int overDyn(int stopAt) { dyn<float> view = floats; int n = 0; for (auto& x : view) { n += 1; x = (float)n; if (n == stopAt) return n; } return n; }\n"
                                 "float point(int i) { wrap<5> w; w = i; return points[w].b; }\n"
                                 "double doubleAt(int i) { wrap<5> w; w = i; return doubles[w]; }\n"
                                 "float floatAt(int i) { wrap<5> w; w = i; return floats[w]; }\n"
                                 "int clearSpans() { for (auto& p : points) p.b = 0.0f; for (auto& d : doubles) d = 0.0; for (auto& x : floats) x = 0.0f; return 0; }\n";
} // namespace

// Each loop takes exactly the iterations it runs from the budget, at every
// count from an empty block up, for a budget below, at and above the count,
// wherever it ends: the budget left after the call says so, the elements
// past the last iteration are untouched, and only a count beyond the budget
// is recorded.
TEST (TamoLoops, EveryCountAndBudgetTakesTheIterationsRun)
{
    // sample gives the value expected at index i from the input x when the iteration ran, and
    // result the return value for a number of iterations. A stopAt of 0 never matches, because the
    // functions that test it have already counted to 1.
    struct Row
    {
        const char* function;
        int stopAt;
        std::function<float (int i, float x)> sample;
        std::function<int (int iterations)> result;
    };

    // In untilReturn the second iteration returns from inside the loop, which gives 2 * 10.
    // everyOther continues on odd counts, so index 0 is kept and index 1 negated, and the
    // continued iterations still take budget.
    const Row blockRows[] = {
        { "gain", 0, [] (int, float x) { return x * 0.5f; }, [] (int) { return 0; } },
        { "untilBreak", 3, [] (int i, float) { return (float) (i + 1); }, [] (int n) { return n; } },
        { "untilReturn", 2, [] (int i, float) { return (float) (i + 1); }, [] (int n) { return n == 2 ? 20 : n; } },
        { "everyOther", 0, [] (int i, float x) { return i % 2 == 1 ? -x : x; }, [] (int n) { return n; } },
    };

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (budgetSource, optimise);
        ASSERT_EQ (p.error(), "");
        auto& errors = p.errors();

        // The sizes run from the empty block past both stop values, and the budgets lie below, at
        // and above the iterations wanted.
        for (const int size : { 0, 1, 2, 3, 5, 13 })
            for (const int budget : { 0, 1, 3, 4, 100 })
                for (const auto& row : blockRows)
                {
                    SCOPED_TRACE (juce::String (row.function) + " over " + juce::String (size) + ", budget " + juce::String (budget));
                    errors.setLoopBudget (budget);
                    errors.clear();

                    GuardedSamples samples (size);

                    // Quarters can't be mistaken for the whole numbers that the loops write at the
                    // same index, so an untouched sample is told from a written one.
                    for (int i = 0; i < size; ++i)
                        samples.samples[i] = 0.25f * (float) (i + 1);

                    const int wanted = row.stopAt > 0 ? juce::jmin (size, row.stopAt) : size;
                    // What the loop wants is limited first by its stop value and then by the
                    // budget. Over 13 samples untilBreak wants 3: a budget of 1 gives one
                    // iteration and an error, a budget of 3 gives three and none, although ten
                    // samples are left.
                    const int iterations = juce::jmin (wanted, budget);
                    EXPECT_EQ (p.function (row.function).call<int> (samples.block (size), row.stopAt), row.result (iterations));
                    // An iteration charged twice, or one charged but not run, would leave another
                    // remainder.
                    EXPECT_EQ ((int) errors.remaining, budget - iterations);
                    EXPECT_EQ (errors.hasError(), wanted > budget) << errors.toString();

                    for (int i = 0; i < size; ++i)
                    {
                        const float x = 0.25f * (float) (i + 1);
                        // Samples from the first iteration that didn't run onwards must still hold
                        // their input.
                        EXPECT_EQ (samples.samples[i], i < iterations ? row.sample (i, x) : x) << i;
                    }
                }

        // Spans and a dyn of five, each stopped early, at its end, or by the budget.
        for (const int stopAt : { 1, 4, 100 })
            for (const int budget : { 0, 2, 5, 100 })
            {
                SCOPED_TRACE ("stop at " + juce::String (stopAt) + ", budget " + juce::String (budget));
                const int wanted = juce::jmin (5, stopAt), iterations = juce::jmin (wanted, budget);

                for (const char* function : { "overPoints", "overDoubles", "overDyn" })
                {
                    SCOPED_TRACE (function);
                    // clearSpans runs 15 iterations itself, so it needs a larger budget than most
                    // of those tested. The budget under test is set after it, and the record
                    // cleared last.
                    errors.setLoopBudget (100);
                    p.function ("clearSpans").call<int>();
                    errors.setLoopBudget (budget);
                    errors.clear();

                    // The three functions return their count whether they stop early or reach the
                    // end, so one expectation serves them.
                    EXPECT_EQ (p.function (function).call<int> (stopAt), iterations);
                    EXPECT_EQ ((int) errors.remaining, budget - iterations);
                    EXPECT_EQ (errors.hasError(), wanted > budget) << errors.toString();

                    for (int i = 0; i < 5; ++i)
                    {
                        const bool ran = i < iterations;

                        // The comparison goes through juce::String because comparing the char
                        // pointers would compare addresses and not the names.
                        if (juce::String (function) == "overPoints")
                            EXPECT_EQ (p.function ("point").call<float> (i), ran ? (float) (i + 1) : 0.0f) << i;
                        else if (juce::String (function) == "overDoubles")
                            EXPECT_EQ (p.function ("doubleAt").call<double> (i), ran ? (double) (i + 1) * 0.5 : 0.0) << i;
                        else
                            EXPECT_EQ (p.function ("floatAt").call<float> (i), ran ? (float) (i + 1) : 0.0f) << i;
                    }
                }
            }
    }
}

namespace
{
/** The code between a function's first loop marks. */
juce::String loopCode (const juce::String& functionCode)
{
    // The text ends at the first closing mark, so this suits functions with a single block loop.
    // Without marks the result is empty.
    return functionCode.fromFirstOccurrenceOf ("loop_block {", false, false).upToFirstOccurrenceOf ("loop_block }", false, false);
}
} // namespace

// A value computed only from what the body never writes is computed once
// before the loop; one the body changes, directly, through a reference, in
// an inner loop or in a called function, is computed in every iteration.
TEST (TamoLoops, ValuesOfWhatTheBodyNeverWritesAreComputedBeforeTheLoop)
{
    // Each function multiplies the samples by a factor and differs in what changes that factor
    // during the loop. c is a parameter throughout so that one call fits them all.
    const char* source = "double g = 0.5;\n"
                         "span<float, 2> pair;\n"
                         "void bump(float& x) { x += 1.0f; }\n"
                         "void setG(double v) { g = v; }\n"
                         "int reset(double v) { g = v; pair[0] = 2.0f; pair[1] = 3.0f; return 0; }\n"
                         "double getG() { return g; }\n"
                         "int invariant(block b, int c) { for (auto& s : b) s *= (float)g * (float)c + 1.0f; return 0; }\n"
                         "int writesMember(block b, int c) { for (auto& s : b) { s *= (float)g; g += 0.25; } return 0; }\n"
                         "int writesLocal(block b, int c) { float f = 1.0f; for (auto& s : b) { s *= f * 2.0f; f += 1.0f; } return 0; }\n"
                         "int writesParameter(block b, int c) { for (auto& s : b) { s *= (float)(c * 2); c++; } return 0; }\n"
                         "int writesThroughReference(block b, int c) { float f = 1.0f; for (auto& s : b) { s *= f * 2.0f; bump(f); } return 0; }\n"
                         "int writesInInnerLoop(block b, int c) { float f = 1.0f; for (auto& s : b) { s *= f * 2.0f; for (auto& x : pair) f += 0.5f; } return 0; }\n"
                         "int writesInCall(block b, int c) { for (auto& s : b) { s *= (float)g; setG(g + 0.25); } return 0; }\n"
                         "int readsOuterIterator(block b, int c) { for (auto& x : pair) for (auto& s : b) s *= x * 2.0f; return 0; }\n";

    // The factor expected at each index, and g after the call, which tells whether writes to the
    // member inside the loop reached memory.
    struct Row
    {
        const char* function;
        std::function<float (int i)> factor;
        double gAfter;
    };

    constexpr int size = 5;

    // With c = 3 the invariant factor is 0.5 * 3 + 1 = 2.5 for each sample. The inner loop adds
    // 0.5 twice per sample, so its factor grows by 2. In the last row the factor is fixed within
    // the block loop but differs between the outer passes, 4 and then 6, so moving it out of both
    // loops would not give 24.
    const Row rows[] = {
        { "invariant", [] (int) { return 0.5f * 3.0f + 1.0f; }, 0.5 },
        { "writesMember", [] (int i) { return (float) (0.5 + 0.25 * i); }, 0.5 + 0.25 * size },
        { "writesLocal", [] (int i) { return (float) (i + 1) * 2.0f; }, 0.5 },
        { "writesParameter", [] (int i) { return (float) ((3 + i) * 2); }, 0.5 },
        { "writesThroughReference", [] (int i) { return (float) (i + 1) * 2.0f; }, 0.5 },
        { "writesInInnerLoop", [] (int i) { return (1.0f + (float) i) * 2.0f; }, 0.5 },
        { "writesInCall", [] (int i) { return (float) (0.5 + 0.25 * i); }, 0.5 + 0.25 * size },
        { "readsOuterIterator", [] (int) { return 4.0f * 6.0f; }, 0.5 },
    };

    for (const bool optimise : { false, true })
    {
        SCOPED_TRACE (optimise ? "optimised" : "plain");
        Program p (source, optimise);
        ASSERT_EQ (p.error(), "");

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.function);
            // Two rows leave g at 1.75, so it goes back to 0.5 before each row; the same call
            // gives pair the values 2 and 3 that the last row multiplies by.
            p.function ("reset").call<int> (0.5);
            p.errors().clear();

            GuardedSamples samples (size);

            // Starting from 1 makes each sample equal to its factor after the call.
            for (int i = 0; i < size; ++i)
                samples.samples[i] = 1.0f;

            EXPECT_EQ (p.function (row.function).call<int> (samples.block (size), 3), 0);

            for (int i = 0; i < size; ++i)
                EXPECT_EQ (samples.samples[i], row.factor (i)) << i;

            EXPECT_EQ (p.function ("getG").call<double>(), row.gAfter);
            EXPECT_FALSE (p.errors().hasError()) << p.errors().toString();
        }

        // The invariant casts run before the loop; the changing one in it.
        const auto listing = p.listing();
        // Conversion instructions such as cvtsd2ss and cvtsi2ss share this prefix. g and c each
        // need one, and neither may stand inside the loop.
        EXPECT_FALSE (loopCode (functionListing (listing, "int invariant(")).contains ("cvt")) << listing;
        // g changes in each iteration here, so its cast has to stay; finding it also shows that
        // the text searched for does occur in such a loop.
        EXPECT_TRUE (loopCode (functionListing (listing, "int writesMember(")).contains ("cvt")) << listing;
    }
}

} // namespace tamo_test
