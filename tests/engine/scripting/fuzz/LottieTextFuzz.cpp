// Fuzz target for the text of a panel's animation: compressed base-64 or
// plain JSON. A text that starts with "{" is used as it is; any other text
// decodes to something or stays as it was. An animation without the library
// stays invalid, and its frames and canvas stay within their limits.

#include "engine/scripting/content/RLottieAnimation.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using orva::fuzz::check;

    const auto* text = reinterpret_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto input = juce::String::fromUTF8 (text, (int) size);
    const auto json = orva::RLottieAnimation::decodeAnimationText (input);

    if (input.startsWithChar ('{'))
        check (json == input);

    orva::RLottieAnimation animation (nullptr, input);
    check (! animation.isValid());
    check (animation.getNumFrames() == 0);

    const int side = size > 0 ? (int) data[0] * 100 - 5000 : 0;
    animation.setSize (side, -side);
    animation.setScaleFactor (size > 1 ? (float) data[1] / 16.0f : 2.0f);
    animation.setFrame (side);
    check (animation.getCurrentFrame() == 0);
    check (animation.getWidth() >= 0 && animation.getWidth() <= 8192);
    check (animation.getHeight() >= 0 && animation.getHeight() <= 8192);
    check (animation.getCanvas().getWidth() <= 8192 && animation.getCanvas().getHeight() <= 8192);

    // Compressed data is never unpacked past 16 MB.
    check ((size_t) json.getNumBytesAsUTF8() <= orva::RLottieAnimation::maxDataSize || json == input);
    return 0;
}
