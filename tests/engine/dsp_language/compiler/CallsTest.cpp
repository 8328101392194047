/*
 * Compiles small sources of the DSP language and checks calls, class data, index checks, error
 * texts and typed calls by running the resulting code. CompiledClass keeps the scope, log,
 * compiler and object of one source together; a test compiles, asserts that error() is empty and
 * then calls a function by name. Tables of ResultRow go through
 * expectResultsWithAndWithoutInlining, which compiles each source twice so that both modes must
 * agree. Class variables and the runtime error record live on in the object between calls, so the
 * order of calls matters and the record is cleared before faults are counted. Native functions get
 * in through the prepare hook, which fills the scope before the compiler is built.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/api/TestCase.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tamo_test
{
namespace
{
/** One class compiled over its own global scope, with or without inlining. */
struct CompiledClass
{
    // Works in a fixed order: options and native classes go into the scope, the compiler is built
    // over it, the log is attached, and then the source is compiled, so messages of that
    // compilation reach the log. A source that doesn't compile shows as text in error() and as a
    // null function pointer, not as an exception.
    explicit CompiledClass (const juce::String& source, bool withInlining = false,
                            std::function<void (GlobalScope&)> prepare = {})
    {
        // The option is set on this instance's own scope, so two classes in one test can differ in
        // it, as plain and inlined do further down.
        if (withInlining)
            memory.addOptimization ("Inlining");

        // An empty std::function would throw when called, and most tests pass none.
        if (prepare)
            prepare (memory);

        // Built in the body and not in the initialiser list, so that the scope already has its
        // options and function classes.
        compiler = std::make_unique<Compiler> (memory);
        compiler->setDebugHandler (&log);
        obj = compiler->compileJitObject (source);
    }

    // Empty after a successful compilation; tests check this before they call into the object.
    juce::String error() const { return compiler->getErrorMessage(); }
    // The default name is the entry point that the result tables rely on. After a failed
    // compilation the description comes back with a null function pointer.
    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }
    // Dereferences the object's record without a check, so use it on a class whose compilation was
    // asserted. The record is shared by all functions of the class and keeps its first fault until
    // it is cleared.
    RuntimeErrorRecord& runtimeErrors() const { return *obj.getRuntimeErrors(); }
    juce::String listing() const { return compiler->getAssemblyCode(); }

    // Members are destroyed in reverse order: the object goes first, then the compiler, then the
    // log it writes to, and the scope last. Keep the scope and the log above the compiler.
    GlobalScope memory;
    LogCollector log;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

using Call = std::function<double (const FunctionDesc&)>;

// Binds arguments by value, so a row can be stored in a table and called once for each mode. R is
// given by hand and must be the return type of f in the source. The result is widened to double,
// which holds each int and float exactly: 7 from an int function is compared as 7.0.
template <typename R, typename... Args>
Call calling (Args... args)
{
    return [=] (const FunctionDesc& f) { return (double) f.call<R> (args...); };
}

/** A source whose f, called so, gives the expected value. */
struct ResultRow
{
    // Must define a function named f, since the helper looks it up by the default name.
    const char* source;
    Call call;
    // Compared with ==, without a tolerance, so rows use numbers that float and double hold
    // exactly, such as 2.5 or 0.5.
    double expected;
};

/** Each row compiled with "Inlining" off and on. */
template <size_t N>
void expectResultsWithAndWithoutInlining (const ResultRow (&rows)[N])
{
    for (const auto& row : rows)
    {
        // Each mode gets a fresh CompiledClass, so class variables start from their initial values
        // again. The row with total = 0 gives 2 + 4 = 6 both times; on a shared object the second
        // run would give 12.
        for (const bool inlining : { false, true })
        {
            // All rows fail at the same statements, so the trace is what tells which source and
            // which mode went wrong.
            SCOPED_TRACE (juce::String (row.source) + (inlining ? " (inlining)" : ""));
            CompiledClass c (row.source, inlining);
            // A null function gives 0 instead of crashing, so without these two checks a failed
            // compilation would look like a wrong result, or like a right one where 0 is expected.
            // A failed ASSERT also ends the helper, skipping the rows that follow.
            ASSERT_EQ (c.error(), "");
            ASSERT_NE (c.function().function, nullptr);
            EXPECT_EQ (row.call (c.function()), row.expected);
        }
    }
}

