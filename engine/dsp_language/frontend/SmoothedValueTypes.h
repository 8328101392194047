#pragma once

#include "engine/dsp_language/frontend/TamoTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tamo
{

/** The language's smoothed values "sfloat" and "sdouble": a value that moves
    in equal steps from where it is to a new target over a fixed number of
    steps. Compiled code addresses the members at fixed offsets (asserted
    below), so the layout must not change.

    The native methods take the object as their first argument, as compiled
    code calls them; they allocate nothing, lock nothing and call nothing.
*/
template <typename T>
struct SmoothedValue
{
    static_assert (std::is_floating_point<T>::value, "float or double");

    T value = T (0);
    T targetValue = T (0);
    T delta = T (0);
    T stepDivider = T (0);
    int32_t numSteps = 0;   // 0: no ramp, set() jumps
    int32_t stepsToDo = 0;

    /** numSteps = (1000 / first) * second, truncated toward zero. A count that
        is not finite or lies outside the int32 range gives 0 (no ramp). Only a
        count above 0 changes stepDivider.
    */
    static void prepare (void* object, double first, double second) noexcept
    {
        auto& s = *static_cast<SmoothedValue*> (object);
        const double count = (1000.0 / first) * second;

        // The comparisons are false for NaN as well.
        const bool inRange = count > -2147483649.0 && count < 2147483648.0;
        s.numSteps = inRange ? (int32_t) count : 0;

        if (s.numSteps > 0)
            s.stepDivider = T (1) / (T) s.numSteps;
    }

    static void reset (void* object) noexcept
    {
        auto& s = *static_cast<SmoothedValue*> (object);
        s.value = s.targetValue;
        s.stepsToDo = 0;
        s.delta = T (0);
    }

    static void set (void* object, T newTarget) noexcept
    {
        auto& s = *static_cast<SmoothedValue*> (object);

        if (s.numSteps != 0)
        {
            s.targetValue = newTarget;
            s.delta = (newTarget - s.value) * s.stepDivider;
            s.stepsToDo = s.numSteps;
        }
        else
        {
            s.value = newTarget;
            s.stepsToDo = 0;
        }
    }

    /** The value before the step; the step runs while steps are left. */
    static T advance (void* object) noexcept
    {
        auto& s = *static_cast<SmoothedValue*> (object);
        const T before = s.value;

        if (s.stepsToDo > 0)
        {
            --s.stepsToDo;
            s.value += s.delta;
        }

        return before;
    }

    static T get (void* object) noexcept
    {
        return static_cast<const SmoothedValue*> (object)->value;
    }
};

using SmoothedFloat = SmoothedValue<float>;
using SmoothedDouble = SmoothedValue<double>;

static_assert (std::is_standard_layout<SmoothedFloat>::value && std::is_standard_layout<SmoothedDouble>::value,
               "the members are addressed by offset");

static_assert (offsetof (SmoothedFloat, value) == 0 && offsetof (SmoothedFloat, targetValue) == 4
                   && offsetof (SmoothedFloat, delta) == 8 && offsetof (SmoothedFloat, stepDivider) == 12
                   && offsetof (SmoothedFloat, numSteps) == 16 && offsetof (SmoothedFloat, stepsToDo) == 20
                   && sizeof (SmoothedFloat) == 24,
               "sfloat layout");

static_assert (offsetof (SmoothedDouble, value) == 0 && offsetof (SmoothedDouble, targetValue) == 8
                   && offsetof (SmoothedDouble, delta) == 16 && offsetof (SmoothedDouble, stepDivider) == 24
                   && offsetof (SmoothedDouble, numSteps) == 32 && offsetof (SmoothedDouble, stepsToDo) == 36
                   && sizeof (SmoothedDouble) == 40,
               "sdouble layout");

/** The declarations the type library binds: members by name with their
    offsets, methods by name with their signatures and native functions.
*/
namespace SmoothedTypes
{
struct Member
{
    const char* name;
    int type;        // Types::ID
    size_t offset;
};

struct Method
{
    const char* name;
    int returnType;  // Types::ID
    int argumentTypes[2];
    int numArguments;
    void (*function)();  // the native function, cast to its signature by the caller
};

struct Declaration
{
    const char* typeName;
    size_t size;
    Member members[6];
    Method methods[5];
};

/** "sfloat" and "sdouble", in this order. */
const Declaration& get (int index) noexcept;
constexpr int numTypes = 2;

/** The declaration of a type name; nullptr for any other name. */
const Declaration* find (const juce::String& typeName) noexcept;
} // namespace SmoothedTypes

} // namespace tamo
