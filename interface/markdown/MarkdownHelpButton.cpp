/*
 * Places a help icon beside a component and shows rendered markdown in a call-out box on a click.
 * setHelpText makes and parses the renderer, and without it a click does nothing. attachTo
 * registers the button as a listener of the component, whose callbacks then move, show, hide or
 * delete it. On a click, MarkdownHelp draws the page into an image, so an open box no longer needs
 * the renderer.
 */
#include "interface/markdown/MarkdownHelpButton.h"

namespace orva
{

juce::Path MarkdownHelpButton::createHelpPath()
{
    // A ring with a question mark in it, in a 1 x 1 square.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);

    juce::Path inner;
    inner.addEllipse (0.1f, 0.1f, 0.8f, 0.8f);
    p.addPath (inner);
    // Even-odd filling counts the layers: the ring is one layer and filled, the inner circle two
    // and empty, the question mark three and filled again. Non-zero winding would give a solid
    // disc.
    p.setUsingNonZeroWinding (false);

    juce::Path hook;
    hook.startNewSubPath (0.35f, 0.38f);
    hook.cubicTo (0.35f, 0.22f, 0.65f, 0.22f, 0.65f, 0.38f);
    hook.cubicTo (0.65f, 0.50f, 0.5f, 0.50f, 0.5f, 0.62f);

    juce::Path stroke;
    juce::PathStrokeType (0.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, hook);
    p.addPath (stroke);
    // The hook's round end reaches down to 0.62 + 0.05 = 0.67, just short of the dot at 0.69. If
    // they overlapped, the shared part would be a fourth layer and stay empty.
    p.addEllipse (0.445f, 0.69f, 0.11f, 0.11f);
    return p;
}

MarkdownHelpButton::MarkdownHelpButton()
    : juce::ShapeButton ("?", juce::Colours::white.withAlpha ((juce::uint8) 0xB3), juce::Colours::white, juce::Colours::white)
{
    setShape (createHelpPath(), false, true, true);
    setSize (buttonSize, buttonSize);
    setWantsKeyboardFocus (false);
    addListener (this);
}

MarkdownHelpButton::~MarkdownHelpButton()
{
    removeListener (this);

    if (auto* c = attachedComponent.get())
        c->removeComponentListener (this);
}

void MarkdownHelpButton::applyStyle()
{
    // Before the first help text there is no renderer. The style waits in styleData until
    // setHelpText applies it.
    if (renderer == nullptr)
        return;

    renderer->setStyleData (styleData);
}

void MarkdownHelpButton::setFontSize (float newSize)
{
    styleData.fontSize = newSize;
    applyStyle();
}

void MarkdownHelpButton::setHelpText (const juce::String& markdownText)
{
    if (renderer == nullptr)
        renderer = std::make_unique<MarkdownRenderer> (juce::String());

    renderer->setNewText (markdownText);
    renderer->setImageProvider (new MarkdownParser::ImageProvider (renderer.get()));
    applyStyle();
    // Comes last, so that the text, image provider and style are all set when the page is built.
    renderer->parse();
}

void MarkdownHelpButton::attachTo (juce::Component* c, AttachmentType type)
{
    // Otherwise the old component would still move the button, and its deletion would delete the
    // button too.
    if (auto* old = attachedComponent.get())
        old->removeComponentListener (this);

    attachedComponent = c;
    attachmentType = type;

    if (c == nullptr)
        return;

    if (auto* p = c->getParentComponent())
        p->addAndMakeVisible (this);

    // Has to follow addAndMakeVisible, which would show the button even beside a hidden component.
    setVisible (c->isVisible());
    c->removeComponentListener (this); // registered once
    c->addComponentListener (this);
    updatePosition();
}

MarkdownHelpButton* MarkdownHelpButton::createAndAddToComponent (juce::Component* c, const juce::String& markdownText)
{
    auto* b = new MarkdownHelpButton();
    b->attachTo (c, TopRight);
    b->setHelpText (markdownText);
    b->setPopupWidth (400);
    return b;
}

// For a component at 100, 50 of size 200 x 30, the button's top-left corner is at 192, 57 for
// Overlay, 102, 57 for OverlayLeft, 282, 57 for OverlayRight, 284, 34 for TopRight and 80, 52 for
// LeftOfComponent.
juce::Rectangle<int> MarkdownHelpButton::getBoundsFor (juce::Rectangle<int> b, AttachmentType type)
{
    const int s = buttonSize;
    const int centredY = b.getY() + (b.getHeight() - s) / 2;

    switch (type)
    {
        case Overlay:
            return { b.getX() + (b.getWidth() - s) / 2, centredY, s, s };
        case OverlayLeft:
            return { b.getX() + (juce::jmin (b.getWidth(), 20) - s) / 2, centredY, s, s };
        case OverlayRight:
        {
            const int m = juce::jmin (b.getWidth(), 20);
            return { b.getX() + b.getWidth() - m + (m - s) / 2, centredY, s, s };
        }
        case TopRight:
            return { b.getX() + b.getWidth() - s, b.getY() - s, s, s };
        case LeftOfComponent:
            return { b.getX() - 20, b.getY() + 2, s, s };
    }

    return { b.getX(), b.getY(), s, s };
}

void MarkdownHelpButton::updatePosition()
{
    if (auto* c = attachedComponent.get())
        setBounds (getBoundsFor (c->getBoundsInParent(), attachmentType));
}

juce::CallOutBox* MarkdownHelpButton::getCurrentPopup() const
{
    // The box deletes itself once closed, which clears the weak reference, and the cast of a null
    // pointer gives nullptr.
    return dynamic_cast<juce::CallOutBox*> (currentPopup.get());
}

void MarkdownHelpButton::buttonClicked (juce::Button*)
{
    if (renderer == nullptr)
        return;

    if (auto* open = getCurrentPopup())
    {
        open->dismiss();
        // dismiss closes the box later, through a message. Forgetting it now lets the next click
        // open a new one.
        currentPopup = nullptr;
        return;
    }

    auto help = std::make_unique<MarkdownHelp> (renderer.get(), popupWidth);
    auto* top = getTopLevelComponent();
    // The box becomes a child of the top-level component, so the area it points at has to be in
    // that component's coordinates.
    const auto area = top->getLocalArea (getParentComponent(), getBounds());

    std::unique_ptr<juce::Component> content;

    // The height includes both margins: a page of 660 gives 700 and still fits, one of 661
    // scrolls.
    if (help->getHeight() <= maxPopupHeight)
    {
        content = std::move (help);
    }
    else
    {
        auto viewport = std::make_unique<juce::Viewport>();
        // Widened by the scroll bar so that it does not cover the page. It has to be read before
        // help is released below.
        const auto width = help->getWidth() + viewport->getScrollBarThickness();
        viewport->setViewedComponent (help.release(), true);
        viewport->setScrollBarsShown (true, false);
        viewport->setSize (width, maxPopupHeight);
        content = std::move (viewport);
    }

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, top);
    currentPopup = &box;
    box.setWantsKeyboardFocus (true);
}

