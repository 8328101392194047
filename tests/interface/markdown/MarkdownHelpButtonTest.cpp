// The help icon: where it sits beside the component it follows, how it
// follows it (moves, visibility, deletion), the call-out box of its text
// (opened and closed by clicks, scrolling when tall), and the icons of the
// documentation update dialog.

#include "interface/dialogs/DocUpdaterDialog.h"
#include "tests/MessageLoop.h"
#include "interface/markdown/MarkdownHelpButton.h"

#include <gtest/gtest.h>

#include <memory>

namespace orva
{
namespace
{

using Type = MarkdownHelpButton::AttachmentType;

/** A window with one box in it, the button's host. */
struct Host
{
    Host()
    {
        // The window is never given a position, so box coordinates are window coordinates and the
        // numbers the tests expect can be worked out from the box's bounds alone.
        window.setSize (900, 900);
        window.addAndMakeVisible (box);
        box.setBounds (100, 60, 200, 24);
    }

    // Members are destroyed in reverse order, so the box goes before its window. Tests declare
    // their button after the host, so that it goes before both.
    juce::Component window, box;
};

// Calls the click handler directly, with no mouse event. The handler toggles: the result is the
// box just opened, or null when the click closed one or there was no text to show.
juce::CallOutBox* openBox (MarkdownHelpButton& b)
{
    b.buttonClicked (&b);
    return b.getCurrentPopup();
}

// Depth-first search that starts with the component itself. The depth matters because a tall text
// sits inside a viewport in the box while a short one does not; null means no help was found.
MarkdownHelpButton::MarkdownHelp* helpIn (juce::Component& c)
{
    if (auto* h = dynamic_cast<MarkdownHelpButton::MarkdownHelp*> (&c))
        return h;

    for (auto* child : c.getChildren())
        if (auto* h = helpIn (*child))
            return h;

    return nullptr;
}

// One pixel with any alpha above zero is enough, so faint antialiased edges count as well. An
// empty image gives false.
bool hasOpaquePixels (const juce::Image& img)
{
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() != 0)
                return true;

    return false;
}

TEST (MarkdownHelpButton, SitsWhereItsKindPutsItAndFollowsTheComponent)
{
    struct Case
    {
        juce::Rectangle<int> box;
        Type type;
        juce::Point<int> expected;
    };

    // For the 200 x 24 box, Overlay centres the 16 pixel icon: 100 + (200 - 16) / 2 = 192 and 60 +
    // (24 - 16) / 2 = 64. OverlayLeft and OverlayRight centre it in a 20 pixel strip at that edge:
    // 100 + 2 = 102 and 280 + 2 = 282. With a width of 10 the strip is 10 wide, so 100 + (10 - 16)
    // / 2 = 97 on both sides.
    const Case cases[] = {
        { { 100, 60, 200, 24 }, Type::TopRight, { 284, 44 } },         // (x + 184, y - 16)
        { { 100, 60, 200, 24 }, Type::Overlay, { 192, 64 } },
        { { 100, 60, 200, 24 }, Type::OverlayLeft, { 102, 64 } },
        { { 100, 60, 200, 24 }, Type::OverlayRight, { 282, 64 } },
        { { 100, 60, 200, 24 }, Type::LeftOfComponent, { 80, 62 } },
        { { 100, 60, 10, 24 }, Type::OverlayLeft, { 97, 64 } },        // narrower than 20: centred on that width
        { { 100, 60, 10, 24 }, Type::OverlayRight, { 97, 64 } },
        { { 100, 60, 200, 25 }, Type::Overlay, { 192, 64 } },          // halves truncate
    };

    for (const auto& c : cases)
    {
        Host h;
        // The bounds are set before attaching, so this checks the placement made by attachTo
        // itself, not one made by a later move.
        h.box.setBounds (c.box);
        MarkdownHelpButton b;
        b.attachTo (&h.box, c.type);
        // The button becomes a sibling of the box, not its child, which lets it lie outside the
        // box's bounds.
        EXPECT_EQ (b.getParentComponent(), &h.window);
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (c.expected.x, c.expected.y, 16, 16)) << (int) c.type << " " << c.box.toString();
    }

    // (The button is deleted before what it follows: it goes with it otherwise.)
    Host h;
    juce::Component other;
    MarkdownHelpButton b;
    b.attachTo (&h.box, Type::TopRight);
    EXPECT_FALSE (b.getWantsKeyboardFocus());

