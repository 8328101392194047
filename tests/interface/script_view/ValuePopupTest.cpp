// The value popup: its look from the interface's data, its size from the
// text, and its life beside a knob dragged with real mouse events on the X
// display (opening, following the value, fading out after the release).

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/script_view/ValuePopup.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace orva
{
namespace
{

using Props = ValuePopup::Properties;

/** A one-shot framework timer that calls a function. */
struct ProbeTimer : public juce::Timer
{
    void timerCallback() override
    {
        stopTimer();
        ++fired;

        if (onFire)
            onFire();
    }

    std::function<void()> onFire;
    int fired = 0;
};

//==============================================================================
TEST (ValuePopupProperties, DefaultsAndDataOverThem)
{
    test::TestController tc;

    struct Case
    {
        const char* data;
        float fontSize, borderSize, borderRadius, margin;
        juce::uint32 bg, item, item2, text;
    };

    const Case cases[] = {
        { "{}", 14.0f, 2.0f, 2.0f, 3.0f, 0xFFFFFFFF, 0xAA222222, 0xAA222222, 0xFFFFFFFF },
        // only the size: every other default stays
        { "{\"fontSize\": 20}", 20.0f, 2.0f, 2.0f, 3.0f, 0xFFFFFFFF, 0xAA222222, 0xAA222222, 0xFFFFFFFF },
        // colours as integers and as hex text
        { "{\"bgColour\": 4278190335, \"itemColour\": \"0xFF00FF00\", \"textColour\": \"0xff000000\"}",
          14.0f, 2.0f, 2.0f, 3.0f, 0xFF0000FF, 0xFF00FF00, 0xAA222222, 0xFF000000 },
        // out of range and wrong types: limited, or the default kept
        { "{\"fontSize\": 1e9, \"borderSize\": -4, \"margin\": \"wide\", \"borderRadius\": [1], \"itemColour2\": {}}",
          200.0f, 0.0f, 2.0f, 3.0f, 0xFFFFFFFF, 0xAA222222, 0xAA222222, 0xFFFFFFFF },
    };

    for (const auto& c : cases)
    {
        Props p (&tc, test::parseJson (c.data));
        SCOPED_TRACE (c.data);
        EXPECT_FLOAT_EQ (p.getFontSize(), c.fontSize);
        EXPECT_FLOAT_EQ (p.getFont().getHeight(), c.fontSize);
        EXPECT_FLOAT_EQ (p.getBorderSize(), c.borderSize);
        EXPECT_FLOAT_EQ (p.getBorderRadius(), c.borderRadius);
        EXPECT_FLOAT_EQ (p.getMargin(), c.margin);
        EXPECT_EQ (p.getColour (Props::bgColour).getARGB(), c.bg);
        EXPECT_EQ (p.getColour (Props::itemColour).getARGB(), c.item);
        EXPECT_EQ (p.getColour (Props::itemColour2).getARGB(), c.item2);
        EXPECT_EQ (p.getColour (Props::textColour).getARGB(), c.text);
        EXPECT_EQ (p.getFontName(), "Default");
    }

    // Not a finite number: the default stays.
    auto* nan = new juce::DynamicObject();
    nan->setProperty ("fontSize", std::numeric_limits<double>::quiet_NaN());
    nan->setProperty ("borderSize", std::numeric_limits<double>::infinity());
    Props p (&tc, juce::var (nan));
    EXPECT_FLOAT_EQ (p.getFontSize(), 14.0f);
    EXPECT_FLOAT_EQ (p.getBorderSize(), 2.0f);

    // Later data goes over the current values, not over the defaults.
    p.fromDynamicObject (test::parseJson ("{\"margin\": 5}"));
    p.fromDynamicObject (test::parseJson ("{\"fontSize\": 18}"));
    EXPECT_FLOAT_EQ (p.getMargin(), 5.0f);
    EXPECT_FLOAT_EQ (p.getFont().getHeight(), 18.0f);

    // Written back: only what differs from the defaults.
    const auto written = juce::JSON::toString (p.toDynamicObject(), true);
    EXPECT_EQ (written, "{\"fontSize\": 18.0, \"margin\": 5.0}");

    EXPECT_EQ (p.getDefaultablePropertyId (8).toString(), "textColour");
    EXPECT_TRUE (p.getDefaultablePropertyId (9).isNull());
    EXPECT_TRUE (p.getDefaultProperty (-1).isVoid());
}

//==============================================================================
/** A knob in a tile whose popup shows its value text to its right. */
struct Knob : public ValuePopup::Owner,
              private juce::Slider::Listener
{
    explicit Knob (MainController* mc, const juce::var& popupData = juce::var (new juce::DynamicObject()))
        : props (new Props (mc, popupData))
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (-100.0, 0.0, 0.1);
        slider.setSkewFactorFromMidPoint (-18.0);
        slider.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };
        slider.setMouseDragSensitivity (100);
        slider.setValue (-100.0, juce::dontSendNotification);
        slider.addListener (this);
    }

    ~Knob() override { slider.removeListener (this); }

    juce::Component* getValuePopupTarget() const override { return const_cast<juce::Slider*> (&slider); }
    Props* getValuePopupProperties() const override { return props.get(); }
    juce::String getValuePopupText() const override { return slider.getTextFromValue (slider.getValue()); }

    juce::Point<int> computeValuePopupPosition (juce::Rectangle<int> b) const override
    {
        const auto h = getCurrentValuePopup() != nullptr ? getCurrentValuePopup()->getHeight() : 0;
        return { b.getRight() + 10, b.getY() + b.getHeight() / 2 - h / 2 };
    }

    void sliderValueChanged (juce::Slider*) override { placeValuePopup(); }
    void sliderDragStarted (juce::Slider*) override { openValuePopup(); }
    void sliderDragEnded (juce::Slider*) override { startValuePopupHideTimer (200); }

    Props::Ptr props;
    mutable juce::Slider slider;
};