void MarkdownHelpButton::componentMovedOrResized (juce::Component&, bool, bool)
{
    updatePosition();
}

void MarkdownHelpButton::componentVisibilityChanged (juce::Component& c)
{
    setVisible (c.isVisible());
}

void MarkdownHelpButton::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    // Cleared so that the destructor does not turn to the dying component again.
    attachedComponent = nullptr;

    if (auto* p = getParentComponent())
        p->removeChildComponent (this);

    // Has to be the last statement, as no member may be touched afterwards. It also means that an
    // attached button must be made with new.
    delete this;
}

//==============================================================================
MarkdownHelpButton::MarkdownHelp::MarkdownHelp (MarkdownRenderer* renderer, int lineWidth)
{
    setWantsKeyboardFocus (false);

    const auto h = (int) renderer->getHeightForWidth ((float) lineWidth);

    // With nothing to draw the image stays null with a size of 0 x 0, and the popup is just its
    // margins, 40 x 40.
    if (lineWidth > 0 && h > 0)
    {
        img = juce::Image (juce::Image::ARGB, lineWidth, h, true);
        juce::Graphics g (img);
        auto area = img.getBounds().toFloat();
        renderer->draw (g, area);
    }

    setSize (img.getWidth() + 2 * popupMargin, img.getHeight() + 2 * popupMargin);
}

void MarkdownHelpButton::MarkdownHelp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));

    if (img.isValid())
        g.drawImageAt (img, popupMargin, popupMargin);
}

void MarkdownHelpButton::MarkdownHelp::mouseDown (const juce::MouseEvent&)
{
    // The box may be several parents up, as a tall text sits inside a viewport.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

} // namespace orva
