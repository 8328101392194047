// The Math object: numeric functions by slot and folded constants.

#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptNodes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace orva
{

namespace script_math_detail
{
using V = juce::var;

// a text argument is read (and charged) by the interpreter's own conversions
double toDouble (const V& v) { return ScriptValues::toDouble (v); }
int toInt (const V& v) { return ScriptValues::toInt32 (v); }

// The result is a double even for an int argument: floor of the int 3 gives 3.0.
V unaryDouble (double (*f) (double), const V& x) { return f (toDouble (x)); }

V abs (ApiClass*, V x)
{
    if (x.isInt())
    {
        // the smallest int stays itself instead of overflowing
        const int i = x;
        return i < 0 ? (int) (0u - (juce::uint32) i) : i;
    }

    return std::abs (toDouble (x));
}

// An int passes through unchanged and a double comes back as an int: 2.5 gives 2, 3.5 gives 4.
V round (ApiClass*, V x)
{
    if (x.isInt())
        return x;

    // adding 1.5 * 2^52 leaves the rounded integer in the low bits (halves to even)
    const double shifted = toDouble (x) + 6755399441055744.0;
    // The low 32 bits are the result in two's complement, so -1.0 leaves 0xffffffff, which reads
    // back as -1. The bits are copied because reading a double through an integer pointer is
    // undefined.
    juce::uint64 bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    return (int) (juce::uint32) (bits & 0xffffffffu);
}

// The result keeps the kind of the argument: the int -3 gives -1, the double -0.5 gives -1.0. Zero
// gives 0, and so does NaN, since both comparisons fail.
V sign (ApiClass*, V x)
{
    if (x.isInt())
    {
        const int i = x;
        return i > 0 ? 1 : (i < 0 ? -1 : 0);
    }

    const double d = toDouble (x);
    return d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
}

V random (ApiClass*)
{
    return juce::Random::getSystemRandom().nextDouble();
}

// The upper limit is excluded, and a limit at or below the low one gives the low value.
V randInt (ApiClass*, V lowValue, V highValue)
{
    // Held in 64 bits because the distance between two ints can exceed the int range.
    const auto low = (juce::int64) toInt (lowValue);
    const auto high = (juce::int64) toInt (highValue);
    const auto span = (juce::uint64) (juce::jmax (low, high) - low);
    const auto u = (juce::uint64) (juce::uint32) juce::Random::getSystemRandom().nextInt();
    // Scales 32 random bits to the span by multiplying and keeping the upper half. With low 0,
    // high 10 and u = 2^31 the product is 10 * 2^31, and the shift gives 5. Both factors are below
    // 2^32, so the product fits 64 bits.
    return (int) (low + (juce::int64) ((u * span) >> 32));
}

// Stays an int only when both arguments are ints; min of 2 and 3.5 gives 2.0. On a tie, or when
// either value is NaN, the first argument is returned.
V min (ApiClass*, V a, V b)
{
    if (a.isInt() && b.isInt())
        return (int) b < (int) a ? b : a;

    const double da = toDouble (a), db = toDouble (b);
    return db < da ? db : da;
}

V max (ApiClass*, V a, V b)
{
    if (a.isInt() && b.isInt())
        return (int) a < (int) b ? b : a;

    const double da = toDouble (a), db = toDouble (b);
    return db > da ? db : da;
}

// The kind of the value alone decides the arithmetic: for an int value the limits are converted to
// int too. The low limit is tested first, so value 5 with low 10 and high 0 gives 10.
V range (ApiClass*, V value, V lowValue, V highValue)
{
    if (value.isInt())
    {
        const int v = value, low = toInt (lowValue), high = toInt (highValue);
        return v < low ? low : (high < v ? high : v);
    }

    const double v = toDouble (value), low = toDouble (lowValue), high = toDouble (highValue);
    return v < low ? low : (high < v ? high : v);
}

V pow (ApiClass*, V a, V b) { return std::pow (toDouble (a), toDouble (b)); }
V toDegrees (ApiClass*, V x) { return toDouble (x) * 57.29577951308232; }
V toRadians (ApiClass*, V x) { return toDouble (x) * 0.017453292519943295; }
// Converted once and kept, so that a text argument is not read twice.
V sqr (ApiClass*, V x) { const double d = toDouble (x); return d * d; }

// The cast picks the double overload, since the standard functions are also overloaded for other
// floating-point types.
#define OV_MATH_UNARY(name, function) \
    V name (ApiClass*, V x) { return unaryDouble (static_cast<double (*) (double)> (function), x); }

OV_MATH_UNARY (sin, std::sin)
OV_MATH_UNARY (asin, std::asin)
OV_MATH_UNARY (sinh, std::sinh)
OV_MATH_UNARY (asinh, std::asinh)
OV_MATH_UNARY (cos, std::cos)
OV_MATH_UNARY (acos, std::acos)
OV_MATH_UNARY (cosh, std::cosh)
OV_MATH_UNARY (acosh, std::acosh)
OV_MATH_UNARY (tan, std::tan)
OV_MATH_UNARY (atan, std::atan)
OV_MATH_UNARY (tanh, std::tanh)
OV_MATH_UNARY (atanh, std::atanh)
OV_MATH_UNARY (log, std::log)
OV_MATH_UNARY (log10, std::log10)
OV_MATH_UNARY (exp, std::exp)
OV_MATH_UNARY (sqrt, std::sqrt)
OV_MATH_UNARY (ceil, std::ceil)
OV_MATH_UNARY (floor, std::floor)

#undef OV_MATH_UNARY
} // namespace script_math_detail

namespace script_math_detail
{
// The wrapper type fixes the number of script arguments, so functions of different arity need
// separate tables.
template <typename Wrapper>
struct NamedMethod
{
    const char* name;
    Wrapper function;
};

// By argument count, each in its slot order.
constexpr NamedMethod<ApiClass::Wrapper0> noArgument[] = { { "random", random } };

// Rows are registered from first to last, so inserting one in the middle shifts the functions
// after it.
constexpr NamedMethod<ApiClass::Wrapper1> oneArgument[] = {
    { "abs", abs },     { "round", round }, { "sign", sign },   { "toDegrees", toDegrees }, { "toRadians", toRadians },
    { "sin", sin },     { "asin", asin },   { "sinh", sinh },   { "asinh", asinh },         { "cos", cos },
    { "acos", acos },   { "cosh", cosh },   { "acosh", acosh }, { "tan", tan },             { "atan", atan },
    { "tanh", tanh },   { "atanh", atanh }, { "log", log },     { "log10", log10 },         { "exp", exp },
    { "sqr", sqr },     { "sqrt", sqrt },   { "ceil", ceil },   { "floor", floor },
};

constexpr NamedMethod<ApiClass::Wrapper2> twoArguments[] = { { "randInt", randInt }, { "min", min }, { "max", max }, { "pow", pow } };
constexpr NamedMethod<ApiClass::Wrapper3> threeArguments[] = { { "range", range } };

/** The table's names, made once: every engine has a Math object. */
template <const auto& table>
const std::vector<juce::Identifier>& namesOf()
{
    // Each table instantiates its own function and therefore its own static list, with indices
    // that match the table's rows.
    static const auto names = []
    {
        std::vector<juce::Identifier> n;

        for (const auto& m : table)
            n.emplace_back (m.name);

        return n;
    }();

    return names;
}

// The callable supplies the registration call for the table's arity; this loop only pairs names[i]
// with table[i].
template <const auto& table, typename Register>
void registerAll (Register&& registerMethod)
{
    const auto& names = namesOf<table>();

    for (size_t i = 0; i < names.size(); ++i)
        registerMethod (names[i], table[i].function);
}

struct Constant
{
    juce::Identifier name;
    juce::var value;
};

/** The constants with their values, made once. */
const std::vector<Constant>& mathConstants()
{
    // The values other than PI are computed on first use, so they carry the precision of the
    // standard functions.
    static const std::vector<Constant> list {
        { "PI", 3.141592653589793 },
        { "E", std::exp (1.0) },
        { "SQRT2", std::sqrt (2.0) },
        { "SQRT1_2", std::sqrt (0.5) },
        { "LN2", std::log (2.0) },
        { "LN10", std::log (10.0) },
        { "LOG2E", std::log2 (std::exp (1.0)) },
        { "LOG10E", std::log10 (std::exp (1.0)) },
    };

    return list;
}
} // namespace script_math_detail

// The base class is given the number of constants up front; taking it from the list keeps it in
// step with the loop that registers them.
Root::MathClass::MathClass() : ApiClass ((int) script_math_detail::mathConstants().size())
{
    using namespace script_math_detail;

    // every function of Math is pure: safe on any thread
    registerAll<noArgument> ([this] (const juce::Identifier& n, Wrapper0 f) { registerMethod0 (n, anyThread, f); });
    registerAll<oneArgument> ([this] (const juce::Identifier& n, Wrapper1 f) { registerMethod1 (n, anyThread, f); });
    registerAll<twoArguments> ([this] (const juce::Identifier& n, Wrapper2 f) { registerMethod2 (n, anyThread, f); });
    registerAll<threeArguments> ([this] (const juce::Identifier& n, Wrapper3 f) { registerMethod3 (n, anyThread, f); });

    for (const auto& c : mathConstants())
        registerConstant (c.name, c.value);
}

juce::Identifier Root::MathClass::objectTypeId() const
{
    static const juce::Identifier id ("Math");
    return id;
}

} // namespace orva
