// The MPE panel in the product's editor over the instrument with a gain and a
// pitch MPE modulator: switching the mode through the engine's suspension,
// connecting a modulator from the add menu, the rows' modes and the paste of
// modulator settings from the clipboard, the icon set and what the rows draw.

#include "interface/floating_tiles/panels/MPEPanel.h"
#include "interface/look/Plotter.h"
#include "engine/core/services/MessageWindow.h"
#include "tests/interface/look/modules/ModuleInstrument.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "interface/widgets/TableEditor.h"

namespace orva
{
namespace
{

/** Records on which thread the MPE mode changed. */
struct ModeLog : public MidiControllerAutomationHandler::MPEData::Listener
{
    // Called on whatever thread makes the switch, so it stores that thread's kind beside the new
    // mode for the test to judge later.
    void onMpeModeChanged (bool enabled) override
    {
        // The test reads and clears the arrays on the message thread while this may run on another
        // one, so both sides take the lock.
        const juce::ScopedLock sl (lock);
        changes.add (enabled);
        onMessageThread.add (juce::MessageManager::getInstance()->isThisTheMessageThread());
    }

    void onMpeConnectionChanged (MPEModulator*, bool) override {}
    void onMpeDataRestored() override {}

    juce::CriticalSection lock;
    // The two arrays run in step: entry i of one belongs to entry i of the other, because both are
    // filled under one lock and cleared together.
    juce::Array<bool> changes, onMessageThread;
};

// Fixture with the panel laid over the whole editor. Message windows are caught as text in
// `messages`, so a refused paste can be checked without a window to close.
class MPEPanelInEditor : public test::ModuleInstrument
{
protected:
    void SetUp() override
    {
        ModuleInstrument::SetUp();

        // A fatal assertion in the base class only leaves that function. Without this check the
        // set-up would go on with an editor or modules that may not exist.
        if (HasFatalFailure())
            return;

        // After the first block the engine suspends its audio for changes.
        render (2);

        // The layout below fills exactly this area. An editor that kept a smaller height would
        // leave rows of the panel out of reach of the real pointer.
        editor->setSize (800, 400);
        ASSERT_EQ (editor->getHeight(), 400) << "the editor takes the panel's room";
        showLayout (R"({"Type": "MPEPanel"})", { 0, 0, 800, 400 });
        // The cast gives null when the layout holds some other panel. The assertion after it then
        // fails the set-up, and the test body is not run.
        panel = dynamic_cast<MPEPanel*> (root->getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr);

        // The presenter captures this fixture, so it must be taken out again in TearDown before
        // the fixture dies.
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int)
        {
            messages.add (title + ": " + text);
        });
    }

    void TearDown() override
    {
        // The presenter and the log both lead back into this fixture, so they are detached first,
        // while the modules still exist. The base class goes last.
        setMessageWindowPresenter ({});
        mpeData().removeListener (&log);
        ModuleInstrument::TearDown();
    }

    /** Clicks the middle of a component of the panel with the real pointer. */
    static bool clickOn (juce::Component& c) { return test::clickAt (c.getScreenBounds().getCentre()); }

    // Connects both modulators before the mode goes on, then waits for the panel to show it. A
    // failed assertion here only leaves this helper, so callers still check the rows they fetch.
    void connectBoth()
    {
        mpeData().addConnection (gainMpe);
        mpeData().addConnection (pitchMpe);
        mpeData().setMpeMode (true);
        // The wait needs a refresh counted after this point as well as the button's state, so the
        // rows looked up afterwards come from a view built with both connections.
        const auto before = panel->getNumRefreshes();
        ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRefreshes() > before && panel->getEnableButton().getToggleState(); }, 5000));
    }

    // Finds a row by its modulator rather than by position, so tests don't depend on the order of
    // connections. The cast skips the add row, and null means that no row currently shown belongs
    // to the modulator.
    MPEPanel::Model::Row* rowOf (MPEModulator* m)
    {
        for (int i = 0; i < panel->getModel().getNumRows(); ++i)
            if (auto* row = dynamic_cast<MPEPanel::Model::Row*> (panel->getList().getComponentForRowNumber (i)))
                if (row->getModulator() == m)
                    return row;

        return nullptr;
    }

    // Set by SetUp and only borrowed from the tile tree, so the fixture never deletes it.
    MPEPanel* panel = nullptr;
    ModeLog log;
    juce::StringArray messages;
};

