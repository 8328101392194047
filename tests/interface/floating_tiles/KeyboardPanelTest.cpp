// The keyboard panel on an engine with a device: its layout, its keys, the
// swap between the ordinary and the MPE keyboard, and a swap while the mouse
// holds a key.

#include <gtest/gtest.h>

#include "interface/controls/CustomKeyboardLookAndFeel.h"
#include "interface/controls/MPEKeyboard.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/panels/MidiKeyboardPanel.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/frontend/SettingsFixtures.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva {
namespace {

// Members are built in declaration order and destroyed in reverse. The settings folder therefore
// exists before the engine in h, and root, which holds a pointer to h's processor, goes before
// that processor does.
struct KeyboardPanel : public ::testing::Test
{
    KeyboardPanel()
    {
        root.setSize (1000, 72);
    }

    // Returns null when the loaded panel is of another type, so callers assert on the result.
    // Loading again replaces the root's content, so a pointer from an earlier load must not be
    // used afterwards.
    MidiKeyboardPanel* load (const juce::String& json)
    {
        EXPECT_TRUE (root.loadFromJSON (json));
        return dynamic_cast<MidiKeyboardPanel*> (root.getCurrentFloatingPanel());
    }

    // The MPE data belongs to the engine's automation handler, not to a panel, so a mode set here
    // outlasts the panel that was showing.
    MidiControllerAutomationHandler::MPEData& mpe()
    {
        return h.processor->getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    }

    /** Switches the MPE mode as the engine does and lets the panel's update run. */
    void setMpe (MidiKeyboardPanel& panel, bool on)
    {
        // Waiting messages are dispatched first, then the update is called directly, so the swap
        // is finished on return whether or not an update was still pending. Callers must fetch the
        // keyboard again, because the panel may now hold another one.
        mpe().setMpeMode (on);
        test::dispatchWaitingMessages();
        panel.handlePendingUpdate();
    }

    test::ScopedAppDataFolder appData { "keyboard_panel" };
    test::MessageCounter messages;
    test::SettingsHolder h { { test::device ("Test A") } };
    FloatingTile root { h.processor.get(), nullptr };
};

} // namespace

TEST_F (KeyboardPanel, DefaultAppearanceIsCentredAndCapped)
{
    auto* panel = load (R"({"Type": "Keyboard"})");
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->canBeFolded());
    EXPECT_EQ (panel->getFixedHeight(), 72);
    EXPECT_FALSE (panel->getKeyboard()->isMPEKeyboard());

    // The keys are at most 868 wide and 72 high, and spare width is split evenly. At 1000 the rest
    // is 132, so x is 66. At 869 the rest is 1, which halves to 0 in whole numbers. At 500 there
    // is nothing to spare and the full width is used.
    struct Case { int width; juce::Rectangle<int> keys; };
    for (const auto& c : { Case { 1000, { 66, 0, 868, 72 } }, Case { 500, { 0, 0, 500, 72 } }, Case { 869, { 0, 0, 868, 72 } } })
    {
        root.setSize (c.width, 200);
        panel->setSize (c.width, 200);
        EXPECT_EQ (panel->getKeyboardComponent()->getBounds(), c.keys) << c.width;
    }

    // without the default appearance the keyboard fills the panel
    panel = load (R"({"Type": "Keyboard", "DefaultAppearance": false})");
    ASSERT_NE (panel, nullptr);
    // A fixed height of 0 leaves the height open, so the keys take all 120 of it below and are no
    // longer capped at 868 wide.
    EXPECT_EQ (panel->getFixedHeight(), 0);
    panel->setSize (1000, 120);
    EXPECT_EQ (panel->getKeyboardComponent()->getBounds(), juce::Rectangle<int> (0, 0, 1000, 120));
}

