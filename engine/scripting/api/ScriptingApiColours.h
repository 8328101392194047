#pragma once

#include "engine/scripting/interpreter/ApiClass.h"

namespace orva::ScriptingApi
{

/** "Colours": named colours as 0xAARRGGBB constants (non-negative 64-bit
    numbers) and withAlpha(), which replaces a colour's alpha. No state; any thread. */
class Colours : public ApiClass
{
public:
    static constexpr int numColours = 139;

    Colours();
    ~Colours() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    /** The colour (its low 32 bits) with the alpha byte of the level: 0 at or
        below 0, 255 at or above 1, else the integer part of alpha x 255.996;
        read as a signed 32-bit number, so an alpha byte from 128 on is negative. */
    static int withAlpha (juce::int64 colour, float alpha) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Colours)
};

} // namespace orva::ScriptingApi