/** A block over a buffer of its own: 0, 1, 2, ... */
struct TestBlock
{
    // Every sample equals its own index, so a value read back tells which element was hit: sample
    // 511 is 511.0f.
    explicit TestBlock (int size) : samples ((size_t) size)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) i;
    }

    // The value refers to the samples and copies nothing, so writes by compiled code show up in
    // the vector. This TestBlock must outlive the value, and the vector must not be resized
    // meanwhile.
    TypedValue value() { return TypedValue::makeBlock (samples.data(), (int) samples.size()); }

    std::vector<float> samples;
};
} // namespace

// Each row runs with "Inlining" off and on: the results are the same.
TEST (TamoCalls, ProgramsGiveTheirExactResults)
{
    // Many rows scale one part of the result so that a mistake shows in its own digits. In the
    // bump row the callee returns 11 and x stays 1, which gives 11 * 100 + 1 = 1101; a parameter
    // that wrote through to x would give 1111. After swap x is 2 and y is 1, so 2 * 10 + 1 = 21.
    // In the nested sub row the two inner calls give 10 - 3 = 7 and 3 - 1 = 2, and the outer one
    // 5; swapped or overwritten arguments would change that.
    const ResultRow rows[] = {
        { "int twice(int a) { return a * 2; }\nint f(int x) { return twice(x) + 1; }", calling<int> (3), 7 },
        // A function defined further down is callable.
        { "int f(int x) { return later(x) * 3; }\nint later(int v) { return v + 1; }", calling<int> (2), 9 },
        // A callee's write to its parameter leaves the caller's variable.
        { "int bump(int v) { v = v + 10; return v; }\nint f(int x) { int r = bump(x); return r * 100 + x; }", calling<int> (1), 1101 },
        { "void inc(int& v) { v += 5; }\nint f(int x) { inc(x); inc(x); return x; }", calling<int> (1), 11 },
        { "void twice(double& d) { d *= 2.0; }\ndouble f(double x) { twice(x); return x + 0.5; }", calling<double> (1.5), 3.5 },
        { "void swap(float& a, float& b) { float t = a; a = b; b = t; }\n"
          "float f(float x) { float y = 2.0f; swap(x, y); return x * 10.0f + y; }", calling<float> (1.0f), 21 },
        { "int counter = 1;\nvoid add(int& v, int n) { v += n; }\nint f(int x) { add(counter, x); add(counter, x); return counter; }", calling<int> (2), 5 },
        { "double sq(double a) { return a * a; }\ndouble f(double x) { return sq(sq(x)) + sq(2.0); }", calling<double> (3.0), 85 },
        { "float mix(float a, float b, int n) { return a * n + b; }\nfloat f(float x) { return mix(x, 1.0f, 3); }", calling<float> (0.5f), 2.5 },
        { "int positive(int v) { if (v < 0) return 0; return v; }\nint f(int x) { return positive(x) * 10 + positive(-x); }", calling<int> (-4), 4 },
        { "int positive(int v) { if (v < 0) return 0; return v; }\nint f(int x) { return positive(x) * 10 + positive(-x); }", calling<int> (4), 40 },
        { "int total = 0;\nvoid add(int v) { total += v; }\nint f(int x) { add(x); add(x * 2); return total; }", calling<int> (2), 6 },
        // The inner call's parameters don't overwrite the outer call's.
        { "int add(int a, int b) { return a + b; }\nint f(int x) { return add(x, add(x, add(x, 1))); }", calling<int> (2), 7 },
        { "int sub(int a, int b) { return a - b; }\nint f(int x) { return sub(sub(10, x), sub(x, 1)); }", calling<int> (3), 5 },
        { "namespace n { int g(int a) { return a + 1; } }\nint f(int x) { return n::g(x) + n::g(1); }", calling<int> (4), 7 },
        { "namespace n { int g(int a) { return a + 1; }\nint h(int a) { return g(a) * 2; } }\nint f(int x) { return n::h(x); }", calling<int> (4), 10 },
        { "int one() { return 1; }\nint two() { return one() + one(); }\nint f() { return two() * two(); }", calling<int>(), 4 },
        { "float half(float x) { return x * 0.5f; }\nfloat f(int x) { return half((float)x); }", calling<float> (3), 1.5 },
        { "double f(double x) { return (x > 1.0 ? g(x) : 0.0) + 1.0; }\ndouble g(double v) { return v * v; }", calling<double> (3.0), 10 },
        { "int k(int a) { return a; }\nint f(int x) { int s = 0; if (k(x) > 2) { s = k(x) * 2; } else { s = 0 - k(x); } return s; }", calling<int> (3), 6 },
        { "int k(int a) { return a; }\nint f(int x) { int s = 0; if (k(x) > 2) { s = k(x) * 2; } else { s = 0 - k(x); } return s; }", calling<int> (1), -1 },
        { "void nothing() {}\nint f(int x) { nothing(); return x; }", calling<int> (9), 9 },
    };

    expectResultsWithAndWithoutInlining (rows);
}

