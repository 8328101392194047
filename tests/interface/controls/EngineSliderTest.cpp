// The engine slider, toggle button and combo box bound to the piano's gain,
// its pitch tracking and a filter: real mouse and keys through xdotool, one
// undo step per edit, typed values by mode, Alt-click to the default.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "tests/interface/controls/ControlsFixture.h"

namespace orva
{
namespace
{

using test::clickAt;
using test::pump;
using test::pumpUntil;
using test::xdotool;

// Adds the helpers that turn values into screen points, set a known starting gain and type into
// the frequency slider.
class EngineControls : public test::ControlsFixture
{
protected:
    juce::Point<int> onGain (double value)
    {
        auto& s = window->gain;
        // getPositionOfValue counts from the slider's own left edge, while xdotool needs screen
        // coordinates, so the slider's screen position is added.
        return s.getScreenPosition() + juce::Point<int> ((int) s.getPositionOfValue (value), s.getHeight() / 2);
    }

    // Gives a test a known start: the attribute is set, the slider has caught up and the history
    // is empty, so any step found later comes from the test's own edit.
    void setGain (float v)
    {
        piano->setAttribute (ModulatorSynth::Gain, v, juce::sendNotification);
        // The tolerance covers float against double: 0.2f is about 0.200000003 as a double, while
        // the slider may hold 0.2. A failure here returns from this helper only; the calling test
        // goes on.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (window->gain.getValue() - (double) v) < 1e-6; }, 3000));
        processor->getControlUndoManager()->clearUndoHistory();
    }

    // Opens the value editor with a Shift-click, types the text and confirms it. Up to three
    // attempts are made to get the focus, but none after typing, so a text is not entered twice.
    bool typeIntoFrequency (const juce::String& text)
    {
        auto& s = window->frequency;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! test::focusWindow (*window))
                continue;

            clickAt (s.getScreenBounds().getCentre(), 1, "shift");

            // Keys go to whatever holds the focus, so typing has to wait until the editor has it,
            // not just until it exists.
            if (! pumpUntil ([&] { return s.getValueEditor() != nullptr && s.getValueEditor()->hasKeyboardFocus (false); }, 2000))
                continue;

            xdotool ({ "type", "--delay", "20", text });
            pump (100);
            xdotool ({ "key", "Return" });
            // True means that the editor closed, not that the value was taken: "abc" also ends
            // here with true.
            return pumpUntil ([&] { return s.getValueEditor() == nullptr; }, 2000);
        }

        return false;
    }
};

TEST_F (EngineControls, DraggingTheGainMovesItLiveAndOneUndoRestoresIt)
{
    setGain (0.2f);
    auto* undo = processor->getControlUndoManager();

    const auto from = onGain (0.2), to = onGain (0.8);
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) }));
    pump (50);
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));

    // Outside the slider's range of 0 to 1, so a reading that was never taken fails the check
    // below.
    float midway = -1.0f;

    for (int i = 1; i <= 6; ++i)
    {
        // Multiplying before dividing makes the sixth step land exactly on the target. The third
        // is halfway, at 0.2 + 0.6 * 3 / 6 = 0.5.
        const auto p = from + (to - from) * i / 6;
        xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        pump (40);

        if (i == 3)
            midway = piano->getAttribute (ModulatorSynth::Gain);
    }

    EXPECT_FALSE (undo->canUndo()) << "nothing is recorded while the drag lasts";
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([&] { return undo->canUndo(); }, 3000));

    // The slider is 240 pixels wide for a range of 1, about 0.004 a pixel, so the mouse gets near
    // a value but not exactly onto it.
    EXPECT_NEAR (midway, 0.5f, 0.02f) << "the attribute follows the drag";
    EXPECT_NEAR (piano->getAttribute (ModulatorSynth::Gain), 0.8f, 0.01f);

    ASSERT_TRUE (test::focusWindow (*window));
    // The window itself has to hold the focus, as its keyPressed is what turns Ctrl+Z into an
    // undo.
    window->grabKeyboardFocus();
    pump (50);
    ASSERT_TRUE (xdotool ({ "key", "ctrl+z" }));
    // setGain emptied the history, so an empty history after one Ctrl+Z means the drag had left
    // exactly one step.
    ASSERT_TRUE (pumpUntil ([&] { return ! undo->canUndo(); }, 3000)) << "the whole drag is one step";

    // Compared exactly: undo has to write back the stored old value, not one worked out from a
    // mouse position.
    EXPECT_EQ (piano->getAttribute (ModulatorSynth::Gain), 0.2f);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (window->gain.getValue() - 0.2) < 1e-6; }, 3000));
}