//==============================================================================
TEST_F (MPEPanelInEditor, TheButtonSwitchesTheModeThroughTheSuspension)
{
    // Built while MPE is off: the disabled view after the first tick.
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRefreshes() >= 1; }, 5000));
    EXPECT_FALSE (panel->getEnableButton().getToggleState());
    EXPECT_FALSE (panel->getList().isVisible());
    // The height is 2.2 times the font's, rounded: a font 14 px high gives 30.8, so rows of 31 px.
    EXPECT_EQ (panel->getList().getRowHeight(), juce::roundToInt (panel->getFont().getHeight() * 2.2f)) << "the tile's font sets it";

    // The settings answer a new listener with the mode at once; the switch comes after.
    mpeData().addListener (&log);

    {
        // That first answer says "off". Left in the array, it would fail the loop below, which
        // expects each entry to be "on".
        const juce::ScopedLock sl (log.lock);
        log.changes.clear();
        log.onMessageThread.clear();
    }

    // Read before the click, so the wait can only end with a refresh that follows it. The switch
    // is made on another thread and need not be done when the click returns.
    const auto refreshes = panel->getNumRefreshes();
    ASSERT_TRUE (clickOn (panel->getEnableButton()));
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getNumRefreshes() > refreshes; }, 10000));

    EXPECT_TRUE (mpeData().isMpeModeOn());
    EXPECT_TRUE (panel->getEnableButton().getToggleState());
    EXPECT_TRUE (panel->getList().isVisible());

    {
        const juce::ScopedLock sl (log.lock);
        // At least one entry is demanded, because an empty log would let the loop below pass
        // without checking anything.
        ASSERT_GE (log.changes.size(), 1);

        for (int i = 0; i < log.changes.size(); ++i)
        {
            EXPECT_TRUE (log.changes[i]);
            EXPECT_FALSE (log.onMessageThread[i]) << "switched on the message thread";
        }
    }

    // No connection yet: only the "Add MPE Modulation" row.
    EXPECT_EQ (panel->getModel().getNumRows(), 1);
    EXPECT_NE (dynamic_cast<MPEPanel::Model::LastRow*> (panel->getList().getComponentForRowNumber (0)), nullptr);

    // Switched off, the view follows on the panel's next tick.
    ASSERT_TRUE (clickOn (panel->getEnableButton()));
    // The three conditions are awaited together, since the mode changes in the engine while the
    // button and the list follow later. Checking one right after another could catch a state in
    // between.
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        return ! panel->getEnableButton().getToggleState() && ! mpeData().isMpeModeOn() && ! panel->getList().isVisible();
    }, 10000));
}

