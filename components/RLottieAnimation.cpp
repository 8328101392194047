/*
 * Renders animation frames into an image through functions looked up in a library at run time. The
 * constructor decodes the text, creates the handle and reads the frame count and rate; without a
 * manager, a create function or a handle it stops early, and render() then renders no frame.
 * setSize() and setScaleFactor() replace the canvas when its pixel size changes, and render()
 * refills it only when the frame differs from the last one rendered.
 */
#include "components/RLottieAnimation.h"

#include "files/ZCompressor.h"

namespace orva {

// Takes plain JSON or JUCE's Base64 form of compressed JSON. Text that fails to decode or expand
// comes back unchanged.
juce::String RLottieAnimation::decodeAnimationText (const juce::String& text)
{
    if (text.startsWithChar ('{'))
        return text;

    juce::MemoryBlock compressed;

    if (! compressed.fromBase64Encoding (text) || compressed.getSize() == 0)
        return text;

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> decompressor;
    juce::String json;

    if (decompressor.expand (compressed, json).wasOk())
        return json;

    return text;
}

RLottieAnimation::RLottieAnimation (OrvaRLottieManager* m, const juce::String& text)
    : manager (m)
{
    if (manager == nullptr)
        return;

    using CreateFunction = void* (*) (const char*, const char*, const char*);
    using RateFunction = double (*) (const void*);
    using CountFunction = size_t (*) (const void*);

    const auto json = decodeAnimationText (text);
    auto create = reinterpret_cast<CreateFunction> (manager->getFunction ("lottie_animation_from_data"));
    destroyFunction = reinterpret_cast<DestroyFunction> (manager->getFunction ("lottie_animation_destroy"));
    renderFunction = reinterpret_cast<RenderFunction> (manager->getFunction ("lottie_animation_render"));

    if (create == nullptr || json.isEmpty())
        return;

    // The hash serves as the library's cache key, so equal texts share a key. Its temporary string
    // lives until the call returns.
    handle = create (json.toRawUTF8(), juce::String (json.hashCode()).toRawUTF8(), "");

    if (handle == nullptr)
        return;

    // The count is limited before the cast, so a huge one can't turn into a negative int.
    if (auto count = reinterpret_cast<CountFunction> (manager->getFunction ("lottie_animation_get_totalframe")))
        numFrames = (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), count (handle));

    if (auto rate = reinterpret_cast<RateFunction> (manager->getFunction ("lottie_animation_get_framerate")))
        frameRate = rate (handle);
}

RLottieAnimation::~RLottieAnimation()
{
    // The handle goes first, while the manager is still held: destroyFunction points into the
    // library that the manager keeps open.
    if (handle != nullptr && destroyFunction != nullptr)
        destroyFunction (handle);

    handle = nullptr;
    canvas = {};
    manager = nullptr;
}

void RLottieAnimation::setSize (int newWidth, int newHeight)
{
    // At most 8192 pixels a side: a script gives the size.
    width = juce::jlimit (0, 8192, newWidth);
    height = juce::jlimit (0, 8192, newHeight);

    const int w = juce::roundToInt ((float) width * scaleFactor);
    const int h = juce::roundToInt ((float) height * scaleFactor);

    if (canvas.isValid() && canvas.getWidth() == w && canvas.getHeight() == h)
        return;

    canvas = (w > 0 && h > 0) ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
    // The new canvas is blank, so the next render() has to fill it even if the frame number is
    // unchanged.
    lastRenderedFrame = -1;
}

void RLottieAnimation::setScaleFactor (float newScaleFactor)
{
    if (! std::isfinite (newScaleFactor) || newScaleFactor <= 0.0f || newScaleFactor == scaleFactor)
        return;

    scaleFactor = juce::jmin (newScaleFactor, 8.0f);
    setSize (width, height);
}

void RLottieAnimation::render (juce::Graphics& g)
{
    if (renderFunction != nullptr && handle != nullptr && canvas.isValid()
        && currentFrame <= numFrames && currentFrame != lastRenderedFrame)
    {
        juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);
        // The stride is given in bytes per row, which may be more than the width times 4.
        renderFunction (handle, (size_t) currentFrame, reinterpret_cast<juce::uint32*> (pixels.data),
                        (size_t) canvas.getWidth(), (size_t) canvas.getHeight(), (size_t) pixels.lineStride);
        lastRenderedFrame = currentFrame;
    }

    if (! canvas.isValid())
        return;

    // The canvas has scaleFactor times the pixels of the logical size: at 2, a width of 200 has
    // 400 pixels and is drawn at half scale, which keeps the detail on a dense display.
    if (scaleFactor != 1.0f)
        g.drawImageTransformed (canvas, juce::AffineTransform::scale (1.0f / scaleFactor));
    else
        g.drawImageAt (canvas, 0, 0);
}

} // namespace orva