TEST_F (EngineControls, TypedFrequenciesWithinTheRangeAreTakenOthersIgnored)
{
    filter->setAttribute (PolyFilterEffect::Frequency, 500.0f, juce::sendNotification);

    // The expected value is the one after the entry, so a refused text repeats the value of the
    // row before it. The rows build on each other and their order matters.
    struct Case
    {
        const char* typed;
        float expected;
    };

    const Case cases[] = {
        { "2 kHz", 2000.0f },
        { "50000", 2000.0f },   // above the range
        { "10", 2000.0f },      // below it
        { "abc", 2000.0f },     // no number: 0, below the range
        { "440 Hz", 440.0f },
        { "20 kHz", 20000.0f }, // the maximum itself
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (typeIntoFrequency (c.typed)) << c.typed;
        pump (50);
        EXPECT_FLOAT_EQ (filter->getAttribute (PolyFilterEffect::Frequency), c.expected) << c.typed;
    }

    // Each accepted value is one step.
    auto* undo = processor->getControlUndoManager();
    // The accepted entries were 2000, 440 and 20000, so the first undo goes back to 440 and the
    // second to 2000.
    ASSERT_TRUE (undo->undo());
    EXPECT_FLOAT_EQ (filter->getAttribute (PolyFilterEffect::Frequency), 440.0f);
    ASSERT_TRUE (undo->undo());
    EXPECT_FLOAT_EQ (filter->getAttribute (PolyFilterEffect::Frequency), 2000.0f);
}

TEST_F (EngineControls, EscapeLeavesTheFrequency)
{
    filter->setAttribute (PolyFilterEffect::Frequency, 500.0f, juce::sendNotification);
    auto& s = window->frequency;
    // The editor takes its text from the slider, so the slider must show 500 before the click
    // opens it.
    ASSERT_TRUE (pumpUntil ([&] { return s.getValue() == 500.0; }, 3000));

    ASSERT_TRUE (test::focusWindow (*window));
    clickAt (s.getScreenBounds().getCentre(), 1, "shift");
    ASSERT_TRUE (pumpUntil ([&] { return s.getValueEditor() != nullptr; }, 3000));
    EXPECT_EQ (s.getValueEditor()->getText(), "500 Hz");
    // The editor lies over the slider's full width but only its top 20 pixels.
    EXPECT_EQ (s.getValueEditor()->getBounds(), juce::Rectangle<int> (0, 0, s.getWidth(), 20));

    xdotool ({ "type", "--delay", "20", "3 kHz" });
    xdotool ({ "key", "Escape" });
    ASSERT_TRUE (pumpUntil ([&] { return s.getValueEditor() == nullptr; }, 3000));
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Frequency), 500.0f);
}

TEST_F (EngineControls, AltClickRestoresTheDefault)
{
    setGain (0.3f);
    // The click lands at 0.6, away from both the old 0.3 and the default 1.0, so a click that
    // merely moved the slider there would not pass.
    ASSERT_TRUE (clickAt (onGain (0.6), 1, "alt"));
    ASSERT_TRUE (pumpUntil ([&] { return piano->getAttribute (ModulatorSynth::Gain) == 1.0f; }, 3000));

    auto* undo = processor->getControlUndoManager();
    ASSERT_TRUE (undo->undo());
    EXPECT_EQ (piano->getAttribute (ModulatorSynth::Gain), 0.3f);
    EXPECT_FALSE (undo->canUndo());
}

