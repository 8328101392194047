/*
 * Turns animation text into a library handle and draws its frames through a canvas image. The
 * constructor decodes the text, either plain JSON or base-64 of zstd-compressed JSON, creates the
 * handle and reads the frame count and rate. setSize() and setScaleFactor() settle the canvas's
 * pixel size, and render() calls the library only when the frame differs from the one on the
 * canvas.
 */
#include "engine/scripting/content/RLottieAnimation.h"

#include "engine/files/ZCompressor.h"

#include <cmath>
#include <optional>

namespace orva {

namespace {

/** The content size a zstd frame header records, or nothing when the block
    is no frame or the header records none. */
std::optional<juce::uint64> recordedContentSize (const juce::MemoryBlock& block)
{
    const auto* b = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    // Five bytes are the least that hold the magic number and the descriptor read next.
    if (size < 5 || juce::ByteOrder::littleEndianInt (b) != 0xFD2FB528u)
        return std::nullopt;

    const auto descriptor = b[4];
    const int sizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    const int dictionaryBytes[] = { 0, 1, 2, 4 };
    // Size flag 0 means one byte in a single-segment frame and no recorded size in others.
    const int sizeBytes[] = { singleSegment ? 1 : 0, 2, 4, 8 };

    // A window byte follows the descriptor unless the frame is single-segment, then the dictionary
    // id. Descriptor 0x60 has size flag 1, a single segment and no dictionary, so two size bytes
    // start at offset 5.
    const size_t offset = 5 + (singleSegment ? 0 : 1) + (size_t) dictionaryBytes[descriptor & 3];
    const auto n = (size_t) sizeBytes[sizeFlag];

    if (n == 0 || offset + n > size)
        return std::nullopt;

    juce::uint64 value = 0;

    for (size_t i = 0; i < n; ++i)
        value |= (juce::uint64) b[offset + i] << (8 * i);

    // The two-byte form stores the size less 256: bytes 00 01 read as 256 and mean 512.
    return n == 2 ? value + 256 : value;
}

/** The size the framework's base-64 form ("<size>.<characters>") records, when
    the prefix is a plain decimal number that the characters after the dot
    match exactly; nothing otherwise. Read before anything is allocated. */
std::optional<size_t> base64Size (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    // Covers a missing dot (-1) and an empty prefix; at most 12 digits also keep the arithmetic
    // below far from overflow.
    if (dot <= 0 || dot > 12)
        return std::nullopt;

    juce::uint64 size = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            return std::nullopt;

        size = size * 10 + (juce::uint64) (c - '0');
    }

    const auto numChars = (juce::uint64) (text.length() - dot - 1);

    // Each character carries six bits, rounded up: 10 bytes need (80 + 5) / 6 = 14 characters.
    if ((size * 8 + 5) / 6 != numChars)
        return std::nullopt;

    return (size_t) size;
}

} // namespace

juce::String RLottieAnimation::decodeAnimationText (const juce::String& text, juce::String* error)
{
    if (text.startsWithChar ('{'))
        return text;

    const auto size = base64Size (text);

    // Text in another form is handed back unchanged, as is data that later fails to decode or
    // expand; only a size over the limit gives an empty string and an error.
    if (! size.has_value() || *size == 0)
        return text;

    if (*size > maxDataSize)
    {
        if (error != nullptr)
            *error = "The animation data holds " + juce::String ((juce::int64) *size)
                     + " compressed bytes, more than the 16 MB an animation may have";

        return {};
    }

    juce::MemoryBlock compressed;

    if (! compressed.fromBase64Encoding (text))
        return text;

    // The size is read from the frame before anything is unpacked.
    const auto contentSize = recordedContentSize (compressed);

    if (contentSize.has_value() && *contentSize > (juce::uint64) maxDataSize)
    {
        if (error != nullptr)
            *error = "The animation data unpacks to " + juce::String ((juce::int64) *contentSize)
                     + " bytes, more than the 16 MB an animation may have";

        return {};
    }

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> decompressor;
    juce::String json;

    if (decompressor.expand (compressed, json).wasOk())
        return json;

    return text;
}

