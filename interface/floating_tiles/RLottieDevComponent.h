#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include "interface/look/PanelLookAndFeels.h"
#include "interface/floating_tiles/FloatingTileContent.h"
#include "engine/scripting/content/RLottieAnimation.h"

namespace orva {

class JavascriptTokeniser;

/** Shows one Lottie animation and steps through its frames with its timer.
    Opaque. Message thread.
*/
class RLottieComponent : public juce::Component,
                         public juce::Timer
{
public:
    explicit RLottieComponent (RLottieManager* manager);
    ~RLottieComponent() override;

    /** A new animation from animation text (JSON or its compact form),
        rendered at scale 2, from frame 0. */
    void loadAnimation (const juce::String& text);

    void setBackgroundColour (juce::Colour c) { backgroundColour = c; repaint(); }

    RLottieAnimation* getAnimation() const noexcept { return animation.get(); }
    int getCurrentFrame() const noexcept { return currentFrame; }
    void setCurrentFrame (int newFrame) { currentFrame = newFrame; repaint(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    juce::Colour backgroundColour { 0xff000000 };
    int currentFrame = 0;
    std::unique_ptr<RLottieAnimation> animation;
    juce::WeakReference<RLottieManager> manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieComponent)
};

/** The animation workbench: pastes an animation from the clipboard into a
    JSON editor ("Load"), plays it or scrubs it on a timeline, and turns the
    editor's JSON into the compact text that scripts store ("Compress").
    Without the animation library it shows the manager's status text instead
    of its controls. Message thread.
*/
class RLottieDevComponent : public juce::Component,
                            public juce::Timer
{
public:
    explicit RLottieDevComponent (RLottieManager* manager);
    ~RLottieDevComponent() override;

    /** Clipboard text larger than this, or compact text that unpacks to
        more, is refused with a message. */
    static constexpr size_t maxTextSize = RLottieAnimation::maxDataSize;

    /** "Load" with the given text in place of the clipboard's. */
    void loadText (const juce::String& text);


    /** The editor's JSON as compact text, into the editor. Text that is no
        JSON object is refused with a message and stays. */
    void compress();

    /** "Apply changes": the editor's text loaded as "Load" loads a paste. */
    void applyChanges();

    void setPlaying (bool shouldPlay);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    RLottieComponent& getView() noexcept { return view; }
    juce::CodeDocument& getDocument() noexcept { return document; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getCompressButton() noexcept { return compressButton; }
    juce::Slider& getTimeline() noexcept { return timeline; }
    juce::CodeEditorComponent& getEditor() noexcept { return *editor; }

    /** Why the last "Load" or "Compress" was refused; empty when it wasn't. */
    juce::String getMessage() const { return messageLabel.getText(); }

    /** The manager's status text: not empty when the library could not be loaded. */
    juce::String getStatusText() const;

private:
    void showMessage (const juce::String& text);
    void timelineMoved();

    juce::WeakReference<RLottieManager> manager;
    OvPropertyPanelLookAndFeel lookAndFeel;
    RLottieComponent view;
    juce::CodeDocument document;
    std::unique_ptr<JavascriptTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    juce::TextButton loadButton { "Load" }, applyButton { "Apply changes" }, playButton { "Play" },
        compressButton { "Compress" };
    juce::Slider timeline { "Timeline" };
    juce::Label messageLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieDevComponent)
};

/** The workbench as a floating tile ("RLottieDevPanel"), on the main
    controller's animation manager; it fills the tile. Message thread. */
class RLottieFloatingTile : public FloatingTileContent,
                            public juce::Component
{
public:
    explicit RLottieFloatingTile (FloatingTile* parent);
    ~RLottieFloatingTile() override;

    static juce::Identifier getPanelId();
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }

    void resized() override;

    RLottieDevComponent& getDevComponent() noexcept { return devComponent; }

private:
    RLottieDevComponent devComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieFloatingTile)
};

} // namespace orva