TEST_F (EngineControls, ToggleAndComboBoxEditsAreOneUndoStepEach)
{
    auto* undo = processor->getControlUndoManager();
    undo->clearUndoHistory();
    // The attribute is a float used as a switch, on from 0.5 upwards. Its state is read rather
    // than assumed, so the test holds for either start.
    const bool tracking = piano->getAttribute (ModulatorSampler::PitchTracking) >= 0.5f;
    ASSERT_EQ (window->toggle.getToggleState(), tracking);

    ASSERT_TRUE (clickAt (window->toggle.getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return (piano->getAttribute (ModulatorSampler::PitchTracking) >= 0.5f) != tracking; }, 3000));
    ASSERT_TRUE (undo->undo());
    EXPECT_EQ (piano->getAttribute (ModulatorSampler::PitchTracking) >= 0.5f, tracking);
    // Undo changes the attribute at once, but the button learns of it through the change notice,
    // which needs the message loop.
    pump (100);
    EXPECT_EQ (window->toggle.getToggleState(), tracking) << "the button follows the attribute";

    auto& combo = window->combo;
    filter->setAttribute (PolyFilterEffect::Mode, 1.0f, juce::sendNotification);
    ASSERT_TRUE (pumpUntil ([&] { return combo.getSelectedId() == 1; }, 3000));
    undo->clearUndoHistory();

    // The synchronous notification runs the box's handler before the call returns, so the
    // attribute can be read without pumping.
    combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Mode), 3.0f);

    // Id 0 is how JUCE reports an empty selection; it must not reach the filter as mode 0.
    combo.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Mode), 3.0f) << "no selection changes nothing";

    // One undo leads from 3 straight to 1 and empties the history, so clearing the selection added
    // no step.
    ASSERT_TRUE (undo->undo());
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Mode), 1.0f);
    EXPECT_FALSE (undo->canUndo());

    // Without the undo manager an edit goes straight to the module.
    combo.setUseUndoManagerForEvents (false);
    // The history is empty at this point, so a step recorded by this edit would show in canUndo.
    combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (filter->getAttribute (PolyFilterEffect::Mode), 2.0f);
    EXPECT_FALSE (undo->canUndo());

    // The range runs from 1 to the number of items, and stays a range with one item or none.
    EXPECT_EQ (combo.getRange().end, 4.0);
    OvComboBox single ("Single");
    single.addItem ("Only", 1);

    for (auto* box : { &single, &combo })
    {
        const auto r = box->getRange();
        EXPECT_EQ (r.start, 1.0);
        EXPECT_GT (r.end, r.start);
        // With start and end both 1, the conversion would divide 0 by 0 and give no finite number.
        EXPECT_TRUE (std::isfinite (r.convertTo0to1 (1.0)));
    }
}

TEST_F (EngineControls, AMomentaryToggleIsOnWhileHeld)
{
    auto& toggle = window->toggle;
    toggle.setIsMomentary (true);
    // Starts from off, so that the press makes a change that can be seen.
    piano->setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::sendNotification);
    ASSERT_TRUE (pumpUntil ([&] { return ! toggle.getToggleState(); }, 3000));

    const auto c = toggle.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (c.x), juce::String (c.y) }));
    pump (50);
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    // Not an ASSERT: a failure must still let the mouse-up below run, or the button would stay
    // down for the next test.
    EXPECT_TRUE (pumpUntil ([&] { return piano->getAttribute (ModulatorSampler::PitchTracking) == 1.0f; }, 3000));
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (pumpUntil ([&] { return piano->getAttribute (ModulatorSampler::PitchTracking) == 0.0f; }, 3000));
}

TEST_F (EngineControls, UndoOfAnEditWhoseModuleIsGoneFails)
{
    auto* chain = piano->getEffectChain();
    auto* factory = chain->getFactoryType();
    // Not added to the chain, so this pointer alone owns the module and can delete it while the
    // event still exists.
    std::unique_ptr<Processor> spare (factory->createProcessor (factory->getProcessorTypeIndex ("PolyphonicFilter"), "Spare"));
    ASSERT_NE (spare, nullptr);

    // The last two arguments are the old and the new value: undo writes 300, perform writes 900.
    MacroControlledObject::UndoableControlEvent e (spare.get(), PolyFilterEffect::Frequency, 300.0f, 900.0f);
    ASSERT_TRUE (e.perform());
    EXPECT_EQ (spare->getAttribute (PolyFilterEffect::Frequency), 900.0f);
    ASSERT_TRUE (e.undo());
    EXPECT_EQ (spare->getAttribute (PolyFilterEffect::Frequency), 300.0f);

    spare.reset();
    // The event outlives its module and has to notice that instead of writing to freed memory. The
    // false result matters to JUCE's UndoManager, which clears its history when an undo fails.
    EXPECT_FALSE (e.perform());
    EXPECT_FALSE (e.undo());
}