TEST_F (MPEPanelInEditor, AddingAModulationSelectsAndShowsItsRow)
{
    // Sets the mode directly instead of clicking the button. The wait lets the panel catch up
    // before its list is asked for row 0.
    mpeData().setMpeMode (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getEnableButton().getToggleState(); }, 5000));

    auto* last = dynamic_cast<MPEPanel::Model::LastRow*> (panel->getList().getComponentForRowNumber (0));
    ASSERT_NE (last, nullptr);

    {
        // The menu names the unconnected modulators: "Gain", then "Pitch".
        auto choose = test::ChooseMenuItem::atIndex (1);
        // The chooser has to live until the menu has been answered, so the click and the wait
        // share its scope. Index 1 counts from zero and picks the second entry, "Pitch".
        ASSERT_TRUE (clickOn (last->addButton));
        ASSERT_TRUE (test::pumpUntil ([&] { return panel->getCurrentMod() != nullptr; }, 20000));
    }

    EXPECT_EQ (panel->getCurrentMod(), static_cast<MPEModulator*> (pitchMpe));
    EXPECT_TRUE (mpeData().contains (pitchMpe));
    // Guards against an index that is off by one, which would connect the gain modulator instead.
    EXPECT_FALSE (mpeData().contains (gainMpe));

    // Its row is selected; the detail area shows its curve and its output.
    EXPECT_EQ (panel->getList().getSelectedRow(), 0);
    EXPECT_NE (rowOf (pitchMpe), nullptr);
    EXPECT_TRUE (panel->getCurveEditor().isVisible());
    // Compares pointers: the editor must work on the modulator's own table, as edits to a copy
    // would never reach the sound.
    EXPECT_EQ (panel->getCurveEditor().getEditedTable(), pitchMpe->getTable (0));
    ASSERT_NE (panel->getPlotter(), nullptr);
    // Selecting a row hands the panel's plotter to the modulator, so the link is checked from the
    // modulator's side too.
    EXPECT_EQ (pitchMpe->getPlotter(), panel->getPlotter());

    // The gain modulator is still unconnected: the add row stays.
    EXPECT_EQ (panel->getModel().getNumRows(), 2);

    // Escape clears the selection and the detail area.
    panel->grabKeyboardFocus();
    // The key is passed in directly, and true means that the panel has used it up.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel->getCurrentMod(), nullptr);
    // The modulator has to let go of the plotter when its row is deselected, or it would stay tied
    // to a display that no longer belongs to it.
    EXPECT_EQ (pitchMpe->getPlotter(), nullptr);
    EXPECT_FALSE (panel->getCurveEditor().isVisible());
}

// Each entry of the mode box stands for a combination of module settings. The test picks entries,
// reads the module, and then lets the row work out the entry again from the module alone.
TEST_F (MPEPanelInEditor, ModeBoxesOfPitchAndPanModulators)
{
    connectBoth();
    EXPECT_EQ (panel->getModel().getNumRows(), 2) << "no add row: every modulator is connected";

    auto* pitchRow = rowOf (pitchMpe);
    auto* gainRow = rowOf (gainMpe);
    ASSERT_TRUE (pitchRow != nullptr && gainRow != nullptr);
    EXPECT_EQ (pitchRow->mode.getNumItems(), 3);
    EXPECT_EQ (gainRow->mode.getNumItems(), 3);
    EXPECT_EQ (pitchRow->intensity.getTextValueSuffix(), " st.");

    // This modulator is not part of the instrument and lives on the stack. It is declared before
    // its row, so it is destroyed after the row that refers to it.
    MPEEnvelopeModulator pan (processor.get(), "PanMPE", 8, Modulation::PanMode);
    MPEPanel::Model::Row panRow (*panel, pan);
    // Pan has the three modes twice, first for one direction and then bipolar: id 5 is id 2 with
    // bipolar on, and id 6 is id 3 with bipolar on.
    EXPECT_EQ (panRow.mode.getNumItems(), 6);

    // The cases run in order and each starts from the state the last one left. The pitch cases
    // therefore switch mono on and off again. Their expected polarity is read while this array is
    // built, which makes it a check that the pitch modes leave the polarity alone.
    const struct
    {
        MPEPanel::Model::Row* row;
        MPEEnvelopeModulator* module;
        int id;
        // The retrigger value counts only where mono is true; in the polyphonic cases it is not
        // compared.
        bool mono, retrigger, bipolar;
    } cases[] = {
        { pitchRow, pitchMpe, 2, true, false, pitchMpe->isBipolar() },
        { pitchRow, pitchMpe, 3, true, true, pitchMpe->isBipolar() },
        { pitchRow, pitchMpe, 1, false, true, pitchMpe->isBipolar() },
        { &panRow, &pan, 5, true, false, true },
        { &panRow, &pan, 1, false, false, false },
        { &panRow, &pan, 6, true, true, true },
    };

    for (const auto& c : cases)
    {
        // The synchronous notification runs the box's callback before returning, so the module can
        // be read on the next line.
        c.row->mode.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (c.module->getAttribute (EnvelopeModulator::Monophonic) > 0.5f, c.mono) << c.id;

        if (c.mono)
            EXPECT_EQ (c.module->getAttribute (EnvelopeModulator::Retrigger) > 0.5f, c.retrigger) << c.id;

        EXPECT_EQ (c.module->isBipolar(), c.bipolar) << c.id;

        // The box shows what the module holds.
        c.row->updateFromModule();
        // Closes the circle: for id 5 the row must get from mono on, retrigger off and bipolar on
        // back to 5.
        EXPECT_EQ (c.row->mode.getSelectedId(), c.id);
    }
}

