#pragma once

#include "interface/markdown/MarkdownRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva
{

/** A 16 x 16 help icon that sits beside another component (following its
    position and visibility, deleting itself with it) and shows a markdown
    text in a call-out box when clicked; a second click closes it. The text
    is drawn into an image each time the box opens; a text taller than
    maxPopupHeight scrolls. Message thread.
*/
class MarkdownHelpButton : public juce::ShapeButton,
                           public juce::Button::Listener,
                           public juce::ComponentListener
{
public:
    enum AttachmentType
    {
        Overlay = 0,     // centred on the component
        OverlayLeft,     // inside, at the left
        OverlayRight,    // inside, at the right
        TopRight,        // above the top-right corner
        LeftOfComponent  // outside, to the left
    };

    static constexpr int buttonSize = 16;
    static constexpr int maxPopupHeight = 700;
    static constexpr int popupMargin = 20;

    /** The help text drawn into an image, on a dark ground with a margin. */
    class MarkdownHelp : public juce::Component
    {
    public:
        MarkdownHelp (MarkdownRenderer* renderer, int lineWidth);

        void paint (juce::Graphics& g) override;

        /** Closes the call-out box it is in. */
        void mouseDown (const juce::MouseEvent& e) override;

        const juce::Image& getImage() const noexcept { return img; }

    private:
        juce::Image img;
    };

    MarkdownHelpButton();
    ~MarkdownHelpButton() override;

    void setHelpText (const juce::String& markdownText);

    /** Follows c from now on (leaving the component followed before); the
        button joins c's parent when c has one. */
    void attachTo (juce::Component* c, AttachmentType type);

    /** A button on c at its top-right corner with the text; the caller owns it
        (it deletes itself when c goes first). */
    static MarkdownHelpButton* createAndAddToComponent (juce::Component* c, const juce::String& markdownText);

    void setPopupWidth (int newWidth) noexcept { popupWidth = newWidth; }
    int getPopupWidth() const noexcept { return popupWidth; }

    /** The style the text is rendered with (applied when the text is set). */
    MarkdownStyleData& getStyleData() noexcept { return styleData; }
    void setFontSize (float newSize);

    /** The open call-out box, or nullptr. */
    juce::CallOutBox* getCurrentPopup() const;

    MarkdownRenderer* getRenderer() const noexcept { return renderer.get(); }
    juce::Component* getAttachedComponent() const noexcept { return attachedComponent.get(); }
    AttachmentType getAttachmentType() const noexcept { return attachmentType; }

    /** Where the button goes for a component with these bounds in its parent. */
    static juce::Rectangle<int> getBoundsFor (juce::Rectangle<int> b, AttachmentType type);

    /** The question-mark icon. */
    static juce::Path createHelpPath();

    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

private:
    void updatePosition();
    void applyStyle();

    MarkdownStyleData styleData;
    juce::WeakReference<juce::Component> currentPopup;
    std::unique_ptr<MarkdownRenderer> renderer;
    int popupWidth = 400;
    juce::WeakReference<juce::Component> attachedComponent;
    AttachmentType attachmentType = TopRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownHelpButton)
};

} // namespace orva