TEST (EngineSliderText, ValuesAndTextsByMode)
{
    OvSlider s ("Text");

    struct Case
    {
        int mode;
        double value;
        const char* text;
    };

    // The rows sit at the points where the format changes. Below 30 Hz a decimal is kept. 999.6
    // becomes "1000 Hz" because the change to kHz looks at the value before rounding. 0.999 is cut
    // to 99%, not rounded up, and 25 lies beyond the last tempo index, 18.
    const Case toText[] = {
        { OvSlider::Frequency, 29.5, "29.5 Hz" },
        { OvSlider::Frequency, 30.0, "30 Hz" },
        { OvSlider::Frequency, 999.6, "1000 Hz" },
        { OvSlider::Frequency, 1000.0, "1.0 kHz" },
        { OvSlider::NormalizedPercentage, 0.999, "99%" },
        { OvSlider::TempoSync, 5.0, "1/4" },
        { OvSlider::TempoSync, 25.0, "Invalid" },
    };

    for (const auto& c : toText)
    {
        s.setMode (c.mode);
        EXPECT_EQ (s.getTextFromValue (c.value), juce::String (c.text)) << c.mode << " " << c.value;
    }

    // A text that names no note value falls back to index 5, which is "1/4", rather than to 0,
    // which is "1/1".
    const Case fromText[] = {
        { OvSlider::Frequency, 2500.0, "2.5 kHz" },
        { OvSlider::Frequency, 440.0, "440 Hz" },
        { OvSlider::NormalizedPercentage, 0.25, "25%" },
        { OvSlider::TempoSync, 5.0, "no such note" },
        { OvSlider::TempoSync, 0.0, "1/1" },
    };

    for (const auto& c : fromText)
    {
        s.setMode (c.mode);
        EXPECT_DOUBLE_EQ (s.getValueFromText (c.text), c.value) << c.text;
    }

    // Zero counts as the left side, so just values above it get "R". A mode number that is not
    // known, such as 42, gives no suffix.
    EXPECT_EQ (OvSlider::getSuffixForMode (OvSlider::Pan, 0.3), "R");
    EXPECT_EQ (OvSlider::getSuffixForMode (OvSlider::Pan, 0.0), "L");
    EXPECT_EQ (OvSlider::getSuffixForMode (OvSlider::Decibel, 0.0), " dB");
    EXPECT_EQ (OvSlider::getSuffixForMode (42, 0.0), "");
}

/** A toggle button inside a root tile: its popup. */
struct TogglePopup : public ::testing::Test
{
    void SetUp() override
    {
        test::makeWindowManagerAtoms();
        root.setSize (400, 300);
        root.addAndMakeVisible (toggle);
        toggle.setBounds (20, 20, 100, 30);
        // The rectangle's 200 by 120 is the size that the tile inside the popup is expected to
        // have.
        toggle.setPopupData (juce::JSON::parse (R"({"Type": "Spacer", "Title": "Pop"})"), { 60, 40, 200, 120 });
        shown = std::make_unique<test::OnDesktop> (root, juce::Point<int> (0, 0));
        ASSERT_TRUE (pumpUntil ([this] { return root.isShowing() && root.getScreenPosition() == juce::Point<int>(); }, 5000));
    }

    void TearDown() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
    }

    // Declared before the toggle, so the toggle is destroyed first and can leave a parent that
    // still exists. The null arguments suffice, as the popup needs no processor here.
    FloatingTile root { nullptr, nullptr, {} };
    OvToggleButton toggle { "Pop" };
    std::unique_ptr<test::OnDesktop> shown;
};

TEST_F (TogglePopup, AClickShowsTheDescribedTileAndTheNextHidesIt)
{
    ASSERT_TRUE (clickAt (toggle.getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return toggle.getShownPopup() != nullptr; }, 3000));
    // The button and the root tile both keep track of the popup and must name the same one; after
    // the second click both must have let go of it.
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), toggle.getShownPopup());

    auto* tile = dynamic_cast<FloatingTile*> (dynamic_cast<FloatingTilePopup*> (toggle.getShownPopup())->getContent());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getName(), "Pop");
    EXPECT_EQ (tile->getWidth(), 200);
    EXPECT_EQ (tile->getHeight(), 120);

    ASSERT_TRUE (clickAt (toggle.getScreenBounds().getCentre()));
    EXPECT_TRUE (pumpUntil ([&] { return toggle.getShownPopup() == nullptr && root.getCurrentFloatingTilePopup() == nullptr; }, 3000));
}

TEST (TouchAndHold, ALongPressActsUnlessThePointerMoved8Pixels)
{
    struct Held : public TouchAndHoldComponent
    {
        void touchAndHold (juce::Point<int> p) override { presses.add (p); }
        juce::Array<juce::Point<int>> presses;
    };

    struct Case
    {
        juce::Point<int> movedTo;
        bool acts;
    };

    // Distances are taken from the start at (10, 10): 17 is 7 pixels away and still acts, 18 is 8
    // away and does not. The last row moves 20 pixels down, so the vertical distance counts too.
    const Case cases[] = { { { 10, 10 }, true }, { { 17, 10 }, true }, { { 18, 10 }, false }, { { 10, 30 }, false } };

    for (const auto& c : cases)
    {
        Held held;
        TouchAndHoldComponent::UpdateTimer timer (held);
        timer.start ({ 10, 10 });
        timer.moved (c.movedTo);
        timer.moved ({ 10, 10 }); // coming back does not undo the distance
        // Moving too far does not stop the timer; the press is dropped when the timer fires.
        ASSERT_TRUE (timer.isTimerRunning());
        // Called directly, so the test does not have to wait for the real holding time.
        timer.timerCallback();

        EXPECT_FALSE (timer.isTimerRunning()) << "it fires once";
        EXPECT_EQ (held.presses.size(), c.acts ? 1 : 0) << c.movedTo.toString();

        if (c.acts)
        {
            EXPECT_EQ (held.presses[0], juce::Point<int> (10, 10));
        }
    }
}