TEST_F (MPEPanelInEditor, PastedValuesAreDataOfTheModulatorsOwnType)
{
    connectBoth();
    // Two different times make the paste visible: 300 can only get into the pitch modulator from
    // the gain one.
    gainMpe->setAttribute (MPEEnvelopeModulator::SmoothingTime, 300.0f, juce::dontSendNotification);
    pitchMpe->setAttribute (MPEEnvelopeModulator::SmoothingTime, 40.0f, juce::dontSendNotification);

    // Values copied from the gain modulator go into the pitch one, which keeps its id.
    panel->performRowMenuAction (gainMpe, MPEPanel::CopyValues);
    // Kept as the valid starting point from which several of the refused texts below are made.
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    ASSERT_TRUE (copied.contains ("GainMPE"));

    panel->performRowMenuAction (pitchMpe, MPEPanel::PasteValues);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_EQ (pitchMpe->getAttribute (MPEEnvelopeModulator::SmoothingTime), 300.0f);
    EXPECT_EQ (pitchMpe->getId(), "PitchMPE");

    // Puts back a value that differs from the clipboard's 300. Otherwise a text accepted by
    // mistake could write the value already there and go unnoticed.
    pitchMpe->setAttribute (MPEEnvelopeModulator::SmoothingTime, 40.0f, juce::dontSendNotification);
    const auto before = pitchMpe->exportAsValueTree().toXmlString();

    // Value trees are shared handles, so each variant is parsed afresh from the text. Changing one
    // tree for both would mix the two faults.
    auto withChildModule = juce::ValueTree::fromXml (copied);
    withChildModule.getOrCreateChildWithName ("ChildProcessors", nullptr)
        .appendChild (juce::ValueTree ("Processor").setProperty ("Type", "ScriptProcessor", nullptr).setProperty ("ID", "x", nullptr), nullptr);

    // Only the type differs here, so nothing but the type can be the reason for the refusal.
    auto otherType = juce::ValueTree::fromXml (copied);
    otherType.setProperty ("Type", "AHDSR", nullptr);

    juce::String deep;

    for (int i = 0; i < 40; ++i)
        deep << "<a>";

    // The texts fail in different ways: empty, not XML, cut in half, a foreign child module, a
    // foreign type, forty tags opened and never closed, and a well-formed element with an
    // attribute of 307,200 characters.
    const juce::String texts[] = {
        "",
        "not xml at all",
        copied.substring (0, copied.length() / 2),
        withChildModule.toXmlString(),
        otherType.toXmlString(),
        "<Processor Type=\"MPEModulator\" ID=\"x\">" + deep,
        "<Processor Type=\"MPEModulator\" ID=\"x\" Big=\"" + juce::String::repeatedString ("x", 300 * 1024) + "\"/>",
    };

    for (const auto& text : texts)
    {
        // Cleared for each text, so a size of one means that this very paste gave exactly one
        // message.
        messages.clear();
        juce::SystemClipboard::copyTextToClipboard (text);
        panel->performRowMenuAction (pitchMpe, MPEPanel::PasteValues);
        ASSERT_EQ (messages.size(), 1) << text.substring (0, 80);
        EXPECT_EQ (messages[0], "No Valid Data: The clipboard contains no valid MPE data.");
        // The whole exported state is compared, not just the smoothing time, so a paste that wrote
        // some values before it was refused would show up.
        EXPECT_EQ (pitchMpe->exportAsValueTree().toXmlString(), before) << text.substring (0, 80);
    }
}

