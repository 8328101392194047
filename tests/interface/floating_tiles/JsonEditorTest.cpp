// The JSON editor of a panel on an X display: its text and size, the hint,
// F5 and Apply, keys it passes on, and text that does not parse. Keys are
// real keys through xdotool.

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "interface/floating_tiles/JSONEditor.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

/** Sends a key until done() holds: a loaded server now and then loses one. */
bool sendKeyUntil (juce::Component& window, juce::Component& target, const juce::String& key,
                   const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! test::focusWindow (window))
            continue;

        target.grabKeyboardFocus();
        test::pump (50);
        test::xdotool ({ "key", key });

        if (test::pumpUntil (done, 2000))
            return true;
    }

    return false;
}

/** Keys that reach the root tile. */
struct KeyRecorder : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& k, juce::Component*) override
    {
        keys.add (k);
        return false;
    }

    juce::Array<juce::KeyPress> keys;
};

struct JsonEditorFixture : public ::testing::Test
{
    JsonEditorFixture()
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int icon)
        {
            messages.add (title + "|" + juce::String (icon) + "|" + text);
        });

        root.setSize (900, 600);
        root.loadFromJSON (R"({"Type": "Spacer", "Title": "Before", "ColourData": {"bgColour": "ff202020"}})");
    }

    ~JsonEditorFixture() override { setMessageWindowPresenter ({}); }

    /** Opens the editor the way the tile's menu does: 300 by 400 in the root popup. */
    JSONEditor* open()
    {
        auto* editor = new JSONEditor (root.getCurrentFloatingPanel());
        editor->setSize (300, 400);
        root.showComponentInRootPopup (editor, &root, { 450, 20 });
        return editor;
    }

    FloatingTile root { nullptr, nullptr };
    juce::StringArray messages;
};

TEST_F (JsonEditorFixture, ShowsThePanelsJsonAndHintsOnlyAtLaterEdits)
{
    const auto openedAt = juce::Time::getApproximateMillisecondCounter();
    auto* editor = open();
    EXPECT_EQ (editor->getName(), "JSON Editor");
    EXPECT_EQ (editor->getBounds().getWidth(), 300);
    EXPECT_EQ (editor->getBounds().getHeight(), 400);
    EXPECT_EQ (editor->getDocument().getAllContent(),
               juce::JSON::toString (root.getCurrentFloatingPanel()->toDynamicObject(), false, 8));

    // The fill cannot be undone.
    editor->getDocument().undo();
    EXPECT_TRUE (editor->getDocument().getAllContent().contains ("Before"));

    // Bottom row: the label and a 50 px button; the editor above them.
    EXPECT_EQ (editor->getApplyButton().getBounds(), juce::Rectangle<int> (250, 376, 50, 24));
    EXPECT_EQ (editor->getStatusLabel().getBounds(), juce::Rectangle<int> (0, 376, 250, 24));
    EXPECT_EQ (editor->getEditor().getBounds(), juce::Rectangle<int> (0, 0, 300, 376));

    // At once: no hint (checked when this edit came within the editor's
    // first second, which a busy machine may not give). After a second: the hint.
    editor->getDocument().insertText (0, " ");

    if (juce::Time::getApproximateMillisecondCounter() - openedAt < 900)
        EXPECT_TRUE (editor->getStatusLabel().getText().isEmpty());

    // A key typed a second later raises it.
    test::OnDesktop shown (root);
    test::pump (1100);
    EXPECT_TRUE (sendKeyUntil (root, editor->getEditor(), "space",
                               [&] { return editor->getStatusLabel().getText().isNotEmpty(); }));
    EXPECT_EQ (editor->getStatusLabel().getText(), "Press F5 or Apply to apply the changes");
    EXPECT_EQ (editor->getStatusLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x22ff0000));
}

