// The learn menu of the engine controls on the piano's gain knob: its items,
// MIDI learn from a controller ramp rendered through the processor, direct
// controller assignment from the sub-menu, MPE gestures and macro
// connections with the number badge. Menus are opened and chosen with the
// real mouse (xdotool).

#include "interface/look/PanelLookAndFeels.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "tests/interface/controls/ControlsFixture.h"

namespace orva
{
namespace
{

using test::clickAt;
using test::itemTexts;
using test::pump;
using test::pumpUntil;

// Helpers for two ways of working the learn menu. choose and chooseIndex open it with a real
// right-click and pick an entry; elsewhere the tests build it with createLearnMenu, which shows
// nothing, and act on an item through performLearnMenuAction with its id.
class LearnMenu : public test::ControlsFixture
{
protected:
    /** Right-clicks the control and picks the entry; up to three tries. */
    bool choose (juce::Component& control, test::ChooseMenuItem::Picker pick, const std::function<bool()>& done)
    {
        // Success is judged by done, the state the choice should lead to, and not by whether a
        // click landed. A try that times out closes the menus still open and pumps before the next
        // one, so that the next right-click meets the control and not an old menu.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // Made before the click and kept in scope through the pump, since the menu only
            // appears while messages are being handled.
            test::ChooseMenuItem chooser (pick);
            clickAt (control.getScreenBounds().getCentre(), 3);

            if (pumpUntil (done, 13000))
                return true;

            juce::PopupMenu::dismissAllActiveMenus();
            pump (200);
        }

        return false;
    }

    bool chooseIndex (juce::Component& control, int index, const std::function<bool()>& done)
    {
        // The index counts the menu's entries from 0, a sub-menu's entry included; it is not an
        // item id. When the menu has too few entries the picker gives nullptr, and the try ends by
        // its timeout.
        return choose (control, [index] (juce::Component& m) { return index < m.getNumChildComponents() ? m.getChildComponent (index) : nullptr; }, done);
    }

    void nameMacros (std::initializer_list<const char*> names)
    {
        // The names go to the macros from index 0 on and the rest are cleared, so each call
        // replaces the names of an earlier one. An empty name keeps its place: { "Volume", "",
        // "Tone" } names macros 0 and 2.
        processor->getMacroManager().setMacroEnabledOnFrontend (true);
        int i = 0;

        for (auto* n : names)
            macros().getMacroControlData (i++)->setMacroName (n);

        for (; i < MacroControlBroadcaster::numMacros; ++i)
            macros().getMacroControlData (i)->setMacroName ({});
    }

    /** Ids of the top menu's items (a sub-menu as -1). */
    static juce::Array<int> itemIds (const juce::PopupMenu& m)
    {
        juce::Array<int> ids;

        // The iterator is not told to search sub-menus, so the 126 controller entries stay out of
        // the list.
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            ids.add (it.getItem().subMenu != nullptr ? -1 : it.getItem().itemID);

        return ids;
    }

