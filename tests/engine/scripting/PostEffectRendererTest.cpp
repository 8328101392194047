// The renderer over an image and a data stack kept by its owner: the kernel
// rule of the Gaussian blur, which channels each effect touches, the noise's
// reach, and the stack's entries reused by the renderers made in turn.

#include <gtest/gtest.h>

#include "engine/scripting/interpreter/PostEffectRenderer.h"

namespace orva {
namespace {

/** Noise-like pixels with alpha of its own, so every channel can change. */
juce::Image busyImage (int w = 40, int h = 30)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    juce::Random r (7);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            p[3] = (juce::uint8) (128 + r.nextInt (128));

            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8) r.nextInt (p[3] + 1); // premultiplied: no colour above alpha
        }

    return image;
}

/** The largest change of each channel (blue, green, red, alpha) from a to b. */
std::array<int, 4> largestChanges (const juce::Image& a, const juce::Image& b)
{
    std::array<int, 4> most {};
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < 4; ++c)
                most[(size_t) c] = std::max (most[(size_t) c], std::abs ((int) da.getPixelPointer (x, y)[c] - (int) db.getPixelPointer (x, y)[c]));

    return most;
}

template <typename Effect>
juce::Image processed (const juce::Image& source, Effect&& effect, PostEffectRenderer::DataStack* stack = nullptr)
{
    PostEffectRenderer::DataStack own;
    auto copy = source.createCopy();
    PostEffectRenderer r (stack != nullptr ? *stack : own, copy);
    effect (r);
    return copy;
}

TEST (PostEffectRendererOnImages, EachEffectTouchesItsChannelsOnly)
{
    const auto source = busyImage();

    struct Case
    {
        const char* name;
        std::function<void (PostEffectRenderer&)> effect;
        bool changesColour, changesAlpha;
    };

    const Case cases[] = {
        { "box 1",      [] (PostEffectRenderer& r) { r.boxBlur (1); },        false, false },
        { "box 0",      [] (PostEffectRenderer& r) { r.boxBlur (0); },        false, false },
        { "box 3",      [] (PostEffectRenderer& r) { r.boxBlur (3); },        true,  true },
        { "gaussian 6", [] (PostEffectRenderer& r) { r.gaussianBlur (6); },   true,  false },
        { "noise 0.1",  [] (PostEffectRenderer& r) { r.addNoise (0.1f); },    true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto most = largestChanges (source, processed (source, c.effect));
        EXPECT_EQ (most[0] > 0 || most[1] > 0 || most[2] > 0, c.changesColour);
        EXPECT_EQ (most[3] > 0, c.changesAlpha);
    }

    // Noise of 0.1 moves a channel by at most 13, the same offset on all three.
    for (int run = 0; run < 20; ++run)
    {
        const auto most = largestChanges (source, processed (source, [] (PostEffectRenderer& r) { r.addNoise (0.1f); }));
        EXPECT_LE (std::max ({ most[0], most[1], most[2] }), 13);
    }
}

TEST (PostEffectRendererOnImages, RadiiSixAndSevenShareAKernelAndRenderersShareTheFirstEntry)
{
    const auto source = busyImage();
    PostEffectRenderer::DataStack stack;

    const auto six = processed (source, [] (PostEffectRenderer& r) { r.gaussianBlur (6); }, &stack);
    ASSERT_EQ (stack.size(), 1);
    EXPECT_EQ (stack[0]->kernelSize, 7);
    EXPECT_EQ (stack[0]->numPixels, (size_t) (40 * 30));
    const auto* firstWork = stack[0]->work.get();

    // A second renderer over the same stack takes the same entry and allocates nothing.
    const auto seven = processed (source, [] (PostEffectRenderer& r) { r.gaussianBlur (7); }, &stack);
    EXPECT_EQ (stack.size(), 1);
    EXPECT_EQ (stack[0]->work.get(), firstWork);
    EXPECT_EQ (largestChanges (six, seven), (std::array<int, 4> {}));

    // Kernel 7 with deviation 3, not radius 6's seven pixels of another width.
    const auto five = processed (source, [] (PostEffectRenderer& r) { r.gaussianBlur (5); });
    EXPECT_NE (largestChanges (six, five), (std::array<int, 4> {}));

    // An image of another format is filtered as ARGB.
    auto rgb = source.convertedToFormat (juce::Image::RGB);
    {
        PostEffectRenderer r (stack, rgb);
        r.boxBlur (3);
    }
    EXPECT_EQ (rgb.getFormat(), juce::Image::ARGB);
}

} // namespace
} // namespace orva