/** The expected size of a popup for a text (the popup's own rule). */
juce::Rectangle<int> expectedSize (const Props& p, const juce::String& text)
{
    const auto m = (int) p.getMargin();
    return { 0, 0, (int) std::ceil (p.getFont().getStringWidthFloat (text)) + 2 * m + 5, (int) p.getFont().getHeight() + 2 * m };
}

TEST (ValuePopup, SizeFollowsTheTextAndTheMargin)
{
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, {});
    tile.setSize (300, 200);

    // A margin of 2.7 counts as 2.
    for (const auto* data : { "{}", "{\"margin\": 2.7}", "{\"fontSize\": 24, \"margin\": 0}" })
    {
        SCOPED_TRACE (data);
        Knob k (&tc, test::parseJson (data));
        tile.addAndMakeVisible (k.slider);
        k.slider.setBounds (100, 50, 40, 40);
        k.slider.setValue (-18.0);

        k.openValuePopup();
        auto* popup = k.getCurrentValuePopup();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getCurrentText(), "-18.0 dB");
        EXPECT_EQ (popup->getLocalBounds(), expectedSize (*k.props, "-18.0 dB"));
        EXPECT_EQ (popup->getParentComponent(), &tile);
        EXPECT_TRUE (popup->isAlwaysOnTop());

        // Beside the knob, centred on it.
        EXPECT_EQ (popup->getPosition(), juce::Point<int> (150, 70 - popup->getHeight() / 2));

        // The same text again: no resize, no repaint.
        const auto repaints = popup->getNumRepaintsAsked();
        popup->updateText();
        popup->updateText();
        EXPECT_EQ (popup->getNumRepaintsAsked(), repaints);

        k.slider.setValue (-0.5);
        popup->updateText();
        EXPECT_EQ (popup->getCurrentText(), "-0.5 dB");
        EXPECT_EQ (popup->getNumRepaintsAsked(), repaints + 1);
        EXPECT_EQ (popup->getLocalBounds(), expectedSize (*k.props, "-0.5 dB"));
    }

    // With the defaults the popup is the font's height plus two margins: 20 px.
    Knob k (&tc);
    tile.addAndMakeVisible (k.slider);
    k.slider.setValue (-50.0);
    k.openValuePopup();
    ASSERT_NE (k.getCurrentValuePopup(), nullptr);
    EXPECT_EQ (k.getCurrentValuePopup()->getHeight(), 20);
}

