/*
 * Plays a Lottie animation above an editor that holds its JSON. Pasted and edited text take one
 * path: loadText checks the size, decodes, parses under limits, and then replaces the editor's
 * text and hands the decoded JSON to the view. Two timers run during playback: the view's own
 * advances the frame, the workbench's copies that frame to the timeline. Moving the timeline goes
 * the other way, stopping both timers and setting the frame. Refusals end in one message label.
 */
#include "interface/floating_tiles/RLottieDevComponent.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "engine/files/ZCompressor.h"
#include "engine/core/services/BoundedParsing.h"
#include "interface/code_tokens/JavascriptTokeniser.h"

#include <cmath>

namespace orva {

//==============================================================================
RLottieComponent::RLottieComponent (RLottieManager* m)
    : manager (m)
{
    // An opaque component must cover its whole area itself, which the fillAll in paint does.
    setOpaque (true);
}

RLottieComponent::~RLottieComponent()
{
    stopTimer();
    animation = nullptr;
}

void RLottieComponent::loadAnimation (const juce::String& text)
{
    animation = std::make_unique<RLottieAnimation> (manager.get(), text);

    if (animation->getScaleFactor() != 2.0f)
    {
        animation->setScaleFactor (2.0f);
        animation->setSize (animation->getWidth(), animation->getHeight());
    }

    currentFrame = 0;
    // A new animation does not trigger resized, so the component's present size is handed over
    // here.
    animation->setSize (getWidth(), getHeight());
    repaint();
}

void RLottieComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (animation != nullptr)
    {
        // setCurrentFrame stores its number unchecked, so the frame is clamped here.
        animation->setFrame (juce::jlimit (0, juce::jmax (0, animation->getNumFrames()), currentFrame));
        animation->render (g);
    }
}

void RLottieComponent::resized()
{
    if (animation != nullptr)
        animation->setSize (getWidth(), getHeight());
}

void RLottieComponent::timerCallback()
{
    // Zero frames would make the modulo divide by zero. With 60 frames, 59 is followed by 0, so
    // playback loops.
    if (animation != nullptr && animation->getNumFrames() > 0)
    {
        currentFrame = (currentFrame + 1) % animation->getNumFrames();
        repaint();
    }
}

//==============================================================================
namespace {

/** Pasted or typed text, read within the animation's size and a nesting
    limit (the writer recurses as deep as the value nests). */
BoundedParsing::JsonResult parseAnimationJson (const juce::String& text)
{
    ParseLimits limits;
    limits.maxBytes = RLottieDevComponent::maxTextSize;
    return BoundedParsing::parseJson (text, limits);
}

} // namespace

RLottieDevComponent::RLottieDevComponent (RLottieManager* m)
    : manager (m),
      view (m),
      tokeniser (std::make_unique<JavascriptTokeniser>())
{
    setLookAndFeel (&lookAndFeel);

    editor = std::make_unique<juce::CodeEditorComponent> (document, tokeniser.get());
    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff333333));

    timeline.setSliderStyle (juce::Slider::LinearBar);
    timeline.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    timeline.setRange (0.0, 1.0, 0.001);
    timeline.setColour (juce::Slider::thumbColourId, juce::Colour (0xff888888));
    timeline.onValueChange = [this] { timelineMoved(); };

    // The button flips its state before onClick runs, so the callback reads the new state.
    playButton.setClickingTogglesState (true);
    playButton.onClick = [this] { setPlaying (playButton.getToggleState()); };
    loadButton.onClick = [this] { loadText (juce::SystemClipboard::getTextFromClipboard()); };
    compressButton.onClick = [this] { compress(); };
    applyButton.onClick = [this] { applyChanges(); };

    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    messageLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xcc8b0000));
    messageLabel.setJustificationType (juce::Justification::centred);

    addAndMakeVisible (view);
    addAndMakeVisible (*editor);

    for (auto* b : { &loadButton, &applyButton, &playButton, &compressButton })
        addAndMakeVisible (b);

    addAndMakeVisible (timeline);
    // Added hidden and last, so it lies above the view once showMessage turns it on.
    addChildComponent (messageLabel);

    // Without the library there is nothing to show but why.
    if (getStatusText().isNotEmpty())
        for (auto* c : getChildren())
            c->setVisible (false);

    // This calls resized at once, which dereferences the editor, so it must follow the creation of
    // the children.
    setSize (800, 600);
}

RLottieDevComponent::~RLottieDevComponent()
{
    stopTimer();
    view.stopTimer();
    // The editor works on document and tokeniser, so it goes before them. The look and feel is
    // detached next because the Component base outlives that member.
    editor = nullptr;
    setLookAndFeel (nullptr);
}

juce::String RLottieDevComponent::getStatusText() const
{
    // A null or already deleted manager gives an empty text, which leaves the controls visible.
    if (auto* m = manager.get())
        return m->getInitError();

    return {};
}

void RLottieDevComponent::showMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    // With a status text the label stays hidden, but getMessage still returns what was set.
    messageLabel.setVisible (text.isNotEmpty() && getStatusText().isEmpty());
}

void RLottieDevComponent::loadText (const juce::String& text)
{
    // Measured first, so an oversized paste costs no decoding. Each refusal below returns before
    // document and view are touched, and the former animation stays.
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes > maxTextSize)
    {
        showMessage ("The animation text holds " + juce::String ((juce::int64) numBytes)
                     + " bytes, more than the 16 MB an animation may have");
        return;
    }

    juce::String error;
    const auto json = RLottieAnimation::decodeAnimationText (text, &error);

    if (error.isNotEmpty())
    {
        showMessage (error);
        return;
    }

    const auto parsed = parseAnimationJson (json);

    if (parsed.error.isNotEmpty())
    {
        showMessage ("The animation is no JSON: " + parsed.error);
        return;
    }

    if (parsed.value.getDynamicObject() == nullptr) // an array counts as an object to the framework
    {
        showMessage ("The text is no animation: an animation is one JSON object");
        return;
    }

    showMessage ({});
    // The editor gets the JSON rewritten over several lines, the view the decoded text as it came.
    document.replaceAllContent (juce::JSON::toString (parsed.value, false, 15));
    view.loadAnimation (json);
}

