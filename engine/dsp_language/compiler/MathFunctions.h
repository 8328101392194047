#pragma once

#include "engine/dsp_language/frontend/FunctionClass.h"

#include <cmath>
#include <cstdint>

namespace tamo
{
namespace jit
{

/** The numbers behind the language's Math functions, as compiled code calls
    them (no object, noexcept, nothing allocated or locked).

    The functions that also have an inliner compute exactly what the inlined
    instructions do, so a result never depends on whether a call was inlined:
    max and min follow the vector unit (with a NaN on either side, or two
    equal values, the second operand), range is min (max (x, lower), upper),
    abs clears the sign bit and fmod is the exact remainder.
*/
namespace MathNatives
{
template <typename T> T sin (T x) noexcept   { return std::sin (x); }
template <typename T> T asin (T x) noexcept  { return std::asin (x); }
template <typename T> T cos (T x) noexcept   { return std::cos (x); }
template <typename T> T acos (T x) noexcept  { return std::acos (x); }
template <typename T> T sinh (T x) noexcept  { return std::sinh (x); }
template <typename T> T cosh (T x) noexcept  { return std::cosh (x); }
template <typename T> T tan (T x) noexcept   { return std::tan (x); }
template <typename T> T tanh (T x) noexcept  { return std::tanh (x); }
template <typename T> T atan (T x) noexcept  { return std::atan (x); }
template <typename T> T atanh (T x) noexcept { return std::atanh (x); }
template <typename T> T log (T x) noexcept   { return std::log (x); }
template <typename T> T log10 (T x) noexcept { return std::log10 (x); }
template <typename T> T exp (T x) noexcept   { return std::exp (x); }
template <typename T> T sqr (T x) noexcept   { return x * x; }
template <typename T> T sqrt (T x) noexcept  { return std::sqrt (x); }
template <typename T> T ceil (T x) noexcept  { return std::ceil (x); }
template <typename T> T floor (T x) noexcept { return std::floor (x); }

/** Halves away from zero, in single precision for both types. */
template <typename T> T round (T x) noexcept { return (T) std::round ((float) x); }

template <typename T> T pow (T base, T exponent) noexcept { return std::pow (base, exponent); }
template <typename T> T fmod (T input, T limit) noexcept  { return std::fmod (input, limit); }

/** 10 ^ (dB / 20) above -100 dB, else 0. */
template <typename T> T db2gain (T decibels) noexcept
{
    return decibels > T (-100) ? std::pow (T (10), decibels * T (0.05)) : T (0);
}

/** -100 for a gain that is not above 0, else 20 log10 (gain), never below -100. */
template <typename T> T gain2db (T gain) noexcept
{
    if (! (gain > T (0)))
        return T (-100);

    const T db = T (20) * std::log10 (gain);
    return db > T (-100) ? db : T (-100);
}

/** (upper - lower) * input + lower. */
template <typename T> T map (T input, T lower, T upper) noexcept { return (upper - lower) * input + lower; }

/** 1 above 0, else -1 (0, -0 and NaN give -1). */
template <typename T> T sign (T x) noexcept { return x > T (0) ? T (1) : T (-1); }

template <typename T> T abs (T x) noexcept { return std::fabs (x); }

template <typename T> T max (T a, T b) noexcept { return a > b ? a : b; }
template <typename T> T min (T a, T b) noexcept { return a < b ? a : b; }

template <typename T> T range (T x, T lower, T upper) noexcept { return min (max (x, lower), upper); }

inline int minInt (int a, int b) noexcept { return a < b ? a : b; }
inline int maxInt (int a, int b) noexcept { return a > b ? a : b; }

/** The next value in [0, 1) of the calling thread's own generator (a 48-bit
    linear congruential generator, seeded differently per thread on first
    use): no thread touches another's state, and nothing is allocated. */
double randomDouble() noexcept;
float random() noexcept;
} // namespace MathNatives

//==============================================================================
/** The language's "Math": the constants PI, E, SQRT2 and FORTYTWO and sixty
    functions (int min and max, then every function in a double and a float
    form), each with its description and parameter names for the editor.
    abs, max, min, range, sign, map and fmod of the floating types carry
    machine-code inliners, which the code generator uses with "Inlining".

    Built complete by the constructor, then only read; one per global scope.
*/
class MathFunctions : public FunctionClass
{
public:
    MathFunctions();

    /** Attaches the machine-code inliners of the seven inlined names. */
    void addInliners();

    JUCE_DECLARE_NON_COPYABLE (MathFunctions)
};

} // namespace jit
} // namespace tamo