TEST (TamoCalls, InliningReplacesCallsOfClassFunctions)
{
    const char* source = "int twice(int a) { return a * 2; }\nint f(int x) { return twice(x); }";

    CompiledClass plain (source);
    CompiledClass inlined (source, true);
    ASSERT_EQ (plain.error(), "");
    ASSERT_EQ (inlined.error(), "");

    // Searches from the header of f to the end of the listing, so f has to be the last function of
    // the source. JUCE gives an empty string when the header isn't found, which counts as no call;
    // the check on the plain listing shows that the header text does match.
    auto callsIn = [] (const juce::String& listing) {
        const auto body = listing.fromFirstOccurrenceOf ("; function int f(", false, false);
        return body.contains ("call ");
    };

    EXPECT_TRUE (callsIn (plain.listing())) << plain.listing();
    EXPECT_FALSE (callsIn (inlined.listing())) << inlined.listing();
    EXPECT_TRUE (plain.listing().contains ("; int twice(int twice::a)")) << "the call names its function: " << plain.listing();

    // The listing is written when asked for, from the code kept for it; a
    // failed compilation has none.
    EXPECT_EQ (plain.listing(), plain.listing());
    // The listing opens with the header of the function defined first, with nothing in front of
    // it.
    EXPECT_TRUE (plain.listing().startsWith ("; function int twice(int a)")) << plain.listing();
    CompiledClass failed ("int f(");
    EXPECT_EQ (failed.listing(), "");

    // Functions keep their source order, whatever order they were compiled in.
    CompiledClass ordered ("int f(int x) { return later(x); }\nint later(int v) { return v; }");
    ASSERT_EQ (ordered.error(), "");
    // f needs later, so later is compiled first although it stands second. That makes the two
    // orders differ, and a list kept in order of compilation would fail here.
    EXPECT_EQ (ordered.obj.getFunctionIds(), juce::Array<QualifiedId> ({ QualifiedId::fromString ("f"), QualifiedId::fromString ("later") }));
    EXPECT_LT (ordered.listing().indexOf ("; function int f("), ordered.listing().indexOf ("; function int later("));
}

// Calls that would never end are located errors, with and without inlining
// (which would otherwise copy the body into itself forever).
TEST (TamoCalls, RecursionIsALocatedError)
{
    struct Row
    {
        const char* source;
        const char* error;
    };

    // The error names the callee and the place of the call at which the cycle is found, which need
    // not be the last call of the cycle: with a, b and c it is b's call of c. The last row hides
    // its call inside an if, and it is still refused while compiling, since no code has to run for
    // the check.
    const Row rows[] = {
        { "int f(int x) { return f(x); }", "Line 1: Can't call f recursively" },
        // Callees compile first: the cycle closes at the caller's call.
        { "int f(int x)\n{\n  return g(x);\n}\nint g(int y)\n{\n  return f(y) + 1;\n}", "Line 3: Can't call g recursively" },
        { "int a(int x) { return b(x); }\nint b(int x) { return c(x); }\nint c(int x) { return a(x); }", "Line 2: Can't call c recursively" },
        { "void f() { if (1 > 0) { f(); } }", "Line 1: Can't call f recursively" },
    };

    for (const auto& row : rows)
    {
        for (const bool inlining : { false, true })
        {
            SCOPED_TRACE (juce::String (row.source) + (inlining ? " (inlining)" : ""));
            CompiledClass c (row.source, inlining);
            EXPECT_EQ (c.error(), row.error);
            // A refused cycle leaves no function behind, so no caller can get hold of a half-built
            // one.
            EXPECT_EQ (c.function().function, nullptr);
        }
    }
}