TEST (ValuePopup, NoTileNoPopupAndNoPropertiesNoText)
{
    test::TestController tc;
    Knob k (&tc);
    juce::Component plain;
    plain.addAndMakeVisible (k.slider);

    k.openValuePopup();
    EXPECT_EQ (k.getCurrentValuePopup(), nullptr);

    // Without the interface's look a popup takes no text and keeps no size.
    FloatingTile tile (&tc, nullptr, {});
    tile.addAndMakeVisible (k.slider);
    k.props = nullptr;
    k.openValuePopup();
    ASSERT_NE (k.getCurrentValuePopup(), nullptr);
    EXPECT_TRUE (k.getCurrentValuePopup()->getCurrentText().isEmpty());
    EXPECT_TRUE (k.getCurrentValuePopup()->getBounds().isEmpty());
}

TEST (ValuePopup, HideTimerCountsFromItsLastStart)
{
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, {});
    Knob k (&tc);
    tile.addAndMakeVisible (k.slider);
    const auto childrenBefore = tile.getNumChildComponents();
    k.openValuePopup();
    EXPECT_EQ (tile.getNumChildComponents(), childrenBefore + 1);
    test::pump (50); // the timer thread ticking before the count starts

    // The second start comes 100 ms after the first, the check 150 ms after
    // that: past the first start's 200 ms, within the second's. Probes, not a
    // clock: they count on the popup's timer thread, whose timers fire in
    // the order of what is left of their intervals however late it runs.
    ProbeTimer restart, check;
    bool shownAtRestart = false, shownAtCheck = false;
    check.onFire = [&] { shownAtCheck = k.getCurrentValuePopup() != nullptr; };
    restart.onFire = [&]
    {
        shownAtRestart = k.getCurrentValuePopup() != nullptr;
        check.startTimer (150);
        k.startValuePopupHideTimer (200);
    };

    restart.startTimer (100);
    k.startValuePopupHideTimer (200);
    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup() == nullptr; }, 5000));

    EXPECT_EQ (restart.fired, 1);
    EXPECT_EQ (check.fired, 1);
    EXPECT_TRUE (shownAtRestart);
    EXPECT_TRUE (shownAtCheck) << "not 200 ms after the first start";
    EXPECT_FALSE (k.isValuePopupHideTimerRunning());
    EXPECT_EQ (tile.getNumChildComponents(), childrenBefore);

    // A control moved out of the tile while its popup shows: the popup still goes.
    k.openValuePopup();
    ASSERT_NE (k.getCurrentValuePopup(), nullptr);
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (k.slider);
    k.startValuePopupHideTimer (200);
    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup() == nullptr; }, 5000));
    EXPECT_EQ (tile.getNumChildComponents(), childrenBefore - 1);
    EXPECT_FALSE (k.isValuePopupHideTimerRunning());
}