    float gain() const { return piano->getAttribute (ModulatorSynth::Gain); }
};

TEST_F (LearnMenu, OffersTheItemsOfTheAttributesState)
{
    auto& knob = window->gain;

    // Macros off, nothing mapped.
    auto m = createLearnMenu (knob);
    EXPECT_EQ (itemTexts (m), juce::StringArray ({ "Learn MIDI CC", "Assign MIDI CC" }));

    juce::PopupMenu::MenuItemIterator it (m);
    // Two steps reach the second item, the one with the sub-menu. Its texts are copied into ccs
    // before m is assigned again below, because the iterator refers to the menu it was made from.
    ASSERT_TRUE (it.next() && it.next());
    ASSERT_NE (it.getItem().subMenu, nullptr);
    const auto ccs = itemTexts (*it.getItem().subMenu);
    ASSERT_EQ (ccs.size(), 126) << "controllers 0 and 127 are not offered";
    // Entry n of the sub-menu is controller n + 1, so index 0 is CC #1 and index 125 is CC #126.
    EXPECT_EQ (ccs[0], "CC #1");
    EXPECT_EQ (ccs[125], "CC #126");

    // No named macro: none offered, even with macros on.
    nameMacros ({});
    EXPECT_EQ (itemTexts (createLearnMenu (knob)).size(), 2);

    // An unnamed macro keeps its id.
    nameMacros ({ "Volume", "", "Tone" });
    m = createLearnMenu (knob);
    EXPECT_EQ (itemTexts (m), juce::StringArray ({ "Learn MIDI CC", "Assign MIDI CC", "Add to Volume", "Add to Tone" }));
    // A macro's id is 50 plus its index: macro 0 gets 50 and macro 2 gets 52, while 51 is left out
    // with the unnamed macro 1.
    EXPECT_EQ (itemIds (m), juce::Array<int> ({ 1, -1, 50, 52 }));

    // Mapped and a macro target.
    knob.performLearnMenuAction (300 + 21);
    // Id 50 connects the knob to macro 0. Once it is connected, "Remove Macro control" takes the
    // place of both "Add to" entries, though the macros keep their names.
    knob.performLearnMenuAction (50);
    m = createLearnMenu (knob);
    EXPECT_EQ (itemTexts (m), juce::StringArray ({ "Learn MIDI CC", "Assign MIDI CC", "Remove CC 21", "Remove Macro control" }));

    // The sub-menu ticks the mapped controller.
    int ticked = 0;

    // The second argument makes the iterator enter the sub-menu, where the tick is. Controller
    // entries have the id 300 plus the controller number, so 21 is found as 321.
    for (juce::PopupMenu::MenuItemIterator i (m, true); i.next();)
        if (i.getItem().isTicked)
            ticked = i.getItem().itemID;

    EXPECT_EQ (ticked, 321);

    // The real right-click opens the same menu; dismissed, it changes nothing.
    test::ChooseMenuItem dismiss ([] (juce::Component&) { juce::PopupMenu::dismissAllActiveMenus(); return nullptr; });
    // The chooser above closes the menu from inside its picker and gives nullptr, so no entry is
    // picked. The mapping to controller 21 must therefore still stand at the end.
    clickAt (knob.getScreenBounds().getCentre(), 3);
    EXPECT_TRUE (pumpUntil ([&] { return dismiss.numItems > 0; }, 4000));
    EXPECT_EQ (dismiss.numItems, 4) << "one entry per item";
    pump (200);
    EXPECT_EQ (automation().getMidiControllerNumber (piano, ModulatorSynth::Gain), 21);
}

TEST_F (LearnMenu, MpeGestureOfTheControlsModulator)
{
    auto& knob = window->gain;
    auto& mpe = automation().getMpeData();

    auto* chain = piano->getGainChain();
    auto* factory = chain->getFactoryType();
    auto* mod = factory->createProcessor (factory->getProcessorTypeIndex ("MPEModulator"), "GainKnobMPE");
    ASSERT_NE (mod, nullptr);
    // The modulator is in the piano's gain chain before MPE is switched on. The first check thus
    // shows that its presence alone does not bring the entry.
    chain->getHandler()->add (mod, nullptr);

    EXPECT_FALSE (itemTexts (createLearnMenu (knob)).contains ("Add MPE Gesture")) << "MPE is off";

    mpe.setMpeMode (true);
    ASSERT_TRUE (itemTexts (createLearnMenu (knob)).contains ("Add MPE Gesture"));
    knob.performLearnMenuAction (MacroControlledObject::AddMpeId);
    EXPECT_TRUE (mpe.contains (dynamic_cast<MPEModulator*> (mod)));
    ASSERT_TRUE (itemTexts (createLearnMenu (knob)).contains ("Remove MPE Gesture"));
    knob.performLearnMenuAction (MacroControlledObject::RemoveMpeId);
    EXPECT_FALSE (mpe.contains (dynamic_cast<MPEModulator*> (mod)));
}

TEST_F (LearnMenu, LearnedControllerRampMovesTheKnobAndTheGain)
{
    auto& knob = window->gain;
    auto& handler = automation();

    ASSERT_TRUE (chooseIndex (knob, 0, [&] { return handler.isLearnPending(); }));
    EXPECT_TRUE (handler.isPendingLearnTarget (piano, ModulatorSynth::Gain));
    // The lambda keeps the menu in a local variable while the iterator reads it; a temporary menu
    // would be gone before next() is called.
    EXPECT_TRUE ([&] { const auto m = createLearnMenu (knob); juce::PopupMenu::MenuItemIterator i (m); return i.next() && i.getItem().isTicked; }())
        << "\"Learn MIDI CC\" is ticked while it waits";

    // Learn twice: nothing pending.
    knob.performLearnMenuAction (MacroControlledObject::LearnMidiId);
    EXPECT_FALSE (handler.isLearnPending());
    // The second choice withdrew the request, so learning is started again here; without it the
    // controller sent below would not be learned.
    knob.performLearnMenuAction (MacroControlledObject::LearnMidiId);
    ASSERT_TRUE (handler.isLearnPending());

    // The first controller that comes is learned, then a ramp moves the gain
    // at once and the knob soon after.
    const auto sendCc = [&] (int value) { render (1, [value] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, value), 0); }); };
    sendCc (0);
    EXPECT_FALSE (handler.isLearnPending());
    EXPECT_EQ (handler.getMidiControllerNumber (piano, ModulatorSynth::Gain), 21);

    const auto frameAt = [&] { return knob.createComponentSnapshot (knob.getLocalBounds()); };
    const auto lowFrame = frameAt();

    // Sixteen steps, 8 to 128, with the last held to 127, the highest controller value. A value of
    // 64 expects 64 / 127, about 0.504. The gain is read straight after the render, while the knob
    // is polled because it is updated as messages are pumped.
    for (int value = 8; value <= 128; value += 8)
    {
        const int cc = juce::jmin (127, value);
        const float expected = (float) cc / 127.0f;
        sendCc (cc);
        EXPECT_NEAR (gain(), expected, 0.01f) << "CC value " << cc;
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob.getValue() - expected) < 0.01; }, 2000))
            << "the knob follows, at CC value " << cc << ": " << knob.getValue();
    }

    int changed = 0;
    const auto highFrame = frameAt();

    // Both frames are snapshots of the same local bounds, so they can be compared pixel by pixel.
    for (int y = 0; y < highFrame.getHeight(); ++y)
        for (int x = 0; x < highFrame.getWidth(); ++x)
            changed += highFrame.getPixelAt (x, y) != lowFrame.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 50) << "the knob is drawn at its new value";

    EXPECT_TRUE (itemTexts (createLearnMenu (knob)).contains ("Remove CC 21"));
    knob.performLearnMenuAction (MacroControlledObject::RemoveMidiId);
    EXPECT_EQ (handler.getMidiControllerNumber (piano, ModulatorSynth::Gain), -1);
}