// Sources made to blow up: calls that double at each of 24 levels, and a
// chain of 100 functions, each calling the next one defined after it (more
// than compiles may nest: they are ordered instead).
TEST (TamoCalls, HostileCallGraphsCompileInBoundedWork)
{
    juce::String doubling ("int f0(int x) { return x + 1; }\n");

    // Each function calls the one before it twice, so the value doubles per level. Copied in full,
    // f23 would hold 2 to the 23rd, or 8388608, copies of f0; this compiles in reasonable time
    // only if inlining has a limit.
    for (int i = 1; i < 24; ++i)
        doubling << "int f" << i << "(int x) { return f" << (i - 1) << "(x) + f" << (i - 1) << "(x); }\n";

    CompiledClass wide (doubling, true);
    ASSERT_EQ (wide.error(), "");
    // f0(0) is 1 and ten doublings make 1024. Calling f23 instead would evaluate f0 8388608 times.
    EXPECT_EQ (wide.function ("f10").call<int> (0), 1024);

    juce::String chain;

    // Each function calls one that is defined after it, so compiling callees on demand would nest
    // 100 deep from g0.
    for (int i = 0; i < 100; ++i)
        chain << "int g" << i << "(int x) { return g" << (i + 1) << "(x) + 1; }\n";

    // Ends the chain with a function that calls nothing. Each of the 100 functions before it adds
    // 1, so g0(5) is 105.
    chain << "int g100(int x) { return x; }\n";

    for (const bool inlining : { false, true })
    {
        CompiledClass deep (chain, inlining);
        ASSERT_EQ (deep.error(), "");
        EXPECT_EQ (deep.function ("g0").call<int> (5), 105);
    }
}

TEST (TamoMembers, StructsAndSpansInTheClassData)
{
    // Rows mix members of different sizes, so a wrong offset or stride reads a neighbour and
    // changes the sum. In the row with three floats per element, ps[2].b is 0.5, ps[1].c is 3 and
    // ps[2].a is 1, together 4.5. Elements without an initialiser start at 0: s[1] += 3 gives 3,
    // and with s[3] = 10 the result is 13. The row with n++ fixes the order of evaluation: after
    // two increments n++ yields 2 and leaves 3, so 2 * 10 + 3 = 23.
    const ResultRow rows[] = {
        { "struct P { int a = 1; double b = 2.5; };\nP p;\ndouble f(double x) { p.b = p.b * x; return p.b + p.a; }", calling<double> (2.0), 6 },
        { "struct In { float v = 0.5f; };\nstruct Out { int n = 3; In inner; };\nOut o;\n"
          "float f(float x) { o.inner.v += x; return o.inner.v * o.n; }", calling<float> (1.0f), 4.5 },
        { "struct P { int a = 4; };\nP p;\nint get(P& q) { return q.a; }\nint f(int x) { p.a = x; return get(p); }", calling<int> (7), 7 },
        // A struct passed by value is the callee's own copy.
        { "struct P { int a = 4; };\nP p;\nint change(P q) { q.a = 100; return q.a; }\nint f(int x) { int r = change(p); return r + p.a + x; }", calling<int> (1), 105 },
        { "struct P { int n = 0; };\nP p;\nint f() { p.n++; p.n++; return p.n++ * 10 + p.n; }", calling<int>(), 23 },
        { "struct P { int a = 1; int b = 2; };\nP first, second;\nint f(int x) { second.b = x; return first.b * 100 + second.b; }", calling<int> (5), 205 },
        { "span<int, 4> s;\nint f(int x) { s[0] = x; s[3] = s[0] * 2; s[1] += 3; return s[3] + s[1]; }", calling<int> (5), 13 },
        // Elements one stride apart: three floats are 12 bytes.
        { "struct P { float a = 1.0f; float b = 2.0f; float c = 3.0f; };\nspan<P, 3> ps;\n"
          "float f(float x) { ps[2].b = x; return ps[2].b + ps[1].c + ps[2].a; }", calling<float> (0.5f), 4.5 },
        // 12 bytes of members, 16 between elements: the stride counts.
        { "struct P { double a = 1.0; float b = 2.0f; };\nspan<P, 3> ps;\nwrap<3> w;\n"
          "double f(double x) { ps[2].a = x; return ps[1].a + ps[2].b + ps[2].a + ps[w].a; }", calling<double> (4.0), 8 },
        { "span<span<double, 2>, 3> m;\ndouble f(double x) { m[2][1] = x; m[0][0] = 1.5; return m[2][1] + m[0][0] + m[1][1]; }", calling<double> (2.0), 3.5 },
        { "span<int, 4> s;\nwrap<4> w;\nint f(int x) { s[w] = x; return s[0] * 2; }", calling<int> (21), 42 },
        { "struct Q { span<int, 3> v; };\nQ q;\nint f(int x) { q.v[2] = x; return q.v[2] * 2 + q.v[0]; }", calling<int> (4), 8 },
        { "struct P { static const int Size = 3; int n = 1; };\nP p;\nint f() { return p.Size + p.n; }", calling<int>(), 4 },
        { "span<double, 3> s;\ndouble sum(span<double, 3>& v) { return v[0] + v[1] + v[2]; }\n"
          "double f(double x) { s[1] = x; s[2] = 1.0; return sum(s); }", calling<double> (2.5), 3.5 },
    };

    expectResultsWithAndWithoutInlining (rows);
}

