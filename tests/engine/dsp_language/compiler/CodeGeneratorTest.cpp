/*
 * Compiles small sources and calls the generated machine code through plain C++ function pointers,
 * to check arithmetic, conversions, comparisons, class data, errors and listings. Compiled holds
 * everything one source needs and adds no optimisation to its scope. The signature used in each
 * cast has to repeat the one in the source, because a bare address carries no types. Two tests
 * work below the language: one drives RegisterPool on a bare asmjit compiler, the other assembles
 * a store of its own to hit the guard page behind the class data.
 */
#include "CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/compiler/JitExpression.h"

#include <asmjit/x86.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace tamo_test
{
namespace
{
/** Calls a compiled function through its native signature and widens the result. */
using Call = std::function<double (void*)>;

// Builds the native signature from the types of the arguments, so with<int> (10, 5, 2) calls an
// int (*) (int, int, int). Literals must therefore have the exact parameter type: 3.0 for a
// double, 0.5f for a float. An int given for a double parameter would travel in a general
// register, while the code reads an xmm one.
template <typename R, typename... Args>
Call with (Args... args)
{
    return [=] (void* f) { return (double) reinterpret_cast<R (*) (Args...)> (f) (args...); };
}

// One source compiled over its own scope, with the means to look at its code, its data and its
// warnings.
struct Compiled
{
    // The guard option is set after the compiler is built over the scope but before the source is
    // compiled, which is in time for the class data to be allocated with it.
    explicit Compiled (const juce::String& source, bool guardPages = false) : compiler (memory)
    {
        memory.setUseGuardPages (guardPages);
        compiler.setDebugHandler (&log);
        obj = compiler.compileJitObject (source);
    }

    // Null when the source didn't compile. Tests check for that before calling, since a raw
    // pointer has no fallback.
    void* function (const char* name = "f") const { return obj[juce::Identifier (name)].function; }

    // A borrowed pointer into the compiled class; don't keep it longer than this Compiled.
    RootClassData* classData() const { return obj.getClass()->getClassScope()->getOwnRootData().get(); }

    // Counts lines that contain the text, not occurrences: two matches in one line count as one.
    int countLog (const juce::String& text) const
    {
        int n = 0;

        for (const auto& l : log.lines)
            n += l.contains (text) ? 1 : 0;

        return n;
    }

    // Members are initialised in this order, and the compiler takes the scope in its constructor,
    // so the scope has to come first. On destruction the compiler goes before the log and the
    // scope it refers to.
    GlobalScope memory;
    LogCollector log;
    Compiler compiler;
    JitObject obj;
};

// The one int whose negation is not an int; the division rows need it.
constexpr int lowest = std::numeric_limits<int>::min();
} // namespace

// Each row compiles one class without optimisations and calls "f" natively.
TEST (TamoCodeGenerator, ProgramsGiveTheirExactResults)
{
    struct Row
    {
        const char* source;
        Call call;
        double expected;
    };

    // Rows are chosen so that a wrong rule gives another number. 10 - 5 - 2 is 3 grouped from the
    // left and would be 7 from the right. Integer division cuts toward zero and the remainder
    // takes the sign of the left operand, so -7 / 2 is -3 and -7 % 3 is -1. Compound assignments
    // to an int compute in floating point and cut after each step: 1 + 0.75 becomes 1 again, so
    // doing it twice still gives 1, where cutting once at the end would give 2.
    const Row rows[] = {
        { "int f(int a, int b, int c) { return a - b - c; }", with<int> (10, 5, 2), 3 },
        { "double f(double input) { return input * 2.0; }", with<double> (3.0), 6.0 },
        { "float f(float x) { return x * 2; }", with<float> (0.5f), 1.0 },
        { "float f(float x) { return -x; }", with<float> (0.5f), -0.5 },
        { "int f(int a) { return -a + 1; }", with<int> (4), -3 },
        { "int f(int a, int b) { return a % b; }", with<int> (7, -3), 1 },
        { "int f(int a, int b) { return a % b; }", with<int> (-7, 3), -1 },
        { "int f(int a, int b) { return a / b; }", with<int> (7, 2), 3 },
        { "int f(int a, int b) { return a / b; }", with<int> (-7, 2), -3 },
        { "int f(int a, int b) { return a * b + a; }", with<int> (-7, 3), -28 },
        { "double f(double a, double b) { return a % b; }", with<double> (7.5, 2.0), 1.5 },
        { "float f(float a, float b) { return a % b; }", with<float> (-7.5f, 2.0f), -1.5 },
        { "double f(double a, double b) { return a / b - 1.0; }", with<double> (1.0, 4.0), -0.75 },
        { "int f() { return (int)-3.7f; }", with<int>(), -3 },
        { "int f(double x) { return (int)x; }", with<int> (3.99), 3 },
        { "double f(int a) { return (double)a / 4.0; }", with<double> (3), 0.75 },
        { "float f(double a) { return (float)a; }", with<float> (0.25), 0.25 },
        { "double f(float a) { return (double)a * 2.0; }", with<double> (0.75f), 1.5 },
        { "int f(int x) { int y = x++; return y * 10 + x; }", with<int> (5), 56 },
        { "int f(int x) { int y = ++x; return y * 10 + x; }", with<int> (5), 66 },
        { "int f(int x) { int y = x--; return y * 10 + x; }", with<int> (5), 54 },
        { "int f(int x) { x += 3; x *= 2; x -= 1; x /= 3; x %= 5; return x; }", with<int> (1), 2 },
        { "double f(double x) { double y = x; y += 0.5; y *= 4.0; return y; }", with<double> (1.0), 6.0 },
        // The ternary of an int and a double is a double: a quarter, not 0.
        { "double f(int c) { return (c ? 1 : 2.0) / 4; }", with<double> (1), 0.25 },
        { "double f(int c) { return (c ? 1 : 2.0) / 4; }", with<double> (0), 0.5 },
        { "int f(int c, int a, int b) { return c > 0 ? a : b; }", with<int> (-1, 7, 8), 8 },
        { "int f(int a, int b) { return a && b; }", with<int> (2, 1), 1 },
        { "int f(int a, int b) { return a && b; }", with<int> (2, 0), 0 },
        { "int f(int a, int b) { return a && b; }", with<int> (0, 5), 0 },
        { "int f(int a, int b) { return a || b; }", with<int> (0, 3), 1 },
        { "int f(int a, int b) { return a || b; }", with<int> (-4, 0), 1 },
        { "int f(int a, int b) { return a || b; }", with<int> (0, 0), 0 },
        // The right side of && and || runs only when the left does not decide.
        { "int f(int a, int b) { int r = a && b++; return r * 10 + b; }", with<int> (0, 5), 5 },
        { "int f(int a, int b) { int r = a || b++; return r * 10 + b; }", with<int> (2, 5), 15 },
        { "int f(int x) { int y = !x; return y * 10 + x; }", with<int> (3), 3 },
        { "int f(int x) { int y = !x; return y * 10 + x; }", with<int> (0), 10 },
        { "int f(int a) { if (a > 2) return 1; else return 2; }", with<int> (3), 1 },
        { "int f(int a) { if (a > 2) return 1; else return 2; }", with<int> (2), 2 },
        { "int f(int a) { int r = 5; if (a == 1) { r = 9; } return r; }", with<int> (0), 5 },
        { "int f() { return 0; }", with<int>(), 0 },
        { "double f(int a) { return 0.5 * a; }", with<double> (3), 1.5 },
        { "double f(double a) { return 3 / a; }", with<double> (2.0), 1.5 },
        // Mixed operands take the floating type of either side.
        { "int f(int a) { return a * 2.5; }", with<int> (3), 7 },
        { "double f(int a) { return a * 0.5; }", with<double> (3), 1.5 },
        { "int f(double x) { return 1 < x; }", with<int> (1.5), 1 },
        { "int f(int a, float b) { return a < b; }", with<int> (1, 1.5f), 1 },
        { "float f(float x) { return x * 0.5; }", with<float> (3.0f), 1.5 },
        { "double f(float x, double y) { return x * y; }", with<double> (0.1f, 10.0), (double) 0.1f * 10.0 },
        { "int f(int a) { a *= 0.5; return a; }", with<int> (3), 1 },
        { "int f(int a) { a += 0.75; a += 0.75; return a; }", with<int> (1), 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.source);
        Compiled c (row.source);
        ASSERT_EQ (c.compiler.getErrorMessage(), "");
        // The pointer is called directly in the next step, so a null one would crash the whole
        // test program instead of failing this row.
        ASSERT_NE (c.function(), nullptr);
        EXPECT_EQ (row.call (c.function()), row.expected);
    }
}

// Released temporaries come back before new registers are made; a
// variable's register is never handed out again.
TEST (TamoCodeGenerator, RegisterPoolReusesTemporariesOfTheirType)
{
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder code;
    // The code holder must be initialised before the compiler below can attach to it. No code is
    // finalised or run in this test; the pool just needs a place to make virtual registers.
    code.init (runtime.environment());
    asmjit::x86::Compiler cc (&code);
    RegisterPool pool (cc);

    // The first three registers. The count checked at the end of each stage depends on every
    // request here, so a new request changes it.
    auto a = pool.getTemporary (Types::Integer);
    auto f = pool.getTemporary (Types::Float);
    auto v = pool.getVariableRegister (Types::Integer);
    EXPECT_TRUE (a.isTemporary);
    EXPECT_FALSE (v.isTemporary);
    EXPECT_TRUE (f.reg.isXmm());
    EXPECT_TRUE (a.reg.isGp());
    // A type without a register class gives an invalid register, and it doesn't add to the number
    // created.
    EXPECT_FALSE (pool.getTemporary (Types::Dynamic).isValid());

    // Blocks and objects are addresses: 64-bit general registers.
    auto address = pool.getTemporary (Types::Pointer);
    EXPECT_TRUE (address.reg.isGp());
    EXPECT_EQ (address.reg.size(), 8u);
    pool.release (address);

    pool.release (a);
    // The second release of the same register must have no effect. If it were queued twice, two
    // later requests would share one register, and the count below would be 5 instead of 6.
    pool.release (a);
    // A variable's register isn't temporary, so releasing it doesn't put it up for reuse.
    pool.release (v);
    pool.release (f);
    EXPECT_TRUE (pool.getTemporary (Types::Integer).isSameRegister (a));
    EXPECT_FALSE (pool.getTemporary (Types::Integer).isSameRegister (v));
    EXPECT_TRUE (pool.getTemporary (Types::Float).isSameRegister (f));
    EXPECT_EQ (pool.getTemporary (Types::Double).type, (int) Types::Double);
    // These are a, f, v, the address, a second integer made while a was in use again, and a
    // double.
    EXPECT_EQ (pool.getNumCreated(), 6);

    // A scoped temporary goes back to the pool at the end of its scope, also
    // when the scope ends by an exception; one of a pointer holds nothing.
    AssemblyRegister taken;

    try
    {
        // The double requested above is still in use, so this makes the seventh register. It is
        // copied to taken, since t is gone after the throw.
        TemporaryRegister t (pool, Types::Double);
        taken = t.reg;
        throw std::runtime_error ("emit failed");
    }
    catch (std::runtime_error&)
    {
    }

    // Getting the same register back shows that unwinding ran the destructor of t and returned it.
    EXPECT_TRUE (pool.getTemporary (Types::Double).isSameRegister (taken));
    {
        TemporaryRegister none (pool, Types::Dynamic);
        EXPECT_FALSE (none.reg.isValid());
    }
    // Still seven: the last double was reused, and the empty temporary made none.
    EXPECT_EQ (pool.getNumCreated(), 7);
}

TEST (TamoCodeGenerator, JitExpressionComputesThroughTheGenerator)
{
    // The word input in the text stands for the number given to getValue, so 3.0 gives 6.0.
    JitExpression e ("input * 2.0", nullptr);
    ASSERT_TRUE (e.isValid()) << e.getErrorMessage();
    EXPECT_EQ (e.getValue (3.0), 6.0);

    // Both branches are compiled into one function and the condition picks at run time: 3.5 gives
    // 2.5, and 0.5 falls to the other side.
    JitExpression mixed ("input > 1.0 ? input - 1.0 : 0.0", nullptr);
    ASSERT_TRUE (mixed.isValid()) << mixed.getErrorMessage();
    EXPECT_EQ (mixed.getValue (3.5), 2.5);
    EXPECT_EQ (mixed.getValue (0.5), 0.0);
}

// Integer division never faults: the process goes on with defined results.
TEST (TamoCodeGenerator, IntegerDivisionIsGuarded)
{
    Compiled div ("int f(int a, int b) { return a / b; }");
    Compiled rem ("int f(int a, int b) { return a % b; }");
    // The compound form is checked as well, and must agree with the plain quotient in each row.
    Compiled assigned ("int f(int a, int b) { a /= b; return a; }");

    struct Row
    {
        int a, b, quotient, remainder;
    };

    // The processor's signed division traps on a zero divisor, and also on the lowest int divided
    // by -1, whose quotient 2147483648 doesn't fit an int. The generated code gives 0 for both
    // results in the first case, and the lowest int with remainder 0 in the second. C++ leaves
    // these cases undefined, so the expected values are written out and not computed. The last row
    // is an ordinary one: -2 * 4 - 1 = -9.
    const Row rows[] = {
        { 5, 0, 0, 0 },
        { lowest, 0, 0, 0 },
        { lowest, -1, lowest, 0 },
        { 9, -1, -9, 0 },
        { lowest, 2, lowest / 2, 0 },
        { -9, 4, -2, -1 },
    };

    auto* d = reinterpret_cast<int (*) (int, int)> (div.function());
    auto* r = reinterpret_cast<int (*) (int, int)> (rem.function());
    auto* a = reinterpret_cast<int (*) (int, int)> (assigned.function());
    ASSERT_NE (d, nullptr);
    ASSERT_NE (r, nullptr);
    ASSERT_NE (a, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.a) + " / " + juce::String (row.b));
        EXPECT_EQ (d (row.a, row.b), row.quotient);
        EXPECT_EQ (a (row.a, row.b), row.quotient);
        EXPECT_EQ (r (row.a, row.b), row.remainder);
    }
}