TEST_F (LearnMenu, AssigningCc7WhileMappedTo3LeavesOnly7)
{
    auto& knob = window->gain;
    auto& handler = automation();
    knob.performLearnMenuAction (300 + 3);
    ASSERT_EQ (handler.getMidiControllerNumber (piano, ModulatorSynth::Gain), 3);

    // The sub-menu opens on its item; its seventh entry is "CC #7".
    auto pick = [] (juce::Component& top) -> juce::Component*
    {
        // The picker handles both stages. Until a window with at least 126 entries is showing, it
        // gives the second top entry, which opens the sub-menu. After that it gives index 6, which
        // is CC #7 because the list starts at CC #1. The top menu is too short to be taken for the
        // sub-menu.
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->isShowing() && c->getNumChildComponents() >= 126)
                return c->getChildComponent (6);

        return top.getNumChildComponents() > 1 ? top.getChildComponent (1) : nullptr;
    };

    ASSERT_TRUE (choose (knob, pick, [&] { return handler.getMidiControllerNumber (piano, ModulatorSynth::Gain) == 7; }));
    EXPECT_FALSE (handler.isLearnPending());

    // Controller 3 has to be tried before 7: both are sent at 0, and once 7 has brought the gain
    // to 0, the check that 3 leaves it alone would mean nothing.
    render (2, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 0), 0); });
    EXPECT_NE (gain(), 0.0f) << "controller 3 no longer drives it";

    render (2, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0); });
    EXPECT_EQ (gain(), 0.0f);
}

TEST_F (LearnMenu, MacroConnectionShowsTheBadgeAndTheMacroMovesTheKnob)
{
    auto& knob = window->gain;
    auto* badge = knob.getNumberTag();
    // At least one macro needs a name, or the menu has no "Add to" entry to choose.
    nameMacros ({ "Volume" });
    EXPECT_FALSE (badge->isVisible());

    // "Add to Volume" is the third entry.
    ASSERT_TRUE (chooseIndex (knob, 2, [&] { return knob.getMacroIndex() == 0; }));
    EXPECT_TRUE (badge->isVisible());
    // The badge shows the macro's index plus one, so macro 0 reads 1. A number of 0 stands for no
    // connection.
    EXPECT_EQ (badge->getNumber(), 1);
    EXPECT_EQ (badge->getBounds(), knob.getLocalBounds());

    const auto w = knob.getWidth();
    // The badge component covers the whole knob, but its tag is a 14 pixel square, 3 pixels from
    // the top and right edges. On a knob 100 wide it would start at x = 83 and end at 97.
    EXPECT_EQ (NumberTag::LookAndFeelMethods::getTagArea (badge->getLocalBounds(), 3, 14), juce::Rectangle<int> (w - 17, 3, 14, 14));

    // Drawn there, and nowhere far from it.
    const auto shot = badge->createComponentSnapshot (badge->getLocalBounds(), true, 1.0f);
    int inside = 0, far = 0;

    // Pixels with an alpha of 64 or less are left out, so faint edges around the tag do not count
    // as drawn outside it.
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y).getAlpha() > 0x40)
                (juce::Rectangle<int> (w - 17, 3, 14, 14).contains (x, y) ? inside : far)++;

    EXPECT_GT (inside, 10);
    EXPECT_EQ (far, 0);

    EXPECT_TRUE (knob.isReadOnly()) << "the macro drives it";
    EXPECT_FALSE (knob.isEnabled());

    // Macro values run from 0 to 127: 0.25 * 127 = 31.75 gives a gain of 0.25.
    macros().setMacroControl (0, 0.25f * 127.0f, juce::sendNotification);
    EXPECT_NEAR (gain(), 0.25f, 1e-4f);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob.getValue() - 0.25) < 1e-3; }, 3000));

    // "Remove Macro control" follows "Learn MIDI CC" and "Assign MIDI CC".
    ASSERT_TRUE (chooseIndex (knob, 2, [&] { return knob.getMacroIndex() == -1; }));
    EXPECT_FALSE (badge->isVisible());
    EXPECT_EQ (badge->getNumber(), 0);
    EXPECT_EQ (macros().getMacroControlData (0)->getNumParameters(), 0);
    EXPECT_TRUE (knob.isEnabled());
}

