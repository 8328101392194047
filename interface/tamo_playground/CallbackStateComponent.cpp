/*
 * Keeps a one-paragraph markdown summary of what the compiled callbacks were last given and makes
 * the component as tall as that text. Notifications put their numbers into atomics and post an
 * async update; handleAsyncUpdate() then picks the used callback and rewrites the text. When
 * initialised() is already called on the message thread it does both steps directly.
 */
#include "interface/tamo_playground/CallbackStateComponent.h"

namespace tamo
{
namespace jit
{

CallbackStateComponent::CallbackStateComponent()
{
    auto style = renderer.getStyleData();
    style.fontSize = 14.0f;
    renderer.setStyleData (style);

    setSize (480, 0);
    updateText();
}

CallbackStateComponent::~CallbackStateComponent()
{
    // An update posted shortly before must not arrive once the component is being taken apart.
    cancelPendingUpdate();
}

juce::String CallbackStateComponent::getCallbackText (int callback)
{
    switch (callback)
    {
        case CallbackCollection::ChannelCallback: return "processChannel()";
        case CallbackCollection::FrameCallback: return "processFrame()";
        case CallbackCollection::SampleCallback: return "processSample()";
        default: return "inactive";
    }
}

void CallbackStateComponent::initialised (CallbackCollection& c)
{
    frameChoice = c.bestCallback[CallbackCollection::FrameProcessing];
    blockChoice = c.bestCallback[CallbackCollection::BlockProcessing];

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        chooseCallback();
        updateText();
        return;
    }

    // Raised after both choices are stored and before the update is posted, so the handler that
    // sees the flag also finds the new choices. prepareCalled() leaves it alone and keeps the used
    // callback.
    choicesChanged = true;
    triggerAsyncUpdate();
}

void CallbackStateComponent::prepareCalled (double rate, int size, int channels)
{
    sampleRate = rate;
    blockSize = size;
    numChannels = channels;
    triggerAsyncUpdate();
}

void CallbackStateComponent::handleAsyncUpdate()
{
    if (choicesChanged.exchange (false))
        chooseCallback();

    updateText();
}

void CallbackStateComponent::chooseCallback()
{
    usedCallback = frameProcessing ? frameChoice.load() : blockChoice.load();
}

void CallbackStateComponent::setFrameProcessing (bool shouldUseFrames)
{
    frameProcessing = shouldUseFrames;
    chooseCallback();
    updateText();
}

void CallbackStateComponent::updateText()
{
    text = "**Samplerate**: " + juce::String (sampleRate.load(), 1) + "  "
           + "**Blocksize**: " + juce::String (blockSize.load()) + "  "
           + "**NumChannels**: " + juce::String (numChannels.load()) + "  "
           + "**Frame processing**: " + (frameProcessing ? "Yes" : "No") + "  "
           + "**Used Callback**: `" + getCallbackText (usedCallback) + "`";

    renderer.setNewText (text);
    fitToWidth (getWidth());
    repaint();
}

void CallbackStateComponent::fitToWidth (int width)
{
    // Measured at the width it is drawn at, so no line is cut off.
    const float textWidth = (float) juce::jmax (1, width - 10);
    // At width 300 the text is measured at 290; the 10 added to the height make up the 5 pixel
    // margins above and below that paint() leaves.
    setSize (width, juce::roundToInt (renderer.getHeightForWidth (textWidth, true)) + 10);
}

void CallbackStateComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));

    juce::Rectangle<float> area (5.0f, 5.0f, (float) juce::jmax (0, getWidth() - 10), (float) juce::jmax (0, getHeight() - 10));
    renderer.draw (g, area);
}

} // namespace jit
} // namespace tamo