// A block index outside the block's count reads 0, writes nothing and is
// recorded with its line for the caller; the code goes on.
TEST (TamoMembers, BlockIndexesAreCheckedAgainstTheCount)
{
    // Adds 1 to what it reads, so a refused read comes back as 1 and can't be mistaken for the 0
    // that a null function gives.
    CompiledClass reader ("float f(block b, int i)\n{\n  return b[i] + 1.0f;\n}");
    // Touches the block in two statements and then counts the call in a class variable. A call
    // with a bad index therefore records two faults, one per statement, and still has to reach
    // writes++.
    CompiledClass writer ("int writes = 0;\nvoid f(block b, int i)\n{\n  b[i] = 7.0f;\n  b[i] *= 2.0f;\n  writes++;\n}");
    ASSERT_EQ (reader.error(), "");
    ASSERT_EQ (writer.error(), "");

    TestBlock block (512);
    // A full copy, so that a stray write anywhere in the buffer is noticed and not just one near
    // the index.
    const auto before = block.samples;

    // Covers one below the start, the first index past the end, one far outside, and the lowest
    // int, which has no positive counterpart.
    for (const int index : { -1, 512, 1000000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (index);
        // The record keeps its first fault, so without clearing it the second index would still be
        // reported as -1.
        reader.runtimeErrors().clear();
        EXPECT_EQ (reader.function().call<float> (block.value(), index), 1.0f);
        EXPECT_TRUE (reader.runtimeErrors().hasError());
        EXPECT_EQ ((int) reader.runtimeErrors().value, index);
        EXPECT_EQ (reader.runtimeErrors().toString(), "Line 3: Out of bounds buffer access: " + juce::String (index));

        writer.runtimeErrors().clear();
        writer.function().call<float> (block.value(), index);
        EXPECT_EQ (block.samples, before);
        // The plain store and the compound assignment count once each. The line stays that of the
        // plain store, which ran first.
        EXPECT_EQ ((int) writer.runtimeErrors().count, 2);
        EXPECT_EQ ((int) writer.runtimeErrors().line, 4) << "the first one is kept";
    }

    // writes is the class's one variable and so sits at the start of its data. Four indexes made
    // four calls; this has to be read before the call with a valid index below, which counts too.
    EXPECT_EQ (*static_cast<int*> (writer.obj.getClass()->getClassScope()->getOwnRootData()->getDataBlock()), 4)
        << "the code went on after each fault";

    // Starts a new count for the next two calls. Index 511 is the last valid one and gives 511 +
    // 1, while index 0 of an empty block is outside, so exactly one fault is expected from both.
    reader.runtimeErrors().clear();
    EXPECT_EQ (reader.function().call<float> (block.value(), 511), 512.0f);
    EXPECT_EQ (reader.function().call<float> (TypedValue::makeBlock (nullptr, 0), 0), 1.0f);
    EXPECT_EQ ((int) reader.runtimeErrors().count, 1);

    // The valid case: 7 is stored and then doubled to 14, and the neighbouring sample keeps its 4.
    writer.function().call<float> (block.value(), 3);
    EXPECT_EQ (block.samples[3], 14.0f);
    EXPECT_EQ (block.samples[4], 4.0f);

    // Only the low 28 bits of the size word count.
    auto flagged = TypedValue::makeBlock (block.samples.data(), 0x10000000 | 4);
    reader.runtimeErrors().clear();
    // The count here is 4, so index 5 is outside although the buffer behind it has 512 samples.
    // Taken as a plain number, the size word would be far above 5 and the read would go through.
    EXPECT_EQ (reader.function().call<float> (flagged, 5), 1.0f);
    EXPECT_TRUE (reader.runtimeErrors().hasError());

    CompiledClass passing ("block f(block b) { b[0] = b[1] + b[2]; return b; }\nfloat g(block b) { return f(b)[0]; }");
    ASSERT_EQ (passing.error(), "");
    // f stores 1 + 2 = 3 in the first sample and returns its parameter. Equal data pointers show
    // that a block travels as a reference to the caller's samples, in and out, with its size word
    // unchanged.
    const auto result = passing.function().call<TypedValue> (block.value());
    EXPECT_EQ (result.getType(), (int) Types::Block);
    EXPECT_EQ (result.getBlockData(), block.samples.data());
    EXPECT_EQ (result.getSizeWord(), 512);
    EXPECT_EQ (block.samples[0], 3.0f);
    // Indexes the result of a call directly, without a variable in between. f runs again here but
    // reads samples 1 and 2, which it doesn't change, so the result is 3 again.
    EXPECT_EQ (passing.function ("g").call<float> (block.value()), 3.0f);
}

TEST (TamoMembers, ErrorsAreExactAndLocated)
{
    struct Row
    {
        const char* source;
        const char* error;
    };

    // Span indexes are settled while compiling: an index is a constant within the size or a wrap
    // whose limit fits. wrap<5> can reach 4, which a span of 4 elements doesn't have. The type of
    // an index is checked before the thing it is applied to, so x[1.5] on a float complains about
    // the index and x[0] about the operator. Texts are compared whole, so a changed word or space
    // fails a row.
    const Row rows[] = {
        { "int g(int a) { return a; }\nint f(float x) { return g(x); }", "Line 2: Wrong argument types for function call" },
        { "void g(int& a) { a = 1; }\nvoid f() { g(5); }", "Line 2: Can't use rvalues for reference parameters" },
        { "void g(int& a) { a = 1; }\nint f(int x) { g(x + 1); return x; }", "Line 2: Can't use rvalues for reference parameters" },
        { "int f(float x)\n{\n  if (x) return 1;\n  return 2;\n}", "Line 3: Condition must be boolean expression" },
        { "int f(double x) { if (x * 2.0) return 1; return 2; }", "Line 1: Condition must be boolean expression" },
        { "span<int, 3> s;\nint f() { return s[3]; }", "Line 2: constant index out of bounds" },
        { "span<int, 3> s;\nint f() { return s[-1]; }", "Line 2: constant index out of bounds" },
        { "span<int, 3> s;\nint f(int i) { return s[i]; }", "Line 2: Can't use non-constant or non-wrapped index" },
        { "span<int, 4> s;\nwrap<5> w;\nint f() { return s[w]; }", "Line 3: wrap limit exceeds span size" },
        { "span<int, 3> s;\nint f() { return s[1.0f]; }", "Line 2: index must be an integer value" },
        { "void f()\n{\n  break;\n}", "Line 3: a break may only be used within a loop or switch" },
        { "void f() { if (1 > 0) continue; }", "Line 1: a continue may only be used within a loop or switch" },
        { "int f(int a) { return a.size(); }", "Line 1: Can't call non-object" },
        { "float x = 1.0f;\nfloat f() { return x[0]; }", "Line 2: Can't use []-operator" },
        { "float f(float x) { return x[1.5]; }", "Line 1: index must be an integer value" },
        { "struct P { int a = 1; };\nP p;\nint f() { return p.b; }", "Line 3: b is not a member of P" },
        { "struct P { P inner; };", "Line 1: Can't use P inside its own definition" },
        { "int g(int a) { return a; }\nint g(int b) { return b; }\nint f() { return g(1.5); }", "Line 3: Wrong argument types for function call" },
        { "span<int, 2> s;\nspan<int, 3> t;\nint f() { s = t; return 0; }", "Line 3: Can't assignspan<int, 3> to span<int, 2>" },
        { "span<block, 2> kept;\nvoid f(block b) { kept[0] = b; }", "Line 2: Can't store a block outside a function" },
    };

    // Uses EXPECT, so one wrong text doesn't hide the rows after it.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.source);
        CompiledClass c (row.source);
        EXPECT_EQ (c.error(), row.error);
    }
}