// With a NaN operand only != holds, for float and for double; ordered
// operands compare as usual.
TEST (TamoCodeGenerator, ComparisonsFollowIeee)
{
    struct Op
    {
        const char* text;
        // Expected results for 1 with 2, for 2 with 2, for -1 with -2, and for a NaN on either or
        // both sides.
        int less, equal, greater, withNaN;
    };

    const Op ops[] = {
        { "<", 1, 0, 0, 0 }, { "<=", 1, 1, 0, 0 }, { ">", 0, 0, 1, 0 },
        { ">=", 0, 1, 1, 0 }, { "==", 0, 1, 0, 0 }, { "!=", 1, 0, 1, 1 },
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    for (const auto& op : ops)
    {
        for (const char* type : { "float", "double", "int" })
        {
            const juce::String source = juce::String ("int f(") + type + " a, " + type + " b) { return a " + op.text + " b; }";
            SCOPED_TRACE (source);
            Compiled c (source);
            ASSERT_NE (c.function(), nullptr) << c.compiler.getErrorMessage();

            // Picks the function pointer type that matches the source built above. Test values
            // come in as doubles and are narrowed here.
            auto run = [&] (double a, double b) {
                if (juce::String (type) == "float")
                    return reinterpret_cast<int (*) (float, float)> (c.function()) ((float) a, (float) b);
                if (juce::String (type) == "double")
                    return reinterpret_cast<int (*) (double, double)> (c.function()) (a, b);
                return reinterpret_cast<int (*) (int, int)> (c.function()) ((int) a, (int) b);
            };

            EXPECT_EQ (run (1, 2), op.less);
            EXPECT_EQ (run (2, 2), op.equal);
            // A negative pair: the bits of -1.0f and -2.0f read as signed integers would compare
            // the other way round.
            EXPECT_EQ (run (-1, -2), op.greater);

            // An int has no NaN, and converting one to int is undefined in C++.
            if (juce::String (type) != "int")
            {
                // An unordered floating compare on x86 sets the flags for below and for equal
                // together, so < and == would both come out true if the code didn't also look at
                // the parity flag. Each position of the NaN is tried, since swapping operands
                // changes which flags matter.
                EXPECT_EQ (run (nan, 1), op.withNaN);
                EXPECT_EQ (run (1, nan), op.withNaN);
                EXPECT_EQ (run (nan, nan), op.withNaN);
            }
        }
    }
}

TEST (TamoCodeGenerator, ClassVariablesLiveInTheClassData)
{
    {
        juce::String source;

        for (int i = 0; i < 4; ++i)
            source << "int a" << i << " = 1; double b" << i << " = 2.0;\n";

        Compiled c (source);
        ASSERT_EQ (c.compiler.getErrorMessage(), "");
        auto* data = c.classData();
        // An int takes 4 bytes and the double after it must start at a multiple of 8, so each pair
        // fills 16 bytes and four pairs 64.
        EXPECT_EQ (data->getReservedSize(), 64u);
        EXPECT_EQ (data->getAllocatedSize(), 64u);

        auto* block = static_cast<uint8_t*> (data->getDataBlock());

        for (int i = 0; i < 4; ++i)
        {
            // Pair i starts at 16 * i, with its double 8 bytes further on, after 4 bytes of
            // padding. Initial values are in place without any function having been called.
            EXPECT_EQ (*reinterpret_cast<int*> (block + 16 * i), 1);
            EXPECT_EQ (*reinterpret_cast<double*> (block + 16 * i + 8), 2.0);
        }
    }

    Compiled c ("int x = 2; double y = 1.5;\n"
                "void set(int v) { x = v; }\n"
                "int get() { return x; }\n"
                "int bump() { x++; x += 10; return x++; }\n"
                "double scale(double f) { y *= f; return y; }");
    ASSERT_EQ (c.compiler.getErrorMessage(), "");
    auto* data = c.classData();
    auto* block = static_cast<uint8_t*> (data->getDataBlock());
    EXPECT_EQ (data->getAllocatedSize(), 16u);
    // Variables are laid out in source order, so x is at the start and y follows at its aligned
    // offset of 8.
    EXPECT_EQ (data->getDataPointer (QualifiedId::fromString ("x")), block);
    EXPECT_EQ (data->getDataPointer (QualifiedId::fromString ("y")), block + 8);
    EXPECT_EQ (*reinterpret_cast<int*> (block), 2);
    EXPECT_EQ (*reinterpret_cast<double*> (block + 8), 1.5);

    // From here on each call builds on the state left by the one before, so the order is part of
    // the test. Reading the block directly shows that the store reached memory and didn't just
    // stay in a register.
    reinterpret_cast<void (*) (int)> (c.function ("set")) (7);
    EXPECT_EQ (*reinterpret_cast<int*> (block), 7);
    EXPECT_EQ (reinterpret_cast<int (*)()> (c.function ("get"))(), 7);
    // From 7, x++ makes 8 and x += 10 makes 18. The last x++ returns that 18 and leaves 19 behind,
    // which the next check reads from memory.
    EXPECT_EQ (reinterpret_cast<int (*)()> (c.function ("bump"))(), 18);
    EXPECT_EQ (*reinterpret_cast<int*> (block), 19);
    EXPECT_EQ (reinterpret_cast<double (*) (double)> (c.function ("scale")) (2.0), 3.0);
    EXPECT_EQ (*reinterpret_cast<double*> (block + 8), 3.0);
}

// Generated code is not instrumented: with guard pages (an option of every
// build) a store just past the class data faults.
TEST (TamoCodeGeneratorDeathTest, StorePastTheClassDataFaults)
{
    // Makes the death test start the program anew for its child process instead of continuing from
    // a plain fork.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    Compiled c ("int x = 2;", true);
    // Without a guard page the store below could land in ordinary memory and go unnoticed, so
    // there is no point in going on.
    ASSERT_TRUE (c.classData()->isGuarded());
    ASSERT_EQ (c.compiler.getErrorMessage(), "");
    auto* data = c.classData();
    // The first byte after the allocated data, which is where the guard begins.
    auto* end = static_cast<uint8_t*> (data->getDataBlock()) + data->getAllocatedSize();

    asmjit::JitRuntime runtime;
    asmjit::CodeHolder code;
    code.init (runtime.environment());
    asmjit::x86::Assembler a (&code);
    // The address is a full 64-bit value, so it goes through a register and not into the store
    // instruction itself.
    a.mov (asmjit::x86::rax, asmjit::imm ((uint64_t) (uintptr_t) end));
    a.mov (asmjit::x86::dword_ptr (asmjit::x86::rax), 1);
    a.ret();

    void (*storePastEnd)() = nullptr;
    // Copies the assembled bytes into executable memory and hands back their address. The runtime
    // owns that memory, so it has to live until the call is done.
    ASSERT_EQ (runtime.add (&storePastEnd, &code), asmjit::kErrorOk);

    // The last int of the block is writable, the next byte is not.
    *reinterpret_cast<int*> (end - 4) = 3;
    // The call runs in a child process: the fault ends the child, and this process goes on to
    // check how it ended.
    EXPECT_DEATH (storePastEnd(), "");
}

TEST (TamoCodeGenerator, ErrorsAreExact)
{
    struct Row
    {
        const char* source;
        const char* error;
    };

    // A literal 0 as divisor is refused while compiling, for / as well as for %=, whereas a
    // divisor known only at run time gives 0. A const local rejects assignment and increment with
    // the same text.
    const Row rows[] = {
        { "void f() { const int c = 1; c = 2; }", "Line 1: Can't change constant variable" },
        { "void f() { float x = 1.0f; x++; }", "Line 1: Can't increment non integer variables." },
        { "int f() { const int c = 1; return ++c; }", "Line 1: Can't change constant variable" },
        { "int f(float x) { return !x; }", "Line 1: Wrong type for logic operation" },
        { "int f() { return; }", "Line 1: function must return a value" },
        { "void f() { return 1; }", "Line 1: Can't return a value from a void function." },
        { "int f(int a) { return a / 0; }", "Line 1: Division by zero" },
        { "int f(int a) { a %= 0; return a; }", "Line 1: Division by zero" },
        { "int f(int a) { return a.b; }", "Line 1: expression must have class type" },
        { "int f(int a) { if (1.5f) return 1; return 2; }", "Line 1: Condition must be boolean expression" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.source);
        Compiled c (row.source);
        // An error is all or nothing: the message is set and f has no code.
        EXPECT_EQ (c.compiler.getErrorMessage(), row.error);
        EXPECT_EQ (c.function(), nullptr);
    }
}

TEST (TamoCodeGenerator, ImplicitCastsWarnOnce)
{
    Compiled compare ("int f(float x) { return x < 1; }");
    ASSERT_EQ (compare.compiler.getErrorMessage(), "");
    EXPECT_EQ (compare.countLog ("Implicit cast to int for comparison"), 1);
    EXPECT_EQ (reinterpret_cast<int (*) (float)> (compare.function()) (0.5f), 1);

    // One warning for each cast made: the int operand becomes a double.
    Compiled mixed ("double f(int a) { return a * 0.5; }");
    ASSERT_EQ (mixed.compiler.getErrorMessage(), "");
    EXPECT_EQ (mixed.countLog ("WARNING: "), 1);

    // Narrowing on return is allowed and costs one warning. The value is cut toward zero, so -2.5
    // gives -2 and not -3.
    Compiled narrowing ("int f(double x) { return x; }");
    ASSERT_EQ (narrowing.compiler.getErrorMessage(), "");
    EXPECT_EQ (narrowing.countLog ("Implicit cast, possible lost of data"), 1);
    EXPECT_EQ (reinterpret_cast<int (*) (double)> (narrowing.function()) (-2.5), -2);
}

TEST (TamoCodeGenerator, ListingsShowTheEmittedCode)
{
    Compiled plain ("int f(int x) { return x; }");
    Compiled selfAssigned ("int f(int x) { x = x; return x; }");
    ASSERT_EQ (selfAssigned.compiler.getErrorMessage(), "");
    // Assigning a variable to itself emits nothing, so both listings are the same text.
    EXPECT_EQ (selfAssigned.compiler.getAssemblyCode(), plain.compiler.getAssemblyCode());

    Compiled sum ("int f(int a, int b, int c) { return a + b + c; }");
    const auto listing = sum.compiler.getAssemblyCode();
    // Equal first and last positions mean that the text occurs at most once, but they are also
    // equal, at -1, when it is missing; the next check rules that out. One temporary is enough
    // because a + b stays in it while c is added.
    EXPECT_EQ (listing.indexOf ("temp register for binary op"), listing.lastIndexOf ("temp register for binary op"));
    EXPECT_GE (listing.indexOf ("temp register for binary op"), 0);
    EXPECT_EQ (reinterpret_cast<int (*) (int, int, int)> (sum.function()) (1, 2, 3), 6);

    Compiled zero ("int f() { return 0; }\ndouble g() { return 0.0; }");
    // Zeros are made by clearing a register with itself and not by loading a constant. The blank
    // after xor keeps this search from matching xorps, which the double version uses.
    EXPECT_TRUE (zero.compiler.getAssemblyCode().contains ("xor ")) << zero.compiler.getAssemblyCode();
    EXPECT_TRUE (zero.compiler.getAssemblyCode().contains ("xorps ")) << zero.compiler.getAssemblyCode();
}

} // namespace tamo_test
