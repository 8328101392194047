#include "engine/dsp_language/compiler/MathFunctions.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"

#include <atomic>
#include <memory>

#if defined (__GNUC__) || defined (__clang__)
 // A dynamic TLS block would be allocated on a thread's first access in a
 // shared object: the state sits in the static block instead.
 #define OV_STATIC_TLS __attribute__ ((tls_model ("initial-exec")))
#else
 #define OV_STATIC_TLS
#endif

namespace tamo
{
namespace jit
{

//==============================================================================
namespace MathNatives
{
namespace
{
thread_local uint64_t generatorState OV_STATIC_TLS = 0;
thread_local bool generatorSeeded OV_STATIC_TLS = false;

std::atomic<uint64_t> nextSeed { 0x2545f4914f6cdd1dull };

/** The next 32 bits of the calling thread's generator. */
uint32_t nextBits() noexcept
{
    constexpr uint64_t mask = 0xffffffffffffull;

    if (! generatorSeeded)
    {
        // Each thread starts somewhere else (a mixed step of a shared counter).
        auto z = nextSeed.fetch_add (0x9e3779b97f4a7c15ull, std::memory_order_relaxed);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        generatorState = (z ^ (z >> 31)) & mask;
        generatorSeeded = true;
    }

    generatorState = (generatorState * 0x5deece66dull + 11) & mask;
    return (uint32_t) (generatorState >> 16);
}
} // namespace

double randomDouble() noexcept
{
    return (double) nextBits() * (1.0 / 4294967296.0);
}

float random() noexcept
{
    // 24 bits: every value is exact in a float and below 1.
    return (float) (nextBits() >> 8) * (1.0f / 16777216.0f);
}
} // namespace MathNatives

//==============================================================================
// Named, not anonymous: the sources of a library are compiled in batches.
namespace MathLibrary
{
template <typename F>
void* native (F f) noexcept
{
    return reinterpret_cast<void*> (f);
}

const QualifiedId& mathId()
{
    static const QualifiedId id (juce::Identifier ("Math"));
    return id;
}

/** A function of the class: Math + the name, the result and one type for
    every argument (named "Param" + index under the function's id). */
FunctionDesc* makeFunction (const char* name, int type, int numArguments, void* function)
{
    auto* f = new FunctionDesc();
    f->id = mathId().getChildId (juce::Identifier (name));
    f->returnType = TypeDesc (type);
    f->function = function;

    for (int i = 0; i < numArguments; ++i)
        f->args.add (f->createParameterSymbol (i, type));

    return f;
}

template <typename T>
void addFunctions (FunctionClass& c)
{
    const int type = std::is_same<T, float>::value ? Types::Float : Types::Double;
    const juce::String typeName (std::is_same<T, float>::value ? "float" : "double");

    struct Unary
    {
        const char* name;
        T (*function) (T) noexcept;
    };

    using namespace MathNatives;

    const Unary unary[] = {
        { "sin", &sin<T> },     { "asin", &asin<T> },   { "cos", &cos<T> },     { "acos", &acos<T> },
        { "sinh", &sinh<T> },   { "cosh", &cosh<T> },   { "tan", &tan<T> },     { "tanh", &tanh<T> },
        { "atan", &atan<T> },   { "atanh", &atanh<T> }, { "log", &log<T> },     { "log10", &log10<T> },
        { "exp", &exp<T> },     { "sqr", &sqr<T> },     { "sqrt", &sqrt<T> },   { "ceil", &ceil<T> },
        { "floor", &floor<T> }, { "round", &round<T> },
    };

    for (const auto& u : unary)
    {
        c.addFunction (makeFunction (u.name, type, 1, native (u.function)));
        c.setDescriptionOfLastFunction ("Calculates the " + typeName + " " + u.name + " value", { "input" });
    }

    auto add = [&] (const char* name, int numArguments, void* function, const char* description, juce::StringArray names) {
        c.addFunction (makeFunction (name, type, numArguments, function));
        c.setDescriptionOfLastFunction (description, names);
    };

    add ("pow", 2, native (&pow<T>), "Calculates the power", { "base", "exponent" });
    add ("fmod", 2, native (&fmod<T>), "Wraps the input around the limit", { "input", "limit" });
    add ("db2gain", 1, native (&db2gain<T>), "Converts a decibel value to a [0...1] gain value", { "decibelInput" });
    add ("gain2db", 1, native (&gain2db<T>), "Converts a [0...1] gain value to a decibel value", { "gainInput" });
    add ("map", 3, native (&map<T>), "Maps a [0...1] input value to the given range", { "input", "lowerLimit", "upperLimit" });
    add ("sign", 1, native (&sign<T>), "returns the sign (-1 or 1) of the input", { "input" });
    add ("abs", 1, native (&abs<T>), "returns the absolute (positive) value of the input", { "input" });
    add ("range", 3, native (&range<T>), "limits the input to the given range", { "input", "lowerlimit", "upperlimit" });
    add ("min", 2, native (&min<T>), "returns the smaller value", { "firstValue", "secondValue" });
    add ("max", 2, native (&max<T>), "returns the bigger value", { "firstValue", "secondValue" });

    if (std::is_same<T, float>::value)
        add ("random", 0, native (&MathNatives::random), "returns a 32bit floating point random value", {});
    else
        add ("randomDouble", 0, native (&MathNatives::randomDouble), "returns a 64bit floating point random value", {});
}

//==============================================================================
// The inlined forms. Each writes its result into the call's target; an
// argument still in memory is read there where an instruction takes memory.

namespace x86 = asmjit::x86;

AsmInlineData* getData (InlineData* d)
{
    return d != nullptr && ! d->isHighLevel() ? static_cast<AsmInlineData*> (d) : nullptr;
}

struct Emitter
{
    Emitter (AsmInlineData& d, int numArguments, const char* comment)
        : data (d), cc (d.generator.getAssembler()), isDouble (d.target.type == Types::Double),
          valid (d.target.isValid() && ! d.target.isMemoryLocation && (int) d.arguments.size() >= numArguments
                 && (d.target.type == Types::Float || d.target.type == Types::Double))
    {
        if (valid)
            cc.setInlineComment (comment);
    }