//==============================================================================
namespace
{
// A description stores a bare address, so the C++ compiler can't check that these signatures agree
// with the types makeLibrary declares. Change both together.
int tripleInt (int x) noexcept { return x * 3; }
double addOne (double x) noexcept { return x + 1.0; }

// A native object with state, reachable from the language under its id. It shows that a described
// function gets its object passed along with the declared arguments.
struct Scaler : public JitCallableObject
{
    Scaler() : JitCallableObject (QualifiedId::fromString ("Scaler")) {}

    // Static, because the description needs a plain code address. The object arrives in front of
    // the declared arguments as self, which is why registerFunctions describes v alone.
    static double scale (void* self, double v) noexcept { return static_cast<Scaler*> (self)->factor * v; }

    void registerFunctions() override
    {
        auto* f = new FunctionDesc();
        f->id = QualifiedId::fromString ("Scaler::scale");
        f->returnType = TypeDesc (Types::Double);
        f->addArgument ("v", TypeDesc (Types::Double));
        // Becomes the self argument of each call, so the Scaler has to outlive the code that calls
        // it. The test declares it before the compiled classes, so it is released after them.
        f->object = this;
        f->function = reinterpret_cast<void*> (&Scaler::scale);
        addFunction (f);
    }

    // Read through self when the call runs: 2.0 * 2.5 gives the 5.0 that the test expects.
    double factor = 2.5;
};

/** "Lib": triple (native, with an assembly inliner that adds instead) and addOne. */
FunctionClass::Ptr makeLibrary()
{
    FunctionClass::Ptr lib (new FunctionClass (QualifiedId::fromString ("Lib")));

    auto* triple = new FunctionDesc();
    triple->id = QualifiedId::fromString ("triple");
    triple->returnType = TypeDesc (Types::Integer);
    triple->addArgument ("x", TypeDesc (Types::Integer));
    triple->function = reinterpret_cast<void*> (&tripleInt);
    lib->addFunction (triple);

    // Gives 3x + 1000 instead of 3x on purpose, so the result tells which path ran: for 4 the
    // native function returns 12 and this code 1012.
    lib->addInliner ("triple", [] (InlineData* d) {
        auto* data = dynamic_cast<AsmInlineData*> (d);
        // The callback receives the general base type; this inliner emits machine code and so
        // needs the assembly variant, with its generator and registers.
        auto& cc = data->generator.getAssembler();
        // Relies on target and argument being different registers, since the argument is read
        // again after the target is written. If they were one register, 4 would become 8 and then
        // 16 instead of 12.
        cc.mov (data->target.gp(), data->arguments[0].gp());
        cc.add (data->target.gp(), data->arguments[0].gp());
        cc.add (data->target.gp(), data->arguments[0].gp());
        cc.add (data->target.gp(), 1000);
        return juce::Result::ok();
    });

    // Has no inliner, so it is a native call in both modes.
    auto* one = new FunctionDesc();
    one->id = QualifiedId::fromString ("addOne");
    one->returnType = TypeDesc (Types::Double);
    one->addArgument ("x", TypeDesc (Types::Double));
    one->function = reinterpret_cast<void*> (&addOne);
    lib->addFunction (one);
    return lib;
}
} // namespace

