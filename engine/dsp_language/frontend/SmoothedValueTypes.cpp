#include "engine/dsp_language/frontend/SmoothedValueTypes.h"

namespace tamo
{
namespace SmoothedTypes
{
namespace
{
using Generic = void (*)();

template <typename F>
Generic generic (F f) noexcept
{
    return reinterpret_cast<Generic> (f);
}

template <typename T>
Declaration makeDeclaration (const char* name, int type) noexcept
{
    using S = SmoothedValue<T>;

    return { name,
             sizeof (S),
             { { "value", type, offsetof (S, value) },
               { "targetValue", type, offsetof (S, targetValue) },
               { "delta", type, offsetof (S, delta) },
               { "stepDivider", type, offsetof (S, stepDivider) },
               { "numSteps", Types::Integer, offsetof (S, numSteps) },
               { "stepsToDo", Types::Integer, offsetof (S, stepsToDo) } },
             { { "prepare", Types::Void, { Types::Double, Types::Double }, 2, generic (&S::prepare) },
               { "reset", Types::Void, { Types::Void, Types::Void }, 0, generic (&S::reset) },
               { "set", Types::Void, { type, Types::Void }, 1, generic (&S::set) },
               { "advance", type, { Types::Void, Types::Void }, 0, generic (&S::advance) },
               { "get", type, { Types::Void, Types::Void }, 0, generic (&S::get) } } };
}
} // namespace

const Declaration& get (int index) noexcept
{
    static const Declaration declarations[numTypes] = { makeDeclaration<float> ("sfloat", Types::Float),
                                                        makeDeclaration<double> ("sdouble", Types::Double) };
    return declarations[index == 1 ? 1 : 0];
}

const Declaration* find (const juce::String& typeName) noexcept
{
    for (int i = 0; i < numTypes; ++i)
        if (typeName == get (i).typeName)
            return &get (i);

    return nullptr;
}
} // namespace SmoothedTypes
} // namespace tamo
