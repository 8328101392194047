#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/data/Table.h"

namespace orva {
namespace waveshaper {

/** A transfer curve that shapes two channels in place and gives its value
    for one input. Curves keep no state of their own (the saturator reads its
    two fields, the table curves their table's values), so the display may use
    a curve while the audio thread does.
*/
class ShaperBase
{
public:
    virtual ~ShaperBase() = default;
    virtual void processBlock (float* left, float* right, int numSamples) noexcept = 0;
    virtual float getSingleValue (float input) const noexcept = 0;
};

/** The closed-form curves, in single precision. */
struct ShapeFunctions
{
    static float sign (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

    struct Linear     { static float shape (float x) noexcept { return x; } };

    /** Linear up to twice full scale (where a full-scale voice doubled at 0 dB
        drive reaches), held there: a drive clips instead of amplifying. */
    struct ClippedLinear { static float shape (float x) noexcept { return std::clamp (x, -2.0f, 2.0f); } };
    struct Atan       { static float shape (float x) noexcept { return std::atan (x); } };
    struct Tanh       { static float shape (float x) noexcept { return std::tanh (x); } };
    struct Sin        { static float shape (float x) noexcept { return std::sin (x); } };
    struct Asinh      { static float shape (float x) noexcept { return std::asinh (x); } };
    struct TanCos     { static float shape (float x) noexcept { return std::atan (2.0f * x) * std::cos (x * 0.5f); } };
    struct Square     { static float shape (float x) noexcept { return std::clamp (sign (x) * x * x, -1.0f, 1.0f); } };
    struct SquareRoot { static float shape (float x) noexcept { return sign (x) * std::sqrt (std::abs (x)); } };

    // The Chebyshev curves stay within -1 .. 1 only inside their domain;
    // outside it they grow with the power of their degree, so the input is
    // held at the domain's ends.

    struct Chebichev1
    {
        static float shape (float x) noexcept
        {
            const float u = std::clamp (x * 0.25f, -1.0f, 1.0f);
            return 4.0f * u * u * u - 3.0f * u;
        }
    };

    struct Chebichev2
    {
        static float shape (float x) noexcept
        {
            x = std::clamp (x, -1.0f, 1.0f);
            const float x2 = x * x;
            return x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
        }
    };

    struct Chebichev3
    {
        static float shape (float x) noexcept
        {
            x = std::clamp (x, -1.0f, 1.0f);
            const float x2 = x * x;
            return x * (((64.0f * x2 - 112.0f) * x2 + 56.0f) * x2 - 7.0f);
        }
    };
};

/** A closed-form curve of ShapeFunctions. */
template <class Function>
class FuncShaper : public ShaperBase
{
public:
    void processBlock (float* left, float* right, int numSamples) noexcept override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = Function::shape (left[i]);
            right[i] = Function::shape (right[i]);
        }
    }

    float getSingleValue (float input) const noexcept override { return Function::shape (input); }
};

/** The linear curve leaves the block untouched. */
template <>
inline void FuncShaper<ShapeFunctions::Linear>::processBlock (float*, float*, int) noexcept {}

/** (k + 1) x / (|x| k + 1); linear for k = 0. The owner sets both fields. */
class InternalSaturator : public ShaperBase
{
public:
    void processBlock (float* left, float* right, int numSamples) noexcept override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = getSingleValue (left[i]);
            right[i] = getSingleValue (right[i]);
        }
    }

    float getSingleValue (float x) const noexcept override
    {
        return (k + 1.0f) * x / (std::abs (x) * k + 1.0f);
    }

    /** Amount a (limited to 0 .. 0.999) and its factor 2a / (1 - a); an
        amount that is not finite is ignored.
    */
    void setAmount (float newAmount) noexcept
    {
        if (! std::isfinite (newAmount))
            return;

        amount = std::clamp (newAmount, 0.0f, 0.999f);
        k = 2.0f * amount / (1.0f - amount);
    }

    float amount = 0.0f;
    float k = 0.0f;
};

/** A curve read from a 512-point table that the curve owns. */
class TableShaperBase : public ShaperBase
{
public:
    TableShaperBase() : table (std::make_unique<SampleLookupTable>()) {}

    void processBlock (float* left, float* right, int numSamples) noexcept override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = getSingleValue (left[i]);
            right[i] = getSingleValue (right[i]);
        }
    }

    SampleLookupTable* getTable() const noexcept { return table.get(); }

protected:
    /** Linear interpolation between t[i0] and t[i1] with i0 = floor(v). */
    static float lerp (const float* t, float v, int i0, int i1) noexcept
    {
        const float alpha = v - (float) i0;
        return (1.0f - alpha) * t[i0] + alpha * t[i1];
    }

    std::unique_ptr<SampleLookupTable> table;
};

/** Mirrors the table at zero: position 0 is input 0, position 511 input 1. */
class TableShaper : public TableShaperBase
{
public:
    float getSingleValue (float x) const noexcept override
    {
        const float a = std::abs (x);
        const float v = (a < 1.0f ? a : 1.0f) * 511.0f;
        const int i0 = (int) v;
        const int i1 = std::min (i0 + 1, 511);
        return ShapeFunctions::sign (x) * lerp (table->getReadPointer(), v, i0, i1);
    }
};

/** Mirrors the table at zero: position 511 is input 511/512. */
class PolytableShaper : public TableShaperBase
{
public:
    float getSingleValue (float x) const noexcept override
    {
        const float a = std::abs (x) * 512.0f;
        const float v = a < 511.0f ? a : 511.0f;
        const int i0 = (int) v;
        const int i1 = std::min (i0 + 1, 511);
        return ShapeFunctions::sign (x) * lerp (table->getReadPointer(), v, i0, i1);
    }
};

/** Spans inputs -1 .. 511/256 - 1 over the whole table; table values 0 .. 1 map to -1 .. 1. */
class PolytableAsymetricalShaper : public TableShaperBase
{
public:
    float getSingleValue (float x) const noexcept override
    {
        const float p = (x + 1.0f) * 256.0f;
        const float v = p > 0.0f ? (p < 511.0f ? p : 511.0f) : 0.0f;
        const int i0 = (int) v;
        const int i1 = (i0 + 1) % 512;
        return 2.0f * lerp (table->getReadPointer(), v, i0, i1) - 1.0f;
    }
};

} // namespace waveshaper
} // namespace orva
