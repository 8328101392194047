/*
 * Changes the pixels of an image in place: blurs, noise, a path mask and a grey conversion, each
 * working on the result of the one before. The blurs and the mask need working memory and take it
 * from a stack of scratch entries, one entry per call in call order. The stack belongs to the
 * caller, so when the same sequence runs again over it, each effect meets its earlier buffers and
 * can skip allocations, the kernel or the mask drawing. Noise and grey conversion use no entry.
 */
#include "engine/scripting/interpreter/PostEffectRenderer.h"

#include "platform/ImageFilters.h"

namespace orva
{

// Converts nothing, unlike the constructor that takes an image: the caller's bitmap must already
// have four bytes a pixel and has to outlive the renderer.
PostEffectRenderer::PostEffectRenderer (juce::Image::BitmapData& pixels, DataStack& entries)
    : bitmap (pixels), scratch (entries)
{
}

namespace
{
// The filters take four bytes a pixel, alpha last.
juce::Image& asArgb (juce::Image& image)
{
    // Replaces the caller's image object, so the effects show up there; other handles to the
    // former pixels don't see them.
    if (image.isValid() && image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);

    return image;
}
} // namespace

// bitmap refers to *ownBitmap, so ownBitmap has to be declared, and thereby initialised, first.
PostEffectRenderer::PostEffectRenderer (DataStack& entries, juce::Image& image)
    : ownBitmap (std::make_unique<juce::Image::BitmapData> (asArgb (image), juce::Image::BitmapData::readWrite)),
      bitmap (*ownBitmap),
      scratch (entries)
{
}

DrawActions::ScratchEntry& PostEffectRenderer::nextScratchEntry()
{
    if (scratch.isEmpty())
        scratch.add (new DrawActions::ScratchEntry());

    // Past the end the last entry is shared: with two entries, the third call gets index 1 again.
    // ensureScratchEntries() beforehand gives each effect its own.
    auto* entry = scratch[juce::jmin (readPosition, scratch.size() - 1)];
    ++readPosition;
    return *entry;
}

void PostEffectRenderer::ensureScratchEntries (int numEntries)
{
    while (scratch.size() < numEntries)
        scratch.add (new DrawActions::ScratchEntry());
}

void PostEffectRenderer::gaussianBlur (int amount)
{
    // Taken before the check for an empty picture, so the effects that follow keep their places in
    // the stack.
    auto& entry = nextScratchEntry();
    amount = juce::jlimit (1, 100, amount);

    const int w = bitmap.width, h = bitmap.height;
    const auto numPixels = (size_t) w * (size_t) h;
    // Makes the kernel size odd, so it has a centre pixel: 7 stays 7, 8 becomes 9, and 1 stays 1
    // with a radius of 0.
    const int kernelSize = (amount / 2) * 2 + 1;

    if (numPixels == 0)
        return;

    // The pixel count is enough here, as the copy is packed without gaps: 200 x 100 and 100 x 200
    // fit the same buffer.
    if (entry.numPixels != numPixels || entry.kernelSize != kernelSize)
    {
        entry.pixels.malloc (numPixels * 3);
        entry.kernel.malloc ((size_t) kernelSize);
        ImageFilters::makeGaussianKernel (entry.kernel.get(), kernelSize, (float) (amount / 2));
        entry.numPixels = numPixels;
        entry.kernelSize = kernelSize;
    }

    const auto workBytes = ImageFilters::gaussianWorkBytes (w, h, 3, kernelSize);

    // Only ever grows, so alternating between sizes doesn't allocate each time.
    if (entry.workSize < workBytes)
    {
        entry.work.malloc (workBytes);
        entry.workSize = workBytes;
    }

    auto* copy = entry.pixels.get();

    for (int y = 0; y < h; ++y)
    {
        const auto* line = bitmap.getLinePointer (y);

        for (int x = 0; x < w; ++x)
        {
            const auto* px = line + (size_t) x * (size_t) bitmap.pixelStride;
            auto* c = copy + ((size_t) y * (size_t) w + (size_t) x) * 3;
            // Only three channels are copied out and back, so alpha keeps its values and stays
            // sharp.
            c[0] = px[0];
            c[1] = px[1];
            c[2] = px[2];
        }
    }

    ImageFilters::PixelPlane plane { copy, w, h, 3, 3, w * 3 };
    ImageFilters::gaussianFilter (plane, entry.kernel.get(), kernelSize, entry.work.get());

    for (int y = 0; y < h; ++y)
    {
        auto* line = bitmap.getLinePointer (y);

        for (int x = 0; x < w; ++x)
        {
            auto* px = line + (size_t) x * (size_t) bitmap.pixelStride;
            const auto* c = copy + ((size_t) y * (size_t) w + (size_t) x) * 3;
            px[0] = c[0];
            px[1] = c[1];
            px[2] = c[2];
        }
    }
}

void PostEffectRenderer::boxBlur (int amount)
{
    auto& entry = nextScratchEntry();
    amount = juce::jlimit (1, 100, amount);

    const int w = bitmap.width, h = bitmap.height;

    if (w <= 0 || h <= 0)
        return;

    const auto workBytes = ImageFilters::boxWorkBytes (w, h, 4);

    if (entry.workSize < workBytes)
    {
        entry.work.malloc (workBytes);
        entry.workSize = workBytes;
    }

    // Filters the bitmap itself with all four channels, so alpha is blurred too, unlike in
    // gaussianBlur().
    ImageFilters::PixelPlane plane { bitmap.data, w, h, 4, bitmap.pixelStride, bitmap.lineStride };
    ImageFilters::boxFilter (plane, amount, entry.work.get());
}

void PostEffectRenderer::addNoise (float amount)
{
    // NaN would pass through jlimit, so anything not finite counts as no noise; infinity gives 0
    // as well, not 1.
    amount = std::isfinite (amount) ? juce::jlimit (0.0f, 1.0f, amount) : 0.0f;

    juce::Random random;
    random.setSeedRandomly();

    for (int y = 0; y < bitmap.height; ++y)
    {
        auto* line = bitmap.getLinePointer (y);

        for (int x = 0; x < bitmap.width; ++x)
        {
            auto* px = line + (size_t) x * (size_t) bitmap.pixelStride;
            // One offset for all three colours changes brightness, not hue. With amount 0.5 and a
            // random 0.75 it is 0.5 * 0.5 * 128 = 32.
            const int n = juce::roundToInt ((2.0f * random.nextFloat() - 1.0f) * amount * 128.0f);

            for (int c = 0; c < 3; ++c)
                px[c] = (juce::uint8) juce::jlimit (0, 255, (int) px[c] + n);
        }
    }
}

void PostEffectRenderer::applyMask (const juce::Path& path, bool invert)
{
    auto& entry = nextScratchEntry();
    const int w = bitmap.width, h = bitmap.height;

    if (w <= 0 || h <= 0)
        return;

    // The mask depends on the path and the size alone: drawn again only when either changed.
    if (entry.mask.getWidth() != w || entry.mask.getHeight() != h || entry.mask.getFormat() != juce::Image::SingleChannel)
    {
        entry.mask = juce::Image (juce::Image::SingleChannel, w, h, true);
        // The new mask is blank, so the path must be drawn again even if it is the same one.
        entry.maskSource = nullptr;
    }

    if (entry.maskSource != &path)
    {
        {
            // An old shape would otherwise remain under the new one. The inner scope ends this
            // access before Graphics draws into the same image.
            juce::Image::BitmapData clearing (entry.mask, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < h; ++y)
                std::memset (clearing.getLinePointer (y), 0, (size_t) w * (size_t) clearing.pixelStride);
        }

        // An empty path leaves the mask at zero: the whole picture is cleared, or kept unchanged
        // when inverted.
        if (! path.isEmpty())
        {
            juce::Graphics g (entry.mask);
            g.setColour (juce::Colour (0xffffffff));
            g.fillPath (path);
        }

        entry.maskSource = &path;
    }

    const juce::Image::BitmapData mask (entry.mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        auto* line = bitmap.getLinePointer (y);
        const auto* maskLine = mask.getLinePointer (y);

        for (int x = 0; x < w; ++x)
        {
            auto* px = line + (size_t) x * (size_t) bitmap.pixelStride;
            const int m = invert ? 255 - (int) maskLine[(size_t) x * (size_t) mask.pixelStride]
                                 : (int) maskLine[(size_t) x * (size_t) mask.pixelStride];

            // Alpha is scaled along with the colours, as ARGB pixels are premultiplied. Adding 127
            // rounds to nearest: 200 at mask 128 gives 25727 / 255 = 100, and mask 255 leaves 200
            // as it is.
            for (int c = 0; c < 4; ++c)
                px[c] = (juce::uint8) juce::jlimit (0, 255, ((int) px[c] * m + 127) / 255);
        }
    }
}

void PostEffectRenderer::desaturate()
{
    for (int y = 0; y < bitmap.height; ++y)
    {
        auto* line = bitmap.getLinePointer (y);

        for (int x = 0; x < bitmap.width; ++x)
        {
            auto* px = line + (size_t) x * (size_t) bitmap.pixelStride;
            // Each channel is divided on its own and rounded down: 200, 100, 50 gives 66 + 33 + 16
            // = 115, and white stays at 255.
            const auto grey = (juce::uint8) (px[0] / 3 + px[1] / 3 + px[2] / 3);
            px[0] = px[1] = px[2] = grey;
        }
    }
}

} // namespace orva