// A popup of 60 x 20 in a 300 x 100 tile with a knob at (100, 50, 40 x 40)
// and a neighbour at (150, 50, 40 x 40): the first candidate that covers
// neither, each moved inside the tile first.
TEST (ValuePopup, FindsTheFirstPlaceThatCoversNoControl)
{
    using Owner = ValuePopup::Owner;
    const juce::Rectangle<int> tile (0, 0, 300, 100);
    juce::Array<juce::Rectangle<int>> taken;
    taken.add (juce::Rectangle<int> (100, 50, 40, 40), juce::Rectangle<int> (150, 50, 40, 40));
    const juce::Point<int> size (60, 20);

    struct Case
    {
        const char* what;
        std::vector<juce::Point<int>> candidates;
        juce::Point<int> expected;
    };

    const auto array = [] (const std::vector<juce::Point<int>>& points)
    {
        juce::Array<juce::Point<int>> a;

        for (const auto& p : points)
            a.add (p);

        return a;
    };

    const Case cases[] = {
        { "free at once", { { 90, 20 }, { 0, 0 } }, { 90, 20 } },
        { "the first covers the neighbour", { { 150, 60 }, { 90, 20 } }, { 90, 20 } },
        { "touching edges cover nothing", { { 40, 60 } }, { 40, 60 } },
        { "moved inside at the left", { { -20, 10 } }, { 0, 10 } },
        { "moved inside at the bottom, onto the knob", { { 100, 95 }, { 200, 10 } }, { 200, 10 } },
        { "moved inside at the right", { { 290, 75 } }, { 240, 75 } },
        { "none free: the first, moved inside", { { 120, 130 }, { 140, 60 } }, { 120, 80 } },
        { "no candidate", {}, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (Owner::findFreePlace (tile, size, array (c.candidates), taken), c.expected);
    }

    // A popup wider than the tile keeps the candidate's x.
    EXPECT_EQ (Owner::findFreePlace (tile, { 400, 20 }, array ({ { -30, 130 } }), {}), juce::Point<int> (-30, 80));
}

//==============================================================================
TEST (ValuePopupOnDesktop, FollowsADragAndFadesAfterTheRelease)
{
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, {});
    tile.setSize (320, 160);

    Knob k (&tc, test::parseJson ("{\"itemColour\": \"0xFF203040\", \"itemColour2\": \"0xFF405060\", \"bgColour\": \"0xFFFFFFFF\"}"));
    tile.addAndMakeVisible (k.slider);
    k.slider.setBounds (100, 50, 40, 40);

    test::OnDesktop shown (tile, { 40, 40 });
    test::Mouse mouse (tile);
    const auto childrenBefore = tile.getNumChildComponents();

    const juce::Point<float> centre (120.0f, 70.0f);
    mouse.move (centre);
    mouse.down (centre);
    EXPECT_NE (k.getCurrentValuePopup(), nullptr); // the knob's drag starts with the press

    // Up by half the drag length: the knob's middle, -18 dB.
    mouse.drag (centre.translated (0.0f, -50.0f));
    auto* popup = k.getCurrentValuePopup();
    ASSERT_NE (popup, nullptr);
    test::pump (100);
    EXPECT_NEAR (k.slider.getValue(), -18.0, 0.05);
    EXPECT_EQ (popup->getCurrentText(), "-18.0 dB");
    EXPECT_EQ (popup->getBounds(), expectedSize (*k.props, "-18.0 dB").withPosition (150, 70 - popup->getHeight() / 2));
    EXPECT_TRUE (popup->isShowing());

    // The popup drawn beside the knob: a white border around the dark fill.
    // Against the stored image, the text left out (a late paint gets a few tries).
    const auto b = popup->getBounds();
    const auto around = b.expanded (12);
    juce::Image shot;
    test::ScreenshotResult result;

    for (int attempt = 0; attempt < 6 && ! result.matches; ++attempt)
    {
        if (attempt > 0)
            test::pump (200);

        shot = test::captureComponent (tile);
        result = test::compareWithStoredImage (shot.getClippedImage (around), test::storedViewImage ("value-popup.png"),
                                               { b.reduced (4).translated (-around.getX(), -around.getY()) }, test::screenshotFailureFolder());
    }

    EXPECT_TRUE (result.matches) << result.message;
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (shot.getPixelAt (b.getX() + 1, b.getCentreY()).getBrightness(), 0.85f);
    const auto fill = shot.getPixelAt (b.getX() + 4, b.getY() + 4);
    EXPECT_LT (fill.getBrightness(), 0.4f);
    EXPECT_GT (fill.getBlue(), fill.getRed());

    // The popup follows the drag: its text within the 30 ms poll, its place with the value.
    mouse.drag (centre.translated (0.0f, -90.0f));
    test::pump (100);
    ASSERT_EQ (k.getCurrentValuePopup(), popup);
    EXPECT_EQ (popup->getCurrentText(), k.slider.getTextFromValue (k.slider.getValue()));
    EXPECT_NE (popup->getCurrentText(), "-18.0 dB");
    EXPECT_EQ (popup->getLocalBounds(), expectedSize (*k.props, popup->getCurrentText()));

    // Released: still shown for 200 ms, then faded out and removed. A probe
    // of 150 ms started before the release fires first whatever the load
    // (timers fire in the order of what is left of their intervals).
    ProbeTimer probe;
    bool shownAtProbe = false;
    probe.onFire = [&] { shownAtProbe = k.getCurrentValuePopup() == popup && popup->isVisible(); };
    probe.startTimer (150);
    mouse.up (centre.translated (0.0f, -90.0f));
    EXPECT_TRUE (k.isValuePopupHideTimerRunning());
    EXPECT_EQ (k.getCurrentValuePopup(), popup);

    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup() == nullptr; }, 5000));
    EXPECT_EQ (probe.fired, 1);
    EXPECT_TRUE (shownAtProbe) << "gone before its 200 ms";

    // What fades is a copy of the popup in the tile, gone after its 200 ms.
    EXPECT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating());
    EXPECT_EQ (tile.getNumChildComponents(), childrenBefore + 1);
    EXPECT_TRUE (test::pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
    test::pump (400); // the fading copy goes after its 200 ms
    EXPECT_EQ (tile.getNumChildComponents(), childrenBefore);

    // A second drag opens a new popup.
    mouse.dragFromTo (centre, centre.translated (0.0f, 20.0f));
    EXPECT_NE (k.getCurrentValuePopup(), nullptr);
    EXPECT_TRUE (k.isValuePopupHideTimerRunning());
}

