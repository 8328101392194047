// The Math object: numeric functions by slot and folded constants.

#include "scripting/engine/ScriptBuiltIns.h"
#include "scripting/engine/ScriptNodes.h"

#include <cmath>
#include <cstring>

namespace orva
{

namespace script_math_detail
{
using V = juce::var;

double toDouble (const V& v) { return (double) v; }
int toInt (const V& v) { return ScriptValues::toInt32 (v); }

// Converts first and then calls through the pointer, so the result is a double even when x is an
// int.
V unaryDouble (double (*f) (double), const V& x) { return f (toDouble (x)); }

V abs (ApiClass*, V x)
{
    if (x.isInt())
    {
        // the smallest int stays itself instead of overflowing
        const int i = x;
        // Negation is done unsigned because it wraps there instead of being undefined: -5 gives 5,
        // and -2147483648 wraps back to itself.
        return i < 0 ? (int) (0u - (juce::uint32) i) : i;
    }

    return std::abs (toDouble (x));
}

V round (ApiClass*, V x)
{
    if (x.isInt())
        return x;

    // adding 1.5 * 2^52 leaves the rounded integer in the low bits (halves to even)
    const double shifted = toDouble (x) + 6755399441055744.0;
    juce::uint64 bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    // The low 32 bits hold the result in two's complement, so negative values work too: -1.2
    // leaves 1.5 * 2^52 - 1, whose low bits are 0xffffffff, which is -1. 2.5 gives 2 and 3.5 gives
    // 4. Beyond the int range the value wraps: 4294967297.0 gives 1.
    return (int) (juce::uint32) (bits & 0xffffffffu);
}

V sign (ApiClass*, V x)
{
    if (x.isInt())
    {
        const int i = x;
        return i > 0 ? 1 : (i < 0 ? -1 : 0);
    }

    const double d = toDouble (x);
    // NaN fails both comparisons and gives 0.0.
    return d > 0.0 ? 1.0 : (d < 0.0 ? -1.0 : 0.0);
}

V random (ApiClass*)
{
    return juce::Random::getSystemRandom().nextDouble();
}

V randInt (ApiClass*, V lowValue, V highValue)
{
    const auto low = (juce::int64) toInt (lowValue);
    const auto high = (juce::int64) toInt (highValue);
    // The operands are 64 bits wide because the difference of two ints can exceed an int. A high
    // below low makes the span 0, so the result is low.
    const auto span = (juce::uint64) (juce::jmax (low, high) - low);
    const auto u = (juce::uint64) (juce::uint32) juce::Random::getSystemRandom().nextInt();
    // u is below 2^32, so the scaled value stays below span and a high above low is never
    // returned. For 1 and 7 the span is 6; u = 2^31 gives 3 and the result is 4. Both factors are
    // below 2^32, so the product fits in 64 bits.
    return (int) (low + (juce::int64) ((u * span) >> 32));
}

V min (ApiClass*, V a, V b)
{
    if (a.isInt() && b.isInt())
        return (int) b < (int) a ? b : a;

    // One argument that is not an int makes the result a double: 1 and 2.5 give 1.0. A NaN makes
    // the comparison false, so a is returned.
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

V range (ApiClass*, V value, V lowValue, V highValue)
{
    if (value.isInt())
    {
        // The type of value alone decides: for an int, both limits are converted to int as well.
        const int v = value, low = toInt (lowValue), high = toInt (highValue);
        // low is tested first, so with crossed limits 10 and 0 a value of 5 gives 10, while 12
        // gives 0.
        return v < low ? low : (high < v ? high : v);
    }

    const double v = toDouble (value), low = toDouble (lowValue), high = toDouble (highValue);
    return v < low ? low : (high < v ? high : v);
}

V pow (ApiClass*, V a, V b) { return std::pow (toDouble (a), toDouble (b)); }
V toDegrees (ApiClass*, V x) { return toDouble (x) * 57.29577951308232; }
V toRadians (ApiClass*, V x) { return toDouble (x) * 0.017453292519943295; }
V sqr (ApiClass*, V x) { const double d = toDouble (x); return d * d; }

// The cast selects the double overload of a std function that also has float and long double ones.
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

Root::MathClass::MathClass() : ApiClass (8)
{
    using namespace script_math_detail;

    // The digit in the register call matches the number of V parameters; the ApiClass pointer is
    // not counted.
    registerMethod1 ("abs", anyThread, abs);
    registerMethod1 ("round", anyThread, round);
    registerMethod0 ("random", anyThread, random);
    registerMethod2 ("randInt", anyThread, randInt);
    registerMethod2 ("min", anyThread, min);
    registerMethod2 ("max", anyThread, max);
    registerMethod3 ("range", anyThread, range);
    registerMethod1 ("sign", anyThread, sign);
    registerMethod1 ("toDegrees", anyThread, toDegrees);
    registerMethod1 ("toRadians", anyThread, toRadians);
    registerMethod1 ("sin", anyThread, sin);
    registerMethod1 ("asin", anyThread, asin);
    registerMethod1 ("sinh", anyThread, sinh);
    registerMethod1 ("asinh", anyThread, asinh);
    registerMethod1 ("cos", anyThread, cos);
    registerMethod1 ("acos", anyThread, acos);
    registerMethod1 ("cosh", anyThread, cosh);
    registerMethod1 ("acosh", anyThread, acosh);
    registerMethod1 ("tan", anyThread, tan);
    registerMethod1 ("atan", anyThread, atan);
    registerMethod1 ("tanh", anyThread, tanh);
    registerMethod1 ("atanh", anyThread, atanh);
    registerMethod1 ("log", anyThread, log);
    registerMethod1 ("log10", anyThread, log10);
    registerMethod1 ("exp", anyThread, exp);
    registerMethod2 ("pow", anyThread, pow);
    registerMethod1 ("sqr", anyThread, sqr);
    registerMethod1 ("sqrt", anyThread, sqrt);
    registerMethod1 ("ceil", anyThread, ceil);
    registerMethod1 ("floor", anyThread, floor);

    registerConstant ("PI", 3.141592653589793);
    // Passing this selects the wrapper above, not the C library's function of one double. The
    // wrappers ignore the pointer, so they can be called while the object is still being built.
    registerConstant ("E", exp (this, 1.0));
    registerConstant ("SQRT2", sqrt (this, 2.0));
    registerConstant ("SQRT1_2", sqrt (this, 0.5));
    registerConstant ("LN2", log (this, 2.0));
    registerConstant ("LN10", log (this, 10.0));
    registerConstant ("LOG2E", std::log2 (std::exp (1.0)));
    registerConstant ("LOG10E", log10 (this, exp (this, 1.0)));
}

juce::Identifier Root::MathClass::objectTypeId() const
{
    static const juce::Identifier id ("Math");
    return id;
}

} // namespace orva
