#pragma once

#include <juce_graphics/juce_graphics.h>

#include "engine/scripting/content/OrvaRLottieManager.h"

namespace orva {

/** One Lottie animation loaded through the manager's library: its number of
    frames and frame rate, a current frame, and a canvas image of the size
    times the scale factor into which render() draws the current frame.

    Without the library the animation stays invalid, draws nothing and has 0
    frames. Compressed data that unpacks to more than maxDataSize is refused,
    and the canvas is never larger than maxCanvasSize a side; both leave a
    text in getErrorMessage(). Made and changed on the thread of its owner;
    render() on the message thread.
*/
class RLottieAnimation
{
public:
    static constexpr size_t maxDataSize = (size_t) 16 * 1024 * 1024;
    static constexpr int maxCanvasSize = 8192;

    /** The text is the animation JSON, or its zstd-compressed form as base 64. */
    RLottieAnimation (RLottieManager* manager, const juce::String& text);
    ~RLottieAnimation();

    /** The animation JSON of a text as the constructor reads it; a refused
        text gives an empty string and the reason in error. Only a text in the
        framework's base-64 form whose size prefix matches its characters is
        unpacked (nothing is allocated for a size the text doesn't hold);
        any other text is returned as it is. */
    static juce::String decodeAnimationText (const juce::String& text, juce::String* error = nullptr);

    /** Stores the size; the canvas becomes size × scale factor (rounded). */
    void setSize (int newWidth, int newHeight);

    /** A new scale factor applies the stored size again. */
    void setScaleFactor (float newScaleFactor);

    /** Limited to 0 ... number of frames. */
    void setFrame (int frame) noexcept { currentFrame = juce::jlimit (0, juce::jmax (0, numFrames), frame); }

    int getCurrentFrame() const noexcept { return currentFrame; }
    int getNumFrames() const noexcept { return numFrames; }
    double getFrameRate() const noexcept { return frameRate; }
    float getScaleFactor() const noexcept { return scaleFactor; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    const juce::Image& getCanvas() const noexcept { return canvas; }

    /** Why the data or a size was refused or limited; empty when nothing was. */
    const juce::String& getErrorMessage() const noexcept { return errorMessage; }

    /** The library, the animation and the canvas exist. */
    bool isValid() const noexcept { return renderFunction != nullptr && handle != nullptr && canvas.isValid(); }

    /** Renders the current frame into the canvas when it changed, then draws
        the canvas at the origin scaled by 1 / scale factor. */
    void render (juce::Graphics& g);

private:
    int width = 0, height = 0;
    float scaleFactor = 1.0f;
    int lastRenderedFrame = -1;
    int currentFrame = 0;
    int numFrames = 0;
    double frameRate = 0.0;
    RLottieManager::RenderFunction renderFunction = nullptr;
    juce::Image canvas;
    void* handle = nullptr;
    RLottieManager::Ptr manager;
    juce::String errorMessage;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieAnimation)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieAnimation)
};

} // namespace orva