TEST (ValuePopupOnDesktop, UnderARealPointer)
{
    test::TestController tc;
    FloatingTile tile (&tc, nullptr, {});
    tile.setSize (320, 200);

    Knob k (&tc);
    tile.addAndMakeVisible (k.slider);
    k.slider.setBounds (100, 80, 40, 40);
    test::OnDesktop shown (tile, { 40, 40 });

    const auto centre = k.slider.getScreenBounds().getCentre();
    const auto moveTo = [] (juce::Point<int> p)
    { return test::xdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) }); };

    ASSERT_TRUE (moveTo (centre));
    ASSERT_TRUE (test::xdotool ({ "mousedown", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup() != nullptr; }, 5000));

    // 50 px up, in steps: the knob's middle.
    for (int dy = 10; dy <= 50; dy += 10)
    {
        ASSERT_TRUE (moveTo (centre.translated (0, -dy)));
        test::pump (20);
    }

    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (k.slider.getValue() + 18.0) < 0.05; }, 5000));
    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup()->getCurrentText() == "-18.0 dB"; }, 5000));

    auto* popup = k.getCurrentValuePopup();
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (150, 100 - popup->getHeight() / 2));
    EXPECT_TRUE (popup->isShowing());

    ASSERT_TRUE (test::xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return k.isValuePopupHideTimerRunning(); }, 5000));

    // Still shown once the release started the hide timer, then gone. (The
    // framework's timers count from their thread's last tick, which the waits
    // for xdotool delay: the 200 ms are measured with the window's own events
    // above.)
    EXPECT_EQ (k.getCurrentValuePopup(), popup);
    ASSERT_TRUE (test::pumpUntil ([&] { return k.getCurrentValuePopup() == nullptr; }, 5000));
}

} // namespace
} // namespace orva