TEST_F (KeyboardPanel, KeysReachTheKeyboardAndAreWrittenBack)
{
    // The four colours differ from each other, so a swapped assignment shows up. The end channel
    // is deliberately below the start channel.
    auto* panel = load (R"({"Type": "Keyboard", "KeyWidth": 20, "LowKey": 21, "HiKey": 108, "BlackKeyRatio": 0.6,
                            "DisplayOctaveNumber": true, "ToggleMode": true, "MidiChannel": 3, "UseFlatStyle": true,
                            "MPEStartChannel": 5, "MPEEndChannel": 3,
                            "ColourData": {"bgColour": "0xFF101010", "itemColour1": "0xFF202020",
                                           "itemColour2": "0xFF303030", "itemColour3": "0xFF404040"}})");
    ASSERT_NE (panel, nullptr);
    auto& k = *panel->getKeyboard();

    EXPECT_EQ (k.getKeyWidthValue(), 20.0f);
    EXPECT_EQ (k.getRangeStart(), 21);
    EXPECT_EQ (k.getRangeEnd(), 108);
    EXPECT_FLOAT_EQ (k.getBlackNoteLengthProportion(), 0.6f);
    EXPECT_TRUE (k.isShowingOctaveNumbers());
    EXPECT_TRUE (k.isToggleModeEnabled());
    EXPECT_EQ (k.getMidiChannelValue(), 3);
    EXPECT_TRUE (k.isUsingVectorGraphics());
    EXPECT_TRUE (k.isUsingFlatStyle());

    // an end below the start is raised to it
    EXPECT_EQ (panel->getMpeStartChannel(), 5);
    // The layout asks for channels 5 to 3, and the end becomes 5.
    EXPECT_EQ (panel->getMpeEndChannel(), 5);

    // the flat style takes the panel's colours in the look's order
    auto& laf = k.getKeyboardLookAndFeel();
    EXPECT_EQ (laf.topLineColour, juce::Colour (0xff101010));
    EXPECT_EQ (laf.bgColour, juce::Colour (0xff303030));
    EXPECT_EQ (laf.overlayColour, juce::Colour (0xff202020));
    EXPECT_EQ (laf.activityColour, juce::Colour (0xff404040));

    // written after the base keys in the panel's order; values at their defaults left out
    const auto written = panel->toDynamicObject();
    // This reference points into the object held by written, which must stay alive while the
    // properties are read.
    const auto& props = written.getDynamicObject()->getProperties();
    juce::StringArray keys;

    // The base keys are filtered out, so the comparison covers just the panel's own keys and their
    // order. DefaultAppearance and MPEKeyboard are not in the layout and must not appear in the
    // result.
    for (int i = 0; i < props.size(); ++i)
        if (! juce::StringArray ({ "Type", "Title", "StyleData", "ColourData", "LayoutData", "Font", "FontSize" })
                  .contains (props.getName (i).toString()))
            keys.add (props.getName (i).toString());

    EXPECT_EQ (keys, juce::StringArray ({ "KeyWidth", "DisplayOctaveNumber", "LowKey", "HiKey", "BlackKeyRatio", "ToggleMode",
                                          "MidiChannel", "UseFlatStyle", "MPEStartChannel", "MPEEndChannel" }));
    // The corrected channel is written, not the 3 that was read.
    EXPECT_EQ ((int) written["MPEEndChannel"], 5);
    EXPECT_EQ ((int) written["LowKey"], 21);

    // a hostile layout's values stay in range
    panel = load (R"({"Type": "Keyboard", "LowKey": -40, "HiKey": 1e9, "MidiChannel": 99, "KeyWidth": "wide"})");
    ASSERT_NE (panel, nullptr);
    // The range checks are bounds, not exact values, while channel 99 must land on 16. The text
    // given as KeyWidth must not stop the panel from loading.
    EXPECT_GE (panel->getKeyboard()->getRangeStart(), 0);
    EXPECT_LE (panel->getKeyboard()->getRangeEnd(), 128);
    EXPECT_EQ (panel->getKeyboard()->getMidiChannelValue(), 16);
}