    // Moves and resizes, a transform included.
    h.box.setBounds (10, 40, 100, 20);
    // 10 + 100 - 16 = 94 and 40 - 16 = 24; the translation below then adds (50, 5) although the
    // box's own bounds stay the same.
    EXPECT_EQ (b.getPosition(), juce::Point<int> (94, 24));
    h.box.setTransform (juce::AffineTransform::translation (50.0f, 5.0f));
    EXPECT_EQ (b.getPosition(), juce::Point<int> (144, 29));

    // Visibility follows; a second attachment leaves the first component.
    h.box.setVisible (false);
    EXPECT_FALSE (b.isVisible());
    h.box.setVisible (true);
    EXPECT_TRUE (b.isVisible());

    h.window.addAndMakeVisible (other);
    other.setBounds (400, 400, 50, 20);
    b.attachTo (&other, Type::TopRight);
    h.box.setVisible (false);
    EXPECT_TRUE (b.isVisible());
    // 400 + 50 - 16 = 434 and 400 - 16 = 384, measured from the second component.
    EXPECT_EQ (b.getPosition(), juce::Point<int> (434, 384));
}

TEST (MarkdownHelpButton, WithoutAParentItStillFollowsAndGoesWithTheComponent)
{
    auto box = std::make_unique<juce::Component>();
    box->setBounds (20, 30, 100, 20);
    // A new component starts out invisible, so it is shown first; otherwise hiding it later would
    // change nothing and notify nobody.
    box->setVisible (true);

    // The safe pointer turns null when the button is deleted, which is how the test sees the
    // deletion. The plain pointer taken from it must not be used once the box is gone.
    juce::Component::SafePointer<juce::Component> button (MarkdownHelpButton::createAndAddToComponent (box.get(), "### Help"));
    auto* b = dynamic_cast<MarkdownHelpButton*> (button.getComponent());
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getParentComponent(), nullptr);
    EXPECT_EQ (b->getAttachmentType(), Type::TopRight);
    EXPECT_EQ (b->getPopupWidth(), 400);
    EXPECT_EQ (b->getPosition(), juce::Point<int> (104, 14));
    box->setVisible (false);
    EXPECT_FALSE (b->isVisible());

    // The component goes: the button deletes itself.
    box.reset();
    EXPECT_EQ (button.getComponent(), nullptr);

    // In a parent: it leaves the parent as it goes.
    Host h;
    auto* box2 = new juce::Component();
    h.window.addAndMakeVisible (box2);
    button = MarkdownHelpButton::createAndAddToComponent (box2, "text");
    // The host's own box, the new box and its button; deleting the new box must take two of them
    // away.
    EXPECT_EQ (h.window.getNumChildComponents(), 3);
    delete box2;
    EXPECT_EQ (button.getComponent(), nullptr);
    EXPECT_EQ (h.window.getNumChildComponents(), 1);

    // The button goes first: the component is left alone.
    {
        MarkdownHelpButton first;
        first.attachTo (&h.box, Type::Overlay);
    }
    // The bounds have to differ from the current ones, since an unchanged component sends no moved
    // or resized callback.
    h.box.setBounds (0, 0, 30, 30);   // would reach a deleted listener
    SUCCEED();
}

TEST (MarkdownHelpButton, AClickShowsTheTextAndASecondClickClosesIt)
{
    Host h;
    h.window.addToDesktop (0);
    h.window.setVisible (true);

    MarkdownHelpButton b;
    b.attachTo (&h.box, Type::TopRight);

    // No text: nothing opens.
    EXPECT_EQ (openBox (b), nullptr);

    b.setHelpText ("### Sample folder\nThe folder where the samples are.\n");
    // 18 is the size in use before any is set; setFontSize must then reach the renderer that
    // already exists.
    EXPECT_EQ (b.getRenderer()->getStyleData().fontSize, 18.0f);
    b.setFontSize (15.0f);
    EXPECT_EQ (b.getRenderer()->getStyleData().fontSize, 15.0f);

    auto* box = openBox (b);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), &h.window);
    EXPECT_TRUE (box->getWantsKeyboardFocus());

    auto* help = helpIn (*box);
    ASSERT_NE (help, nullptr);
    // The image takes the popup width, 400 by default, and the component adds 40 in each direction
    // around it.
    EXPECT_EQ (help->getImage().getWidth(), 400);
    EXPECT_GT (help->getImage().getHeight(), 0);
    EXPECT_EQ (help->getWidth(), help->getImage().getWidth() + 40);
    EXPECT_EQ (help->getHeight(), help->getImage().getHeight() + 40);
    EXPECT_TRUE (hasOpaquePixels (help->getImage()));   // the text is drawn
    EXPECT_EQ (help->findParentComponentOfClass<juce::Viewport>(), nullptr);
    EXPECT_FALSE (help->getWantsKeyboardFocus());

    // It points at the button.
    EXPECT_TRUE (box->getBounds().expanded (40).intersects (b.getBounds()));

    // The second click closes it.
    juce::Component::SafePointer<juce::Component> shown (box);
    EXPECT_EQ (openBox (b), nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return shown == nullptr; }));

    // A press on the text closes it too.
    box = openBox (b);
    ASSERT_NE (box, nullptr);
    shown = box;
    help = helpIn (*box);
    // The event is handed straight to the help component, so neither a real mouse nor hit testing
    // is involved.
    help->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       help, help, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    ASSERT_TRUE (test::pumpUntil ([&] { return shown == nullptr; }));
    EXPECT_EQ (b.getCurrentPopup(), nullptr);
    h.window.removeFromDesktop();
}