TEST (EngineSliderModes, RangesOfTheModesAndTheValueEachKeeps)
{
    struct Case
    {
        int mode;
        double start, end, interval, centre;
    };

    // The centre is the value halfway along the slider.
    const Case cases[] = {
        { OvSlider::Frequency, 20.0, 20000.0, 1.0, 1500.0 },
        { OvSlider::Decibel, -100.0, 0.0, 0.1, -18.0 },
        { OvSlider::Time, 0.0, 20000.0, 1.0, 1000.0 },
        { OvSlider::TempoSync, 0.0, 18.0, 1.0, 9.0 },
        { OvSlider::Linear, 0.0, 1.0, 0.01, 0.5 },
        { OvSlider::Discrete, 0.0, 1.0, 1.0, 0.5 },
        { OvSlider::Pan, -100.0, 100.0, 1.0, 0.0 },
        { OvSlider::NormalizedPercentage, 0.0, 1.0, 0.01, 0.5 },
        { 8, 0.0, 1.0, 0.0, 0.5 },
        { -3, 0.0, 1.0, 0.0, 0.5 },
    };

    // The two rows with plain numbers, 8 and -3, get 0 to 1 with an interval of 0, which means no
    // snapping.
    for (const auto& c : cases)
    {
        const auto r = OvSlider::getRangeForMode (c.mode);
        EXPECT_EQ (r.start, c.start) << c.mode;
        EXPECT_EQ (r.end, c.end) << c.mode;
        EXPECT_EQ (r.interval, c.interval) << c.mode;
        // Checks the skew as well: halfway along the frequency range is 1500, not the arithmetic
        // middle of 10010. The tolerance grows with the range, to about 0.02 Hz for frequency.
        EXPECT_NEAR (r.convertFrom0to1 (0.5), c.centre, 1e-6 * (c.end - c.start)) << c.mode;
    }

    OvSlider s ("Modes");
    s.setMode (OvSlider::Frequency);
    EXPECT_EQ (s.getTextValueSuffix(), " Hz");
    EXPECT_EQ (s.getMaximum(), 20000.0);
    s.setValue (1000.0, juce::sendNotificationSync);
    s.setMode (OvSlider::Time);
    // Time has not been given a value yet, so it starts at 0 and does not take over the 1000 from
    // the frequency mode.
    EXPECT_EQ (s.getValue(), 0.0);
    EXPECT_EQ (s.getTextValueSuffix(), " ms");
    s.setMode (OvSlider::Frequency);
    EXPECT_EQ (s.getValue(), 1000.0) << "each mode keeps its value";

    // A range of the caller's: in the same mode only the range changes.
    s.setMode (OvSlider::Time, 0.0, 2000.0, 200.0, 0.1);
    // The arguments were start, end, middle and step. The middle of 200 puts 200 halfway along,
    // where a linear range to 2000 would have 1000.
    EXPECT_EQ (s.getMode(), (int) OvSlider::Time);
    EXPECT_NEAR (s.getRange().convertFrom0to1 (0.5), 200.0, 1e-6);
    EXPECT_EQ (s.getInterval(), 0.1);
    s.setMode (OvSlider::Time, -12.0, 12.0);
    EXPECT_EQ (s.getRange().interval, 0.01) << "the step when none is given";
    // Without a middle the range is linear again; the skew from the earlier middle of 200 does not
    // stay behind.
    EXPECT_EQ (s.getRange().skew, 1.0);

    // A range that runs nowhere or backwards, or a middle outside it, is no range.
    s.setMode (OvSlider::Time, 5.0, 5.0);
    s.setMode (OvSlider::Time, 10.0, -10.0);
    // Both calls above were refused as a whole, so the range from -12 to 12 is still in place.
    EXPECT_EQ (s.getRange().start, -12.0);
    s.setMode (OvSlider::Time, 0.0, 100.0, 300.0);
    // Here just the middle is dropped: 300 lies outside 0 to 100, so the new range is taken but
    // stays linear.
    EXPECT_EQ (s.getRange().skew, 1.0);
    EXPECT_EQ (s.getRange().end, 100.0);
}

} // namespace
} // namespace orva