RLottieAnimation::RLottieAnimation (RLottieManager* m, const juce::String& text)
    : manager (m)
{
    // Decoded before the manager is tested, so an error in the data is recorded even without a
    // manager.
    const auto json = decodeAnimationText (text, &errorMessage);

    if (manager == nullptr)
        return;

    const auto& functions = manager->getFunctions();

    // Nothing is made that couldn't be freed again. No resource folder: images
    // embedded in the data are all an animation has.
    if (functions.create != nullptr && functions.destroy != nullptr && json.isNotEmpty())
    {
        handle = functions.create (json.toRawUTF8(), juce::String (json.hashCode()).toRawUTF8(), "");
    }

    renderFunction = functions.render;

    if (handle != nullptr)
    {
        const auto count = functions.totalFrames != nullptr ? functions.totalFrames (handle) : (size_t) 0;
        // Clamped while still a size_t, since a larger count wouldn't fit the int.
        numFrames = (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), count);

        const auto rate = functions.frameRate != nullptr ? functions.frameRate (handle) : 0.0;
        frameRate = std::isfinite (rate) ? rate : 0.0;
    }
}

RLottieAnimation::~RLottieAnimation()
{
    // The destroy function comes from the manager, so the handle goes before the manager is let
    // go.
    if (manager != nullptr && handle != nullptr)
        if (auto destroy = manager->getFunctions().destroy)
            destroy (handle);

    handle = nullptr;
    masterReference.clear();
    manager = nullptr;
    canvas = {};
}

void RLottieAnimation::setSize (int newWidth, int newHeight)
{
    // The canvas stays within maxCanvasSize a side at the current scale.
    const int limit = juce::jmax (1, (int) std::floor ((float) maxCanvasSize / scaleFactor));
    // The limit applies to unscaled sizes: if maxCanvasSize were 1000, a scale of 2 would allow
    // 500 a side.
    width = juce::jlimit (0, limit, newWidth);
    height = juce::jlimit (0, limit, newHeight);

    // The request is raised to 0 before comparing, so a negative size becomes empty without an
    // error.
    if (width != juce::jmax (0, newWidth) || height != juce::jmax (0, newHeight))
        errorMessage = "The animation's canvas is limited to " + juce::String (maxCanvasSize) + " pixels a side";

    const int w = juce::jmin (maxCanvasSize, juce::roundToInt ((float) width * scaleFactor));
    const int h = juce::jmin (maxCanvasSize, juce::roundToInt ((float) height * scaleFactor));

    if (canvas.isValid() && canvas.getWidth() == w && canvas.getHeight() == h)
        return;

    canvas = (w > 0 && h > 0) ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
    // The new canvas is blank, so forgetting the last frame makes render() draw it again.
    lastRenderedFrame = -1;
}

void RLottieAnimation::setScaleFactor (float newScaleFactor)
{
    // The scale is a divisor in setSize() and render(), so zero, negative and non-finite values
    // are ignored.
    if (! std::isfinite (newScaleFactor) || newScaleFactor <= 0.0f)
        return;

    newScaleFactor = juce::jmin (newScaleFactor, 8.0f);

    if (newScaleFactor == scaleFactor)
        return;

    scaleFactor = newScaleFactor;
    // A larger scale lowers the limit, so the width and height may shrink here.
    setSize (width, height);
}

void RLottieAnimation::render (juce::Graphics& g)
{
    if (renderFunction != nullptr && handle != nullptr && canvas.isValid()
        && currentFrame <= numFrames && currentFrame != lastRenderedFrame)
    {
        // Pixel access ends with this block, before the canvas is drawn. The line stride is passed
        // because rows may be padded.
        juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::writeOnly);
        renderFunction (handle, (size_t) currentFrame, reinterpret_cast<std::uint32_t*> (pixels.data),
                        (size_t) canvas.getWidth(), (size_t) canvas.getHeight(), (size_t) pixels.lineStride);
        lastRenderedFrame = currentFrame;
    }

    if (! canvas.isValid())
        return;

    // Undoes the canvas's scale: a width of 200 at scale 2 is rendered 400 pixels wide and drawn
    // across 200 units.
    if (scaleFactor != 1.0f)
        g.drawImageTransformed (canvas, juce::AffineTransform::scale (1.0f / scaleFactor));
    else
        g.drawImageAt (canvas, 0, 0);
}

} // namespace orva