void RLottieDevComponent::applyChanges()
{
    // The editor's text as it stands, with the checks a paste gets.
    loadText (document.getAllContent());
}

// Works on the editor, not the view, so edits not yet applied are included and the picture stays
// as it is. The text does not pass through decodeAnimationText, so it must be plain JSON here.
void RLottieDevComponent::compress()
{
    const auto parsed = parseAnimationJson (document.getAllContent());

    if (parsed.error.isNotEmpty())
    {
        showMessage ("The editor holds no JSON: " + parsed.error);
        return;
    }

    if (parsed.value.getDynamicObject() == nullptr) // an array counts as an object to the framework
    {
        showMessage ("The editor holds no animation: an animation is one JSON object");
        return;
    }

    juce::MemoryBlock compressed;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    // Written on a single line, so the editor's indentation is not packed along.
    if (! compressor.compress (juce::JSON::toString (parsed.value, true, 15), compressed).wasOk())
    {
        showMessage ("The animation could not be compressed");
        return;
    }

    showMessage ({});
    // JUCE's own Base64 form, which starts with the byte count and a dot, not the standard
    // encoding.
    document.replaceAllContent (compressed.toBase64Encoding());
}

void RLottieDevComponent::setPlaying (bool shouldPlay)
{
    // Silent, since a notification would run onClick and call this method again.
    playButton.setToggleState (shouldPlay, juce::dontSendNotification);

    if (shouldPlay)
    {
        startTimer (50);

        // The interval is taken from the animation loaded at this moment: 60 frames a second give
        // 1000 / 60 = 16.67, rounded to 17 ms. Without an animation or a frame rate the view's
        // timer is not started.
        if (auto* a = view.getAnimation(); a != nullptr && a->getFrameRate() > 0.0)
            view.startTimer (juce::jmax (1, juce::roundToInt (1000.0 / a->getFrameRate())));

        timeline.setEnabled (false);
        playButton.setButtonText ("Stop");
    }
    else
    {
        stopTimer();
        view.stopTimer();
        timeline.setEnabled (true);
        playButton.setButtonText ("Play");
    }
}

void RLottieDevComponent::timelineMoved()
{
    // Notifies on purpose: during playback the change runs onClick and so setPlaying (false),
    // which stops both timers before the frame is set. A button already off sends nothing.
    playButton.setToggleState (false, juce::sendNotification);

    if (auto* a = view.getAnimation())
        view.setCurrentFrame (juce::roundToInt ((double) a->getNumFrames() * timeline.getValue()));
}

void RLottieDevComponent::timerCallback()
{
    const auto numFrames = view.getAnimation() != nullptr ? view.getAnimation()->getNumFrames() : 0;
    // Silent, as a notification would reach timelineMoved and end the playback it follows. Frame
    // 30 of 120 puts the slider at 0.25.
    timeline.setValue (numFrames > 0 ? (double) view.getCurrentFrame() / (double) numFrames : 0.0,
                       juce::dontSendNotification);
}

void RLottieDevComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));

    const auto status = getStatusText();

    if (status.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
        g.drawText (status, getLocalBounds(), juce::Justification::centred, true);
    }
}

void RLottieDevComponent::resized()
{
    // At 800 by 600 the editor takes the lower 200 pixels, the bar 28 above it from y = 372, and
    // the view the rest.
    const int w = getWidth(), h = getHeight();
    const int e = juce::jmin (h, h / 3);
    editor->setBounds (0, h - e, w, e);

    const int b = juce::jmin (h - e, 28);
    const int y = h - e - b;

    juce::Rectangle<int> bar (0, y, w, b);
    loadButton.setBounds (bar.removeFromLeft (juce::jmin (w, 100)));
    applyButton.setBounds (bar.removeFromLeft (juce::jmin (bar.getWidth(), 100)));
    compressButton.setBounds (bar.removeFromRight (juce::jmin (bar.getWidth(), 80)));
    playButton.setBounds (bar.removeFromRight (juce::jmin (bar.getWidth(), 80)));
    timeline.setBounds (bar.getX() + 5, y + 2, juce::jmax (0, bar.getWidth() - 10), juce::jmax (0, b - 4));

    const int left = juce::jmin (w, 5);
    view.setBounds (left, 0, w - left, y);
    // getBounds returns a copy, so cutting the strip off leaves the view's size alone and the
    // label overlaps its top.
    messageLabel.setBounds (view.getBounds().removeFromTop (juce::jmin (view.getHeight(), 24)));
}


//==============================================================================
RLottieFloatingTile::RLottieFloatingTile (FloatingTile* parent)
    : FloatingTileContent (parent),
      devComponent (getMainController() != nullptr ? OrvaRLottieManager::getFor (*getMainController()).get() : nullptr)
{
    // The workbench holds the manager by weak reference only, and gets null without a main
    // controller.
    addAndMakeVisible (devComponent);
}

RLottieFloatingTile::~RLottieFloatingTile() = default;

juce::Identifier RLottieFloatingTile::getPanelId()
{
    static const juce::Identifier id ("RLottieDevPanel");
    return id;
}

void RLottieFloatingTile::resized()
{
    devComponent.setBounds (getLocalBounds());
}

} // namespace orva