// Functions of the global scope: natives (with their object), and assembly
// inliners, which run only with inlining (or without a native pointer).
TEST (TamoCalls, GlobalFunctionClassesAreCalledOrInlined)
{
    juce::ReferenceCountedObjectPtr<Scaler> scaler (new Scaler());
    // Has to run before the object is used in a scope; otherwise there is no scale function to
    // find.
    scaler->registerFunctions();

    // Runs once for each compiled class. The library is built anew each time, while all scopes
    // share the one Scaler.
    auto prepare = [&] (GlobalScope& g) {
        g.addFunctionClass (makeLibrary());
        g.addObjectClass (scaler.get());
    };

    // g feeds the result of one native call into the next, across a class function and an object
    // function: (1 + 1) * 2.5 = 5.
    const char* source = "int f(int x) { return Lib.triple(x); }\ndouble g(double v) { return Scaler.scale(Lib.addOne(v)); }";

    CompiledClass plain (source, false, prepare);
    ASSERT_EQ (plain.error(), "");
    EXPECT_EQ (plain.function().call<int> (4), 12) << "native";
    EXPECT_EQ (plain.function ("g").call<double> (1.0), 5.0);

    CompiledClass inlined (source, true, prepare);
    ASSERT_EQ (inlined.error(), "");
    EXPECT_EQ (inlined.function().call<int> (4), 1012) << "the inliner's code";

    // Arguments of native functions are held to the declared types as well: a float isn't cut to
    // fit an int parameter but refused.
    CompiledClass wrong ("int f() { return Lib.triple(1.5f); }", false, prepare);
    EXPECT_EQ (wrong.error(), "Line 1: Wrong argument types for function call");
}