TEST_F (MPEPanelInEditor, CurveDataIsCopiedAndPastedBetweenRows)
{
    connectBoth();

    // A default curve gives empty text, which pastes nothing.
    panel->performRowMenuAction (gainMpe, MPEPanel::CopyCurve);
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().isEmpty());

    using P = Table::GraphPoint;
    // Three points that rise and fall again, so the curve is no longer the default and its copy
    // has text to carry.
    gainMpe->getTable (0)->setGraphPoints (juce::Array<P> (P { 0.0f, 0.2f, 0.5f }, P { 0.5f, 0.9f, 0.5f }, P { 1.0f, 0.4f, 0.5f }), -1);
    panel->performRowMenuAction (gainMpe, MPEPanel::CopyCurve);
    EXPECT_FALSE (juce::SystemClipboard::getTextFromClipboard().isEmpty());

    panel->performRowMenuAction (pitchMpe, MPEPanel::PasteCurve);
    // Two default curves would be equal as well; the check above for a clipboard that isn't empty
    // rules that out.
    EXPECT_EQ (pitchMpe->getTable (0)->exportData(), gainMpe->getTable (0)->exportData());
}

TEST (MPEPanelIcons, EveryIconIsFoundByItsNameInAnySpelling)
{
    MPEPanel::Factory icons;
    EXPECT_EQ (icons.getId(), "MPE Icons");

    // Capitals are mixed on purpose. The order is that of the id list checked below, which holds
    // the same names in lower case.
    const char* names[] = { "delete", "Bypass", "Stroke", "press", "GLIDE", "Lift", "slide" };

    for (auto* name : names)
    {
        const auto path = icons.createPath (name);
        // Must stop here on an empty path, whose empty bounds would pass the size check on the
        // next line.
        ASSERT_FALSE (path.isEmpty()) << name;
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f).contains (path.getBounds())) << name;
    }

    // An unknown or empty name gives an empty path, not some default shape.
    EXPECT_TRUE (icons.createPath ("Polyphonic").isEmpty());
    EXPECT_TRUE (icons.createPath ("").isEmpty());
    EXPECT_EQ (icons.getIdList(), juce::StringArray ({ "delete", "bypass", "stroke", "press", "glide", "lift", "slide" }));

    // Each gesture has a shape of its own.
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j)
            EXPECT_NE (icons.createPath (names[i]).toString(), icons.createPath (names[j]).toString()) << names[i] << " " << names[j];
}

TEST (MPEPanelLook, TheBarGrowsFromTheMiddleOnlyForARangeAroundZero)
{
    struct Case
    {
        double minimum, maximum, middle, value;
        // Expected ends of the bar on a length of 100. For -12 to 12 at 6 the value lies at 18 /
        // 24, so the bar runs from the middle, 50, to 75. For 0 to 1 at 0.25 it runs from 0 to 25.
        float start, end;
    } cases[] = {
        { -12.0, 12.0, 0.0, 6.0, 50.0f, 75.0f },
        { -12.0, 12.0, 0.0, -12.0, 0.0f, 50.0f },
        { -12.0, 12.0, 0.0, 0.0, 50.0f, 50.0f },
        { 0.0, 1.0, 0.5, 0.25, 0.0f, 25.0f },
        { 0.0, 1.0, 0.5, 1.0, 0.0f, 100.0f },
        // Skewed: the middle value sits at half the length.
        { 0.0, 2000.0, 200.0, 200.0, 0.0f, 50.0f },
        { 0.0, 2000.0, 200.0, 0.0, 0.0f, 0.0f },
        // A range that only touches zero is not "around" it.
        { -1.0, 0.0, -0.5, -0.5, 0.0f, 50.0f },
    };

    for (const auto& c : cases)
    {
        juce::Slider s;
        // The range has to come first, because the skew is worked out from the limits set at that
        // moment. The interval of 0 keeps values from snapping to steps.
        s.setRange (c.minimum, c.maximum, 0.0);
        s.setSkewFactorFromMidPoint (c.middle);
        s.setValue (c.value, juce::dontSendNotification);

        const auto bar = MPEPanel::LookAndFeel::getBarRange (s, 100.0f);
        EXPECT_NEAR (bar.getStart(), c.start, 0.01f) << c.minimum << ".." << c.maximum << " at " << c.value;
        EXPECT_NEAR (bar.getEnd(), c.end, 0.01f) << c.minimum << ".." << c.maximum << " at " << c.value;
    }
}