TEST_F (KeyboardPanel, TheMpeModeSwapsTheKeyboardInThePanelsColours)
{
    // with the mode off before any layout, nothing is switched
    auto* panel = load (R"({"Type": "Keyboard", "MPEKeyboard": true, "MPEStartChannel": 3, "MPEEndChannel": 9,
                            "ColourData": {"bgColour": "0xFF101010", "itemColour1": "0xFF202020",
                                           "itemColour2": "0xFF303030", "itemColour3": "0xFF404040"}})");
    ASSERT_NE (panel, nullptr);
    // "MPEKeyboard" only permits the swap. The engine's mode must be on as well before the panel
    // shows the MPE keyboard.
    EXPECT_FALSE (panel->getKeyboard()->isMPEKeyboard());

    setMpe (*panel, true);
    auto* keys = dynamic_cast<MPEKeyboard*> (panel->getKeyboard());
    ASSERT_NE (keys, nullptr);
    EXPECT_EQ (keys->getParentComponent(), panel);
    EXPECT_TRUE (keys->isVisible());
    // Here the colours map straight through: background, then item colours 1, 2 and 3 for key,
    // note and glide. The flat style of the ordinary keyboard uses them in a different order.
    EXPECT_EQ (keys->findColour (MPEKeyboard::bgColour), juce::Colour (0xff101010));
    EXPECT_EQ (keys->findColour (MPEKeyboard::keyColour), juce::Colour (0xff202020));
    EXPECT_EQ (keys->findColour (MPEKeyboard::noteColour), juce::Colour (0xff303030));
    EXPECT_EQ (keys->findColour (MPEKeyboard::glideColour), juce::Colour (0xff404040));
    EXPECT_EQ (keys->getLowestChannel(), 3);
    EXPECT_EQ (keys->getHighestChannel(), 9);
    EXPECT_EQ (keys->getBounds(), panel->getLocalBounds());   // the MPE keyboard fills the panel

    setMpe (*panel, false);
    EXPECT_FALSE (panel->getKeyboard()->isMPEKeyboard());

    // without "MPEKeyboard" the mode changes nothing
    panel = load (R"({"Type": "Keyboard"})");
    ASSERT_NE (panel, nullptr);
    setMpe (*panel, true);
    EXPECT_FALSE (panel->getKeyboard()->isMPEKeyboard());
    setMpe (*panel, false);
}

TEST_F (KeyboardPanel, ASwapWhileAKeyIsHeldLeavesNoVoice)
{
    // The synth is handed to the chain's handler and not deleted here. The raw pointer serves to
    // count voices.
    auto* synth = new test::ConstantSynth (h.processor.get(), "Voices", 8);
    h.processor->getChain().getHandler()->add (synth, nullptr);
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    ASSERT_NE (h.deviceManager.device(), nullptr);
    auto& device = *h.deviceManager.device();

    auto* panel = load (R"({"Type": "Keyboard", "MPEKeyboard": true, "LowKey": 48, "HiKey": 72})");
    ASSERT_NE (panel, nullptr);
    root.setSize (600, 72);
    test::OnDesktop shown (root);
    // Mouse input needs a native window. The wait's result is not checked, so the assert below
    // catches a timeout.
    test::pumpUntil ([&] { return root.getPeer() != nullptr; });
    ASSERT_NE (root.getPeer(), nullptr);

    auto& keyboard = dynamic_cast<CustomKeyboard&> (*panel->getKeyboardComponent());
    keyboard.setLowestVisibleKey (48);
    const auto keyArea = keyboard.getRectangleForKey (60);
    // The point lies in the middle of key 60, 8 pixels above the bottom edge, where the shorter
    // black keys do not reach. It is converted to root coordinates because the mouse works on
    // root.
    const auto point = root.getLocalPoint (&keyboard, keyArea.getCentre().withY (keyboard.getHeight() - 8));

    auto& state = h.processor->getKeyboardState();
    test::Mouse mouse (root);
    mouse.move (point);
    mouse.down (point);
    // The mask 0xffff covers all 16 channels, so the check does not depend on the channel the
    // keyboard plays on.
    ASSERT_TRUE (state.isNoteOnForChannels (0xffff, 60));
    EXPECT_GT (device.render (4), 0.5f);
    EXPECT_GT (synth->getNumActiveVoices(), 0);

    // the swap comes while the key is still held
    setMpe (*panel, true);
    ASSERT_TRUE (panel->getKeyboard()->isMPEKeyboard());
    // The mouse is still down, so the note-off must come from the swap itself and not from a
    // release.
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 60));

    int blocks = 0;

    // The voices may need some blocks to fade out. The limit of 2000 turns a hanging voice into a
    // failed check instead of an endless loop.
    while (synth->getNumActiveVoices() > 0 && blocks < 2000)
    {
        device.render (1);
        ++blocks;
    }

    EXPECT_EQ (synth->getNumActiveVoices(), 0) << blocks << " blocks";
    // The release arrives after the pressed keyboard was swapped out, and it must not start any
    // sound.
    mouse.up (point);
    EXPECT_EQ (device.render (2), 0.0f);

    setMpe (*panel, false);
}

} // namespace orva