// Natives called through a description with the values converted as the
// test files need them.
TEST (TamoTypedCalls, ValuesReachTheDeclaredTypes)
{
    CompiledClass c ("int fi(int x) { return x; }\n"
                     "double fd(double x) { return x; }\n"
                     "float fb(block b) { return b[0] + 10.0f; }\n"
                     "int count(block b) { return b[-1] == 0.0f ? 5 : 6; }\n"
                     "double two(double a, int b) { return a * 10.0 + b; }\n"
                     "float withBlock(float a, block b) { return a; }\n"
                     "float seven() { return 7.0f; }");
    ASSERT_EQ (c.error(), "");

    struct Row
    {
        const char* function;
        // May hold fewer values than the function has parameters, or values of other types; the
        // rows show what each case turns into.
        juce::Array<TypedValue> inputs;
        TypedValue expected;
    };

    TestBlock block (4);

    // Numbers are cut toward zero on the way to an int, so 2.75 gives 2 and -2.75 gives -2. A
    // missing input counts as 0: two with just 1.5 gives 15 + 0, and with 1.5 and 2.9 it gives 15
    // + 2 = 17. A block passed for an int gives 0, and a number passed for a block gives an empty
    // block, whose b[0] reads 0.
    const Row rows[] = {
        { "fi", { TypedValue (2.75f) }, TypedValue (2) },
        { "fi", { TypedValue (-2.75) }, TypedValue (-2) },
        { "fi", { block.value() }, TypedValue (0) },
        { "fd", { TypedValue (3) }, TypedValue (3.0) },
        { "fd", { TypedValue (0.5f) }, TypedValue (0.5) },
        { "fd", {}, TypedValue (0.0) },
        { "fb", { TypedValue (1.0f) }, TypedValue (10.0f) },
        { "fb", { block.value() }, TypedValue (10.0f) },
        { "two", { TypedValue (1.5f), TypedValue (2.9) }, TypedValue (17.0) },
        { "two", { TypedValue (1.5) }, TypedValue (15.0) },
        { "withBlock", { TypedValue (1.0f), block.value() }, TypedValue (0.0f) },
        { "seven", {}, TypedValue (7.0f) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.function);
        const auto f = c.function (row.function);
        ASSERT_NE (f.function, nullptr);
        // The choice depends on the declared parameters and not on the inputs given, so fd with no
        // inputs still goes through callWithInputs and gets its 0.
        const auto r = f.args.size() == 0 ? tamo::jit::TestCase::callWithoutInputs (f, f.returnType.getType())
                                          : tamo::jit::TestCase::callWithInputs (f, f.returnType.getType(), row.inputs);
        // Type and value are checked apart, so a failure tells which of the two is wrong.
        EXPECT_EQ (r.getType(), row.expected.getType());
        EXPECT_EQ (r, row.expected) << r.toString() << " " << row.expected.toString();
    }

    // A block with no data is still passed: its count is 0.
    c.runtimeErrors().clear();
    // The record was cleared just before, because rows of the table fault as well. The fault
    // proves that b[0] was really checked against a count of 0.
    EXPECT_EQ (c.function ("fb").call<float> (TypedValue (1.0f)), 10.0f);
    EXPECT_TRUE (c.runtimeErrors().hasError());

    // A null function calls nothing and gives the zero of its type.
    FunctionDesc empty;
    EXPECT_EQ (empty.call<int>(), 0);
    EXPECT_EQ (empty.call<float> (1.0f), 0.0f);
    EXPECT_EQ (empty.call<double> (1, 2.0), 0.0);
    // For a TypedValue the zero is an empty block: the type is set, the data is null and the size
    // word is 0.
    const auto none = empty.call<TypedValue> (block.value());
    EXPECT_EQ (none.getType(), (int) Types::Block);
    EXPECT_EQ (none.getBlockData(), nullptr);
    EXPECT_EQ (none.getSizeWord(), 0);

    // The address is stored and compared but not called, so it doesn't matter here that addOne
    // takes and returns a double.
    const auto v = FunctionDesc::createVoid ("setGain", reinterpret_cast<void*> (&addOne));
    EXPECT_EQ (v.id, QualifiedId::fromString ("setGain"));
    EXPECT_EQ (v.returnType.getType(), (int) Types::Void);
    EXPECT_EQ (v.function, reinterpret_cast<void*> (&addOne));
    EXPECT_TRUE (v.args.isEmpty());
    EXPECT_EQ (v.object, nullptr);
}

} // namespace tamo_test