TEST_F (MPEPanelInEditor, RowsDrawTheirGestureIconsAndBars)
{
    connectBoth();

    auto* gainRow = rowOf (gainMpe);
    auto* pitchRow = rowOf (pitchMpe);
    ASSERT_TRUE (gainRow != nullptr && pitchRow != nullptr);

    // Both gestures and all values are set before the capture, so the single picture taken below
    // serves the comparison and the pixel checks.
    gainRow->gesture.setSelectedId (1, juce::sendNotificationSync);
    pitchRow->gesture.setSelectedId (3, juce::sendNotificationSync);
    gainRow->intensity.setValue (0.5, juce::sendNotificationSync);
    pitchRow->intensity.setValue (-6.0, juce::sendNotificationSync);
    pitchRow->smoothing.setValue (200.0, juce::sendNotificationSync);
    EXPECT_EQ (gainRow->gesture.getText(), "Press");
    EXPECT_EQ (pitchRow->gesture.getText(), "Glide");

    // The rows' widgets draw with the panel's look.
    for (auto* row : { gainRow, pitchRow })
        for (auto* c : std::initializer_list<juce::Component*> { &row->gesture, &row->mode, &row->intensity, &row->smoothing, &row->defaultValue, &row->meter })
            EXPECT_NE (dynamic_cast<MPEPanel::LookAndFeel*> (&c->getLookAndFeel()), nullptr);

    const auto shot = test::captureComponent (*panel);
    const auto images = juce::File (OV_MODULE_DISPLAY_IMAGES);
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mpe_panel_failures");
    // A mismatch does not end the test, so the pixel checks below still run and help to tell what
    // is missing.
    const auto result = test::compareWithStoredImage (shot, images.getChildFile ("mpe_panel_rows.png"), {}, failures);
    EXPECT_TRUE (result.matches) << result.message;

    // The gesture icon sits in the 12 px square at the box's right end, left of it the text.
    const auto box = panel->getLocalArea (&gainRow->gesture, gainRow->gesture.getLocalBounds());
    // Starts 20 px before the right edge and is 12 wide, which leaves 8 px free. In a box 28 px
    // high it begins 8 px below the top.
    const auto iconSquare = juce::Rectangle<int> (box.getRight() - 20, box.getY() + (box.getHeight() - 12) / 2, 12, 12);
    int lit = 0;

    for (int y = iconSquare.getY(); y < iconSquare.getBottom(); ++y)
        for (int x = iconSquare.getX(); x < iconSquare.getRight(); ++x)
            lit += shot.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

    // The square has 144 pixels; more than 20 bright ones show an icon without tying the test to
    // its exact outline.
    EXPECT_GT (lit, 20) << "no icon drawn";

    // The pitch row's intensity bar grows left from the middle: bright on the left half's right end only.
    const auto bar = panel->getLocalArea (&pitchRow->intensity, pitchRow->intensity.getLocalBounds());
    const auto y = bar.getY() + 2;
    // Takes a fraction of the slider's width and gives the brightness there, in the panel's
    // coordinates, since the picture shows the whole panel.
    const auto at = [&] (float f) { return shot.getPixelAt (bar.getX() + juce::roundToInt (f * (float) bar.getWidth()), y).getBrightness(); };
    // At -6 the bar covers 0.40 but reaches neither 0.10 nor 0.90. A bar drawn from the left end
    // would light up 0.10 as well and fail.
    EXPECT_GT (at (0.40f), at (0.10f) + 0.1f);
    EXPECT_GT (at (0.40f), at (0.90f) + 0.1f);
}

} // namespace
} // namespace orva
