#pragma once

#include "engine/scripting/interpreter/DrawActions.h"

namespace orva
{

/** The pixel operations of a layer's effects, over the layer's cached image
    (ARGB, byte 0 blue, 1 green, 2 red, 3 alpha) and its scratch entries.
    Made for one replay of the layer; the entries outlive it, so an effect
    that runs again on an image of the same size allocates nothing. */
class PostEffectRenderer
{
public:
    /** The filters' set-up and work buffers, kept by the caller across
        renderers: one entry per blur of a sequence. */
    using DataStack = juce::OwnedArray<DrawActions::ScratchEntry>;

    PostEffectRenderer (juce::Image::BitmapData& pixels, DataStack& scratchEntries);

    /** Over an image of the caller's (turned into ARGB when it is another
        format), which holds the result once the renderer is gone. Message thread or any thread that owns the image. */
    PostEffectRenderer (DataStack& scratchEntries, juce::Image& image);

    /** The entry at the read position, which then advances; past the end the
        last entry, or a new first one when there is none. */
    DrawActions::ScratchEntry& nextScratchEntry();

    /** Appends empty entries until there are at least this many. */
    void ensureScratchEntries (int numEntries);

    /** Gaussian blur of red, green and blue, kernel (amount / 2) * 2 + 1,
        standard deviation amount / 2; alpha stays. */
    void gaussianBlur (int amount);

    /** Mean over amount x amount pixels of all four channels, borders replicated. */
    void boxBlur (int amount);

    /** Adds a random offset of up to amount x 128 to red, green and blue. */
    void addNoise (float amount);

    /** Multiplies all four channels by the path's coverage (with invert: by
        one minus it). The path is filled as it is: the caller gives one the
        rasteriser fills safely (ScriptedDrawActions::Limits::fillable). */
    void applyMask (const juce::Path& path, bool invert);

    /** Each pixel's red, green and blue become b / 3 + g / 3 + r / 3. */
    void desaturate();

    juce::Image::BitmapData& getPixels() noexcept { return bitmap; }

private:
    std::unique_ptr<juce::Image::BitmapData> ownBitmap;
    juce::Image::BitmapData& bitmap;
    juce::OwnedArray<DrawActions::ScratchEntry>& scratch;
    int readPosition = 0;
};

} // namespace orva