    x86::Xmm target() const { return data.target.xmm(); }
    uint32_t size() const { return isDouble ? 8u : 4u; }

    /** The argument's register, or its memory when it is only there. */
    asmjit::Operand operand (int index) const
    {
        const auto& a = data.arguments[(size_t) index];

        if (a.isMemoryLocation)
        {
            auto m = a.memory;
            m.setSize (size());
            return m;
        }

        return a.xmm();
    }

    /** The argument in a register: its own, or a new one loaded from its memory. */
    x86::Xmm reg (int index)
    {
        const auto& a = data.arguments[(size_t) index];

        if (! a.isMemoryLocation)
            return a.xmm();

        auto r = isDouble ? cc.newXmmSd() : cc.newXmmSs();
        mov (r, operand (index));
        return r;
    }

    void mov (const x86::Xmm& dst, const asmjit::Operand& src)
    {
        if (src.isMem())
            isDouble ? cc.movsd (dst, src.as<x86::Mem>()) : cc.movss (dst, src.as<x86::Mem>());
        else
            isDouble ? cc.movsd (dst, src.as<x86::Xmm>()) : cc.movss (dst, src.as<x86::Xmm>());
    }

    /** target = target op operand, through the scalar instruction of the type. */
    void op (asmjit::InstId singleId, asmjit::InstId doubleId, const asmjit::Operand& src)
    {
        cc.emit (isDouble ? doubleId : singleId, target(), src);
    }

    juce::Result fail() const { return juce::Result::fail ("Can't inline this Math call"); }

    AsmInlineData& data;
    x86::Compiler& cc;
    const bool isDouble;
    const bool valid;
};

juce::Result inlineAbs (InlineData* d)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline abs");

    Emitter e (*data, 1, "inline abs");

    if (! e.valid)
        return e.fail();

    // Every bit but the sign, in each lane of the vector.
    static const uint32_t floatMask[4] = { 0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu };
    static const uint64_t doubleMask[2] = { 0x7fffffffffffffffull, 0x7fffffffffffffffull };

    e.mov (e.target(), e.reg (0));
    auto mask = e.cc.newConst (asmjit::ConstPoolScope::kLocal, e.isDouble ? (const void*) doubleMask : (const void*) floatMask, 16);
    e.cc.andps (e.target(), mask);
    return juce::Result::ok();
}

juce::Result inlineMaxOrMin (InlineData* d, bool isMax)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline max or min");

    Emitter e (*data, 2, isMax ? "inline max" : "inline min");

    if (! e.valid)
        return e.fail();

    e.mov (e.target(), e.operand (0));

    if (isMax)
        e.op (x86::Inst::kIdMaxss, x86::Inst::kIdMaxsd, e.operand (1));
    else
        e.op (x86::Inst::kIdMinss, x86::Inst::kIdMinsd, e.operand (1));

    return juce::Result::ok();
}

juce::Result inlineRange (InlineData* d)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline range");

    Emitter e (*data, 3, "inline range");

    if (! e.valid)
        return e.fail();

    e.mov (e.target(), e.operand (0));
    e.op (x86::Inst::kIdMaxss, x86::Inst::kIdMaxsd, e.operand (1));
    e.op (x86::Inst::kIdMinss, x86::Inst::kIdMinsd, e.operand (2));
    return juce::Result::ok();
}