TEST_F (JsonEditorFixture, AppliesWithApplyAndRefusesTextThatDoesNotParse)
{
    auto* editor = open();

    editor->getDocument().replaceAllContent ("{ \"Type\": \"Spacer\", \"Title\": ");
    editor->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("JSON Parser Error|3|")) << messages[0];
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "Before");
    EXPECT_NE (root.getCurrentFloatingTilePopup(), nullptr);

    // Nesting far deeper than any layout is refused like broken text (the
    // framework's reader recursed once per level, past the stack's end).
    editor->getDocument().replaceAllContent ("{\"Type\": \"Spacer\", \"Title\": \"Deep\", \"Deep\": "
                                             + juce::String::repeatedString ("[\n", 100000) + juce::String::repeatedString ("]\n", 100000) + "}");
    editor->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    ASSERT_EQ (messages.size(), 2);
    EXPECT_TRUE (messages[1].startsWith ("JSON Parser Error|3|")) << messages[1];
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "Before");

    editor->getDocument().replaceAllContent (R"({"Type": "Spacer", "Title": "After", "ColourData": {"bgColour": "ff00ff00"}})");
    editor->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "After");
    EXPECT_EQ (root.getCurrentFloatingPanel()->getColourHolder().getColour (0), juce::Colour (0xff00ff00));

    // A callback takes the parsed text instead of the panel.
    juce::var got;
    editor->setCallback ([&got] (const juce::var& v) { got = v; });
    editor->getDocument().replaceAllContent (R"({"Title": "ToCallback"})");
    editor->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (got["Title"].toString(), "ToCallback");
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "After");

    // With closing asked for, the popup closes after the apply.
    editor->setCallback ([&got] (const juce::var& v) { got = v; }, true);
    editor->getDocument().replaceAllContent (R"({"Title": "AndClose"})");
    editor->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (got["Title"].toString(), "AndClose");
    EXPECT_NE (root.getCurrentFloatingTilePopup(), nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return root.getCurrentFloatingTilePopup() == nullptr; }, 2000));
    EXPECT_EQ (got["Title"].toString(), "AndClose");
    editor = open();

    // With the panel gone and no callback, Apply does nothing.
    juce::Component::SafePointer<JSONEditor> safe (editor);
    auto* orphan = new JSONEditor (root.getCurrentFloatingPanel());
    root.showComponentInRootPopup (orphan, &root, { 10, 10 });
    EXPECT_EQ (safe, nullptr);
    root.setNewContent ("Spacer");
    orphan->getDocument().replaceAllContent ("not json");
    orphan->getApplyButton().triggerClick();
    test::dispatchWaitingMessages();
    EXPECT_EQ (messages.size(), 2);
}

TEST_F (JsonEditorFixture, F5AppliesAndCtrlF5IsPassedOn)
{
    test::OnDesktop shown (root);
    KeyRecorder recorder;
    root.addKeyListener (&recorder);

    auto* editor = open();
    auto& code = editor->getEditor();
    ASSERT_TRUE (test::pumpUntil ([&] { return code.isShowing(); }, 2000));

    editor->getDocument().replaceAllContent (R"({"Type": "Spacer", "Title": "ByKey"})");
    EXPECT_TRUE (sendKeyUntil (root, code, "F5", [&] { return root.getCurrentFloatingPanel()->getCustomTitle() == "ByKey"; }));
    EXPECT_TRUE (recorder.keys.isEmpty());

    editor->getDocument().replaceAllContent (R"({"Type": "Spacer", "Title": "NotByCtrl"})");
    EXPECT_TRUE (sendKeyUntil (root, code, "ctrl+F5", [&]
    {
        for (auto& k : recorder.keys)
            if (k.getKeyCode() == juce::KeyPress::F5Key && k.getModifiers().isCtrlDown())
                return true;

        return false;
    }));
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "ByKey");

    editor->getDocument().replaceAllContent ("{ broken");
    EXPECT_TRUE (sendKeyUntil (root, code, "F5", [&] { return ! messages.isEmpty(); }));
    ASSERT_FALSE (messages.isEmpty());
    EXPECT_TRUE (messages[0].startsWith ("JSON Parser Error|3|")) << messages[0];
    EXPECT_EQ (root.getCurrentFloatingPanel()->getCustomTitle(), "ByKey");

    root.removeKeyListener (&recorder);
}

} // namespace
} // namespace orva