TEST_F (LearnMenu, AClickWhileAMacroIsLearnedConnectsTheControlInsteadOfEditing)
{
    auto& toggle = window->toggle;
    auto& manager = processor->getMacroManager();
    // Read before the click, so that the comparison below can tell a connection from an edit of
    // the toggle's attribute.
    const auto before = piano->getAttribute (ModulatorSampler::PitchTracking);

    manager.setMacroLearnIndex (3);
    ASSERT_TRUE (clickAt (toggle.getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return toggle.getMacroIndex() == 3; }, 3000));
    // An index of -1 ends macro learning. The pump after it gives a late change of the attribute
    // time to arrive before it is compared.
    manager.setMacroLearnIndex (-1);
    pump (100);

    EXPECT_EQ (toggle.getNumberTag()->getNumber(), 4);
    EXPECT_EQ (piano->getAttribute (ModulatorSampler::PitchTracking), before) << "the click only connected it";
    EXPECT_EQ (macros().findMacroForParameter (piano, ModulatorSampler::PitchTracking), 3);
    EXPECT_EQ (macros().getMacroControlData (3)->getParameter (0)->getParameterName(), "Toggle");

    // Learned again to another macro, it leaves the first.
    manager.setMacroLearnIndex (5);
    // checkLearnMode is called directly here, without a click. Two controls can join the same
    // macro, but one control belongs to a single macro: the toggle's move to 5 empties macro 3.
    window->combo.checkLearnMode();
    toggle.checkLearnMode();
    manager.setMacroLearnIndex (-1);
    EXPECT_EQ (toggle.getMacroIndex(), 5);
    EXPECT_EQ (macros().getMacroControlData (3)->getNumParameters(), 0);
    EXPECT_EQ (window->combo.getMacroIndex(), 5);
}

TEST_F (LearnMenu, AControlBoundToAMacroTargetShowsItsBadgeAtOnce)
{
    // The connection is made before the slider exists, so no later change announces it; setup has
    // to find it from the processor and attribute. Macro 2 then shows as badge number 3.
    macros().addControlledParameter (2, filter->getId(), PolyFilterEffect::Frequency, "Other", { 20.0, 20000.0 });

    OvSlider late ("Late");
    late.setup (filter, PolyFilterEffect::Frequency, "Other");
    EXPECT_EQ (late.getNumberTag()->getNumber(), 3);
    EXPECT_EQ (late.getMacroIndex(), 2);

    // A change of another attribute leaves it as it is.
    macros().addControlledParameter (4, filter->getId(), PolyFilterEffect::Q, "Q", { 0.3, 8.0 });
    EXPECT_EQ (late.getMacroIndex(), 2);
    // Adding and removing Q on the same filter shows that the slider goes by the attribute and not
    // by the processor alone; otherwise it would switch to macro 4 or lose its badge.
    macros().getMacroControlData (4)->removeParameter ("Q", filter);
    EXPECT_EQ (late.getMacroIndex(), 2);
    EXPECT_EQ (late.getNumberTag()->getNumber(), 3);
}

TEST_F (LearnMenu, MovingAnEditableMacroTargetMovesTheMacro)
{
    auto& knob = window->gain;
    knob.performLearnMenuAction (MacroControlledObject::AddMacroIdOffset + 1);
    ASSERT_EQ (knob.getMacroIndex(), 1);

    auto* data = macros().getMacroControlData (1);
    // A connected knob is read-only until its macro parameter allows edits. updateValue makes the
    // knob take up the changed flag, and without that the assertion below would fail.
    data->getParameter (0)->setReadOnly (false);
    knob.updateValue();
    ASSERT_FALSE (knob.isReadOnly());

    // The synchronous notification runs the listeners before setValue returns, so the results can
    // be checked without pumping. The knob's 0.5 becomes 0.5 * 127 = 63.5 on the macro, which in
    // turn holds the gain at 0.5.
    knob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (data->getCurrentValue(), 63.5f, 0.01f);
    EXPECT_NEAR (gain(), 0.5f, 1e-4f);
}

} // namespace
} // namespace orva