TEST (MarkdownHelpButton, ATallTextScrollsInASevenHundredPixelBox)
{
    Host h;
    MarkdownHelpButton b;
    b.attachTo (&h.box, Type::TopRight);

    juce::String text ("### Long\n");

    // The blank line after each line makes 80 separate paragraphs, far taller than the limit at
    // this width.
    for (int i = 0; i < 80; ++i)
        text << "Line " << i << " of a long help text.\n\n";

    b.setHelpText (text);

    auto* box = openBox (b);
    ASSERT_NE (box, nullptr);
    auto* help = helpIn (*box);
    ASSERT_NE (help, nullptr);
    EXPECT_GT (help->getHeight(), MarkdownHelpButton::maxPopupHeight);

    auto* viewport = help->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getHeight(), 700);
    // The viewport is wider than the text by the scroll bar's thickness. Without that the vertical
    // bar would cover part of the width and a horizontal bar would be needed too.
    EXPECT_EQ (viewport->getWidth(), help->getWidth() + viewport->getScrollBarThickness());
    EXPECT_TRUE (viewport->isVerticalScrollBarShown());
    EXPECT_FALSE (viewport->isHorizontalScrollBarShown());

    juce::Component::SafePointer<juce::Component> shown (box);
    // The box is closed and pumped away here, while the button and the window it belongs to still
    // exist.
    box->dismiss();
    ASSERT_TRUE (test::pumpUntil ([&] { return shown == nullptr; }));
}

TEST (MarkdownHelpButton, TheUpdateDialogHasHelpOnTheActionAndTheBaseUrl)
{
    // A holder with nothing in it: the dialog needs one to be built, and this test reads only its
    // help buttons and fields.
    struct NoHolder : public MarkdownDatabaseHolder
    {
        void registerContentProcessor (MarkdownContentProcessor*) override {}
        void registerItemGenerators (MarkdownDataBase&) override {}
        juce::File getCachedDocFolder() const override { return {}; }
        juce::File getDatabaseRootDirectory() const override { return {}; }
    } holder;

    auto* dialog = new DocUpdaterDialog (holder, false);

    struct Expected
    {
        MarkdownHelpButton* button;
        juce::Component* field;
        const char* start;
    };

    for (const auto& e : { Expected { dialog->getActionHelp(), &dialog->getActionBox(), "### Action\n" },
                           Expected { dialog->getBaseUrlHelp(), dialog->getTextEditor ("baseURL"), "### BaseURL\n" } })
    {
        ASSERT_NE (e.button, nullptr);
        EXPECT_EQ (e.button->getAttachedComponent(), e.field);
        EXPECT_EQ (e.button->getAttachmentType(), Type::TopRight);
        EXPECT_EQ (e.button->getParentComponent(), dialog);
        // The expected place is computed from the field's current bounds, so the check holds
        // whatever layout the dialog uses.
        EXPECT_EQ (e.button->getBounds(), MarkdownHelpButton::getBoundsFor (e.field->getBoundsInParent(), Type::TopRight));
        EXPECT_EQ (e.button->isVisible(), e.field->isVisible());
        EXPECT_EQ (e.button->getPopupWidth(), 400);
        EXPECT_TRUE (e.button->getRenderer()->getMarkdownCode().startsWith (e.start));
        EXPECT_TRUE (e.button->getRenderer()->getParseResult().wasOk());
    }

    EXPECT_TRUE (DocUpdaterDialog::getBaseUrlHelpText().contains ("<base href=\"{BASE_URL}\"/>"));
    // The pending messages are dispatched before the function returns, while the holder given to
    // the dialog is still alive.
    dialog->destroy();
    test::dispatchWaitingMessages();
}

} // namespace
} // namespace orva