juce::Result inlineSign (InlineData* d)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline sign");

    Emitter e (*data, 1, "inline sign");

    if (! e.valid)
        return e.fail();

    static const float floatTable[2] = { -1.0f, 1.0f };
    static const double doubleTable[2] = { -1.0, 1.0 };

    auto& cc = e.cc;
    auto input = e.reg (0);
    auto index = cc.newInt64();
    auto base = cc.newIntPtr();
    auto zero = e.isDouble ? cc.newXmmSd() : cc.newXmmSs();

    cc.xorps (zero, zero);
    cc.xor_ (index.r32(), index.r32());

    if (e.isDouble)
        cc.ucomisd (input, zero);
    else
        cc.ucomiss (input, zero);

    // 1 above zero; 0 for zero and NaN (seta is false when unordered).
    cc.seta (index.r8());

    const auto table = e.isDouble ? (const void*) doubleTable : (const void*) floatTable;
    cc.lea (base, cc.newConst (asmjit::ConstPoolScope::kLocal, table, e.isDouble ? 16 : 8));
    e.mov (e.target(), x86::ptr (base, index, e.isDouble ? 3u : 2u, 0, e.size()));
    return juce::Result::ok();
}

juce::Result inlineMap (InlineData* d)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline map");

    Emitter e (*data, 3, "inline map");

    if (! e.valid)
        return e.fail();

    e.mov (e.target(), e.operand (2));
    e.op (x86::Inst::kIdSubss, x86::Inst::kIdSubsd, e.operand (1));
    e.op (x86::Inst::kIdMulss, x86::Inst::kIdMulsd, e.operand (0));
    e.op (x86::Inst::kIdAddss, x86::Inst::kIdAddsd, e.operand (1));
    return juce::Result::ok();
}

/** The remainder through the x87 unit: partial remainders until the
    status word says the reduction is complete, so the result is the exact
    remainder for any pair of values (as the native fmod gives). */
juce::Result inlineFmod (InlineData* d)
{
    auto* data = getData (d);

    if (data == nullptr)
        return juce::Result::fail ("Can't inline fmod");

    Emitter e (*data, 2, "inline fmod");

    if (! e.valid)
        return e.fail();

    auto& cc = e.cc;
    const auto size = e.size();

    // Memory the x87 unit reads: the argument's own location, or a copy.
    auto memoryOf = [&] (int index) {
        const auto& a = data->arguments[(size_t) index];

        if (a.isMemoryLocation)
        {
            auto m = a.memory;
            m.setSize (size);
            return m;
        }

        auto slot = cc.newStack (size, size);
        slot.setSize (size);
        e.isDouble ? cc.movsd (slot, a.xmm()) : cc.movss (slot, a.xmm());
        return slot;
    };

    const auto input = memoryOf (0);
    const auto limit = memoryOf (1);

    auto remainder = cc.newStack (size, size);
    remainder.setSize (size);
    auto status = cc.newStack (2, 2);
    status.setSize (2);
    auto statusHigh = status;
    statusHigh.addOffset (1);
    statusHigh.setSize (1);

    auto reduce = cc.newLabel();
    cc.fld (limit);
    cc.fld (input);
    cc.bind (reduce);
    cc.fprem();
    cc.fnstsw (status);

    // C2 (bit 10 of the status word): the reduction is not complete yet.
    cc.test (statusHigh, 0x04);
    cc.jnz (reduce);

    // Both values off the x87 stack again: the remainder, then the limit.
    cc.fstp (remainder);
    cc.fstp (x86::st0);
    e.mov (e.target(), remainder);
    return juce::Result::ok();
}
} // namespace MathLibrary

using namespace MathLibrary;

//==============================================================================
MathFunctions::MathFunctions() : FunctionClass (mathId())
{
    addConstant ("PI", TypedValue (3.141592653589793));
    addConstant ("E", TypedValue (2.718281828459045));
    addConstant ("SQRT2", TypedValue (1.4142135623730951));
    addConstant ("FORTYTWO", TypedValue (42.0));

    addFunction (makeFunction ("min", Types::Integer, 2, native (&MathNatives::minInt)));
    setDescriptionOfLastFunction ("Calculates the int smaller value", { "input" });
    addFunction (makeFunction ("max", Types::Integer, 2, native (&MathNatives::maxInt)));
    setDescriptionOfLastFunction ("Calculates the int bigger value", { "input" });

    addFunctions<double> (*this);
    addFunctions<float> (*this);
    addInliners();
}

void MathFunctions::addInliners()
{
    // The int min and max come first: they take no inliner of their own.
    auto attach = [this] (const char* name, const Inliner::Func& code) {
        const auto id = getClassName().getChildId (juce::Identifier (name));

        for (auto* f : functions)
            if (f->id == id && f->returnType.getType() != Types::Integer && f->inliner == nullptr)
                f->inliner = new Inliner (id, code, {});
    };

    attach ("abs", inlineAbs);
    attach ("max", [] (InlineData* d) { return inlineMaxOrMin (d, true); });
    attach ("min", [] (InlineData* d) { return inlineMaxOrMin (d, false); });
    attach ("range", inlineRange);
    attach ("sign", inlineSign);
    attach ("map", inlineMap);
    attach ("fmod", inlineFmod);
}

} // namespace jit
} // namespace tamo
