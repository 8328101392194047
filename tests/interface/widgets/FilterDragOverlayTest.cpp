// The equaliser's drag overlay in a window of its own on the test's X
// display: real clicks, drags, wheel turns and menu choices through xdotool,
// what it draws, and the response it draws against the equaliser's sound.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/FilterDragOverlay.h"

namespace orva {
namespace filter_drag_overlay_test {

// The tests work in three coordinate systems that differ by offsets alone. A graph position plus
// inset is a position in the overlay, and onScreen() adds the window's place on the display for
// xdotool. The fixture's size leaves a graph 500 wide and 248 high, where a click or handle at
// inset means +24 dB, at inset + 124 means 0 dB and at inset + 248 means -24 dB.
constexpr int inset = FilterDragOverlay::inset;

/** The level change in dB of a steady sine through the equaliser, on the second half of a second. */
double renderedGain (CurveEq& eq, double hz, double rate)
{
    // 44032 is 86 blocks of 512, so the loop below ends exactly at the buffer's end. The level is
    // taken from sample 22016, block 43, when the filter has settled on the steady sine.
    juce::AudioSampleBuffer b (2, 44032);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.01f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    // The equaliser works in place, so the input has to be copied before it runs.
    const auto in = b;

    for (int s = 0; s < b.getNumSamples(); s += 512)
        eq.applyEffect (b, s, 512);

    // A ratio of levels turned into dB: an output 15.85 times the input gives 20 * log10 (15.85) =
    // 24. Only channel 0 is measured, and both buffers over the same range.
    return 20.0 * std::log10 (b.getRMSLevel (0, 22016, 22016) / in.getRMSLevel (0, 22016, 22016));
}

// Separators and headings keep their place in the list as entries of their own, so an index found
// here can be handed to ChooseMenuItem::atIndex() as the item's position in the open menu.
juce::StringArray itemTexts (const juce::PopupMenu& m)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        texts.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);

    return texts;
}

// The pointer refers to the item inside the menu, so it must not outlive m. It is null when no
// item has the id, which callers assert before they look at the item.
const juce::PopupMenu::Item* itemWithId (const juce::PopupMenu& m, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();

    return nullptr;
}

// Keeps the indices in the order they were reported, repeats included, so a test can check both
// which band was meant and how often the call came.
struct CountingListener : public FilterDragOverlay::Listener
{
    void bandRemoved (int index) override { removed.add (index); }
    void bandSelected (int index) override { selected.add (index); }

    juce::Array<int> removed, selected;
};

// Each test gets a fresh equaliser, overlay and window. Members are declared so that what is
// pointed at comes first: the controller before the equaliser, and the equaliser and listener
// before the overlay that uses them.
class FilterDragOverlayTest : public ::testing::Test
{
protected:
    FilterDragOverlayTest()
    {
        // Rate and block size match what the tests feed later: sines computed for 44100 Hz in
        // blocks of 512.
        eq.prepareToPlay (44100.0, 512);
        overlay = std::make_unique<FilterDragOverlay> (&eq);
        overlay->addListener (&listener);
        overlay->setSize (500 + 2 * inset, 248 + 2 * inset);
        shown = std::make_unique<test::OnDesktop> (*overlay, juce::Point<int> (100, 100));
    }

    void SetUp() override
    {
        // The window appears some time after it was asked for, and screen positions are wrong
        // until it is in place. The wait stands here and not in the constructor because a fatal
        // assertion needs a function returning void; failing here also skips the test's body.
        ASSERT_TRUE (test::pumpUntil ([this] { return overlay->isShowing() && overlay->getScreenPosition() == juce::Point<int> (100, 100); }, 5000));
    }

    ~FilterDragOverlayTest() override
    {
        // Parks the real pointer away from the place where the next test opens its window, so that
        // window does not start with the mouse over it.
        test::xdotool ({ "mousemove", "1200", "1000" });
        // OnDesktop holds a reference to the overlay and takes it off the desktop in its
        // destructor, so it has to go first.
        shown.reset();
        overlay.reset();
    }

    juce::Point<int> onScreen (juce::Point<int> local) const { return overlay->getScreenPosition() + local; }

    /** The overlay's x of a frequency. */
    int xOf (float hz) const { return inset + juce::roundToInt (overlay->getGraph().xFromFrequency (hz)); }

    // The parameters of all bands lie in one flat list, numBandParameters to a band, so parameter
    // p of band 2 is at 2 * numBandParameters + p.
    float attribute (int band, int parameter) const { return eq.getAttribute (band * CurveEq::numBandParameters + parameter); }

    void setAttribute (int band, int parameter, float value)
    {
        // Sent without a notification: a test that needs the handles to follow must send the
        // change message itself.
        eq.setAttribute (band * CurveEq::numBandParameters + parameter, value, juce::dontSendNotification);
    }

    /** One band at the frequency and gain, its handle placed and nothing selected. */
    bool useOneBand (double hz, double db)
    {
        // Removing index 0 until none is left works for any number of bands, as the rest move
        // down.
        while (eq.getNumFilterBands() > 0)
            eq.removeFilterBand (0);

        eq.addFilterBand (hz, db);

        if (! test::pumpUntil ([this] { return overlay->getNumHandles() == 1; }, 5000))
            return false;

        overlay->selectHandle (-1);
        // Sent synchronously so that the handle's position is current on return; callers read
        // handleCentre() straight away.
        eq.sendSynchronousChangeMessage();
        return true;
    }

    // Where the handle component really is, in the overlay's coordinates, as against
    // overlay->getHandleCentre(), which a test compares with it. Without such a handle this gives
    // (0, 0), so wait for the handle before clicking there.
    juce::Point<int> handleCentre (int index) const
    {
        auto* h = overlay->getHandle (index);
        return h != nullptr ? h->getBounds().getCentre() : juce::Point<int>();
    }

    /** Presses on the handle, moves the pointer in steps to the screen point and lets go.
        The handle is grabbed where the first move took the pointer: one pixel
        off its centre, so that it ends one pixel short of the target. */
    bool dragHandleTo (int index, juce::Point<int> screenTarget)
    {
        // Taken once, before the press: the handle moves during the drag, and the steps must run
        // from where it began.
        const auto from = onScreen (handleCentre (index));
        bool ok = test::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) });
        test::pump (50);
        ok = ok && test::xdotool ({ "mousedown", "1" });
        test::pump (50);
        ok = ok && test::xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y + 1) });
        test::pump (30);

        for (int i = 1; i <= 6; ++i)
        {
            // Whole-number arithmetic, so the multiplication has to come before the division. From
            // x = 400 to 20 the first step is -380 * 1 / 6 = -63, giving 337, and the sixth is
            // exactly -380, giving 20.
            const auto p = from + (screenTarget - from) * i / 6;
            ok = ok && test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            test::pump (30);
        }

        // The release is sent even when an earlier step failed; otherwise the button would stay
        // down on the display for whatever runs next.
        ok = test::xdotool ({ "mouseup", "1" }) && ok;
        test::pump (50);
        return ok;
    }

    test::TestController tc;
    CurveEq eq { &tc, "EQ" };
    CountingListener listener;
    std::unique_ptr<FilterDragOverlay> overlay;
    std::unique_ptr<test::OnDesktop> shown;
};

} // namespace filter_drag_overlay_test

using namespace filter_drag_overlay_test;

TEST_F (FilterDragOverlayTest, AClickOnEmptySpaceAddsAPeakBandAtTheGainUnderIt)
{
    struct Case { float hz; int y; float decibels; };
    const Case cases[] = { { 100.0f, inset, 24.0f },                 // the top of the graph
                           { 1000.0f, inset + 248 + 6, -24.0f },     // below the graph
                           { 8000.0f, inset + 124, 0.0f } };

    int numBands = 0;

    for (const auto& c : cases)
    {
        // A whole pixel, so the frequency under it is only close to c.hz. The checks below
        // therefore compare tightly with getFrequencyAt() for this pixel and within 1 % with the
        // case's frequency.
        const juce::Point<int> at (xOf (c.hz), c.y);
        ASSERT_TRUE (test::clickAt (onScreen (at)));
        ++numBands;
        ASSERT_TRUE (test::pumpUntil ([&] { return overlay->getNumHandles() == numBands; }, 10000)) << c.hz;

        // A new band goes to the end of the list, whatever its frequency.
        const int band = numBands - 1;
        EXPECT_FLOAT_EQ (attribute (band, CurveEq::BandGain), c.decibels);
        EXPECT_NEAR (attribute (band, CurveEq::BandFreq), overlay->getFrequencyAt ((float) at.x), 0.01);
        EXPECT_NEAR (attribute (band, CurveEq::BandFreq), c.hz, c.hz * 0.01f);
        EXPECT_EQ (attribute (band, CurveEq::BandType), (float) StaticBiquadSubType::Peak);
        // The band holds its gain as a factor: +24 dB is 10^1.2 = 15.85, -24 dB is 0.063 and 0 dB
        // is 1.
        EXPECT_NEAR (eq.getFilterBand (band)->getTargetGain(), std::pow (10.0, c.decibels * 0.05), 1.0e-5);

        // The new band's handle lies under the click, selected when it came.
        EXPECT_LE (handleCentre (band).getDistanceFrom (at.withY (juce::jlimit (inset, inset + 248, at.y))), 1);
        EXPECT_TRUE (listener.selected.contains (band));
    }
}

TEST_F (FilterDragOverlayTest, DraggingAHandlePastAnEdgeSetsTheEndFrequency)
{
    struct Case { int screenX; float hz; };
    // Screen positions 20 and 704, either side of the graph. While the button is held X keeps
    // sending the pointer's moves to the window where it was pressed, so the drag goes on out
    // there.
    const Case cases[] = { { 100 - 80, 20.0f }, { 100 + 524 + 80, 20000.0f } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (useOneBand (1000.0, 0.0));
        const auto start = handleCentre (0);
        ASSERT_TRUE (dragHandleTo (0, { c.screenX, onScreen (start).y }));

        EXPECT_TRUE (test::pumpUntil ([&] { return attribute (0, CurveEq::BandFreq) == c.hz; }, 10000))
            << attribute (0, CurveEq::BandFreq) << " Hz for a drag to " << c.screenX;
        // The graph shows 48 dB over 248 pixels, 0.19 dB a pixel, so the tolerance covers a pixel
        // of drift from the grab but not two.
        EXPECT_NEAR (attribute (0, CurveEq::BandGain), 0.0f, 0.2f);
        EXPECT_EQ (handleCentre (0).y, start.y);
        EXPECT_EQ (overlay->getSelectedIndex(), -1);
    }

    // A drag up to a quarter of the height sets +12 dB, where the handle stays.
    ASSERT_TRUE (useOneBand (1000.0, 0.0));
    const auto start = handleCentre (0);
    // 62 pixels down is 62 * 48 / 248 = 12 dB below the +24 dB at the top, hence +12 dB.
    ASSERT_TRUE (dragHandleTo (0, onScreen ({ start.x, inset + 62 })));
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (attribute (0, CurveEq::BandGain) - 12.0f) < 0.25f; }, 10000))
        << attribute (0, CurveEq::BandGain);
    EXPECT_NEAR (attribute (0, CurveEq::BandFreq), 1000.0f, 20.0f);
    // Places the handle from the stored gain and frequency, so the next check covers the way back
    // from values to pixels.
    eq.sendSynchronousChangeMessage();
    EXPECT_LE (handleCentre (0).getDistanceFrom ({ start.x, inset + 62 }), 2);
}

TEST_F (FilterDragOverlayTest, TheWheelOverAHandleScalesTheQWithinItsLimits)
{
    struct Case { float q; bool up; float expected; };
    // A notch multiplies or divides Q by 1.3: 2 becomes 2.6 and 1 becomes 0.769. From 7 the result
    // would pass the upper limit of 8, and 0.35 / 1.3 = 0.269 falls under the lower one.
    const Case cases[] = { { 7.0f, true, 8.0f },                       // not 9.1
                           { 2.0f, true, 2.6f },
                           { 1.0f, false, 1.0f / 1.3f },
                           { 0.35f, false, (float) FilterLimits::minQ } };   // the equaliser's own floor

    for (const auto& c : cases)
    {
        ASSERT_TRUE (useOneBand (1000.0, 6.0));
        setAttribute (0, CurveEq::BandQ, c.q);

        const auto at = onScreen (handleCentre (0));
        ASSERT_TRUE (test::xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }));
        test::pump (50);
        // X reports the wheel as buttons: 4 is a notch up, 5 a notch down. It goes to whatever is
        // under the pointer, so the move has to come first.
        ASSERT_TRUE (test::xdotool ({ "click", c.up ? "4" : "5" }));

        EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (attribute (0, CurveEq::BandQ) - c.expected) < 1.0e-4f; }, 10000))
            << "Q " << c.q << (c.up ? " up: " : " down: ") << attribute (0, CurveEq::BandQ);
    }
}

TEST_F (FilterDragOverlayTest, TheBandMenuChoosesTheTypeSwitchesAndDeletesTheBand)
{
    ASSERT_TRUE (useOneBand (1000.0, 6.0));

    juce::PopupMenu m;
    overlay->fillPopupMenu (m, 0);
    EXPECT_EQ (itemTexts (m).joinIntoString ("|"), "Delete Band|Enable Band|-|Select Type|Low Pass|High Pass|Low Shelf|High Shelf|Peak|-|Cancel");
    ASSERT_NE (itemWithId (m, 10000), nullptr);
    EXPECT_TRUE (itemWithId (m, 10000)->isTicked);

    for (int t = 0; t < 5; ++t)
    {
        // The type items have ids from 8000 up, in the order of the type values, so the ticked one
        // must be the type the band was made with.
        const auto* item = itemWithId (m, 8000 + t);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->isTicked, t == StaticBiquadSubType::Peak);
        ASSERT_NE (item->image, nullptr);
        EXPECT_FALSE (item->image->getDrawableBounds().isEmpty()) << item->text;
    }

    juce::PopupMenu none;
    overlay->fillPopupMenu (none, 3);
    EXPECT_EQ (none.getNumItems(), 0);

    // "High Shelf" by a real right click on the handle.
    const int highShelf = itemTexts (m).indexOf ("High Shelf");

    // Real clicks can get lost on a loaded machine, so the choice is tried up to four times; the
    // check after the loop decides.
    for (int attempt = 0; attempt < 4 && attribute (0, CurveEq::BandType) != 3.0f; ++attempt)
    {
        // Made before the right click, since it polls for the menu from a timer while pumpUntil()
        // runs the messages. It must live until the wait is over, because its destructor ends the
        // polling.
        auto chooser = test::ChooseMenuItem::atIndex (highShelf);
        ASSERT_TRUE (test::clickAt (onScreen (handleCentre (0)), 3));
        // Longer than the 12 s after which the chooser dismisses a menu that stayed open, so a
        // failed attempt normally ends with the menu closed.
        test::pumpUntil ([&] { return attribute (0, CurveEq::BandType) == 3.0f; }, 13000);
        juce::PopupMenu::dismissAllActiveMenus();
    }

    EXPECT_EQ (attribute (0, CurveEq::BandType), 3.0f);

    // On and off, then away; results for a band that isn't there do nothing.
    overlay->popupMenuAction (FilterDragOverlay::EnableBand, 0);
    // The attribute changes within the call, while the graph takes it over later and has to be
    // waited for.
    EXPECT_EQ (attribute (0, CurveEq::BandEnabled), 0.0f);
    EXPECT_TRUE (test::pumpUntil ([&] { return ! overlay->getGraph().isBandEnabled (0); }, 5000));
    overlay->popupMenuAction (FilterDragOverlay::EnableBand, 0);
    EXPECT_EQ (attribute (0, CurveEq::BandEnabled), 1.0f);

    overlay->popupMenuAction (FilterDragOverlay::DeleteBand, 4);
    overlay->popupMenuAction (FilterDragOverlay::DeleteBand, 0);
    EXPECT_EQ (eq.getNumFilterBands(), 1) << "removed later, on the message thread";
    EXPECT_TRUE (test::pumpUntil ([&] { return overlay->getNumHandles() == 0; }, 5000));
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    // Exactly one entry: the call for band 4 reported nothing, and band 0 was reported once.
    EXPECT_EQ (listener.removed, juce::Array<int> ({ 0 }));
}

TEST_F (FilterDragOverlayTest, TheBackgroundMenuSwitchesTheSpectrumAndDeletesAllBands)
{
    juce::PopupMenu m;
    // Index -1 stands for the background, here and in popupMenuAction().
    overlay->fillPopupMenu (m, -1);
    EXPECT_EQ (itemTexts (m).joinIntoString ("|"), "Delete all bands|Enable Spectrum Analyser|Cancel");
    EXPECT_FALSE (itemWithId (m, FilterDragOverlay::EnableSpectrum)->isTicked);

    const int enable = itemTexts (m).indexOf ("Enable Spectrum Analyser");

    // A requested size of 0 means the analyser is off. The item is a switch, so trying again after
    // it took effect would turn it off; the condition prevents that.
    for (int attempt = 0; attempt < 4 && eq.getFFTBuffer().getRequestedSize() == 0; ++attempt)
    {
        auto chooser = test::ChooseMenuItem::atIndex (enable);
        ASSERT_TRUE (test::clickAt (onScreen ({ xOf (300.0f), inset + 200 }), 3));
        test::pumpUntil ([&] { return eq.getFFTBuffer().getRequestedSize() != 0; }, 13000);
        juce::PopupMenu::dismissAllActiveMenus();
    }

    EXPECT_EQ (eq.getFFTBuffer().getRequestedSize(), CurveEq::fftBufferSize);
    EXPECT_EQ (eq.getFFTBuffer().getCurrentSize(), CurveEq::fftBufferSize) << "resized at once";
    EXPECT_EQ (eq.getNumFilterBands(), 0) << "the right click added no band";

    // The tick is set when a menu is filled, so a new menu is needed to see the new state.
    juce::PopupMenu ticked;
    overlay->fillPopupMenu (ticked, -1);
    EXPECT_TRUE (itemWithId (ticked, FilterDragOverlay::EnableSpectrum)->isTicked);

    overlay->popupMenuAction (FilterDragOverlay::EnableSpectrum, -1);
    EXPECT_EQ (eq.getFFTBuffer().getCurrentSize(), 0);

    for (double hz : { 100.0, 1000.0, 5000.0 })
        eq.addFilterBand (hz, 3.0);

    ASSERT_TRUE (test::pumpUntil ([&] { return overlay->getNumHandles() == 3; }, 5000));
    overlay->popupMenuAction (FilterDragOverlay::Cancel, -1);
    EXPECT_EQ (eq.getNumFilterBands(), 3);
    overlay->popupMenuAction (FilterDragOverlay::DeleteAllBands, -1);
    // Unlike deleting a single band, this has emptied the equaliser by the time it returns; only
    // the handles follow later.
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    EXPECT_TRUE (test::pumpUntil ([&] { return overlay->getNumHandles() == 0; }, 5000));
}

TEST_F (FilterDragOverlayTest, ChangeMessagesDoNotMoveAHandleBeingDragged)
{
    ASSERT_TRUE (useOneBand (1000.0, 0.0));
    // These events go straight to the window's peer and are handled before each call returns, so
    // the test can look at the handle in the middle of a drag, with no waiting.
    test::Mouse mouse (*overlay);
    const auto start = handleCentre (0).toFloat();

    mouse.move (start);
    mouse.down (start);
    mouse.drag (start + juce::Point<float> (30.0f, 0.0f));
    mouse.drag (start + juce::Point<float> (60.0f, 0.0f));
    const auto dragged = overlay->getHandle (0)->getBounds();
    EXPECT_GT (attribute (0, CurveEq::BandFreq), 1100.0f);

    setAttribute (0, CurveEq::BandFreq, 100.0f);
    eq.sendSynchronousChangeMessage();
    EXPECT_EQ (overlay->getHandle (0)->getBounds(), dragged);

    mouse.up (start + juce::Point<float> (60.0f, 0.0f));
    EXPECT_EQ (overlay->getSelectedIndex(), -1);
    // The same change that was held off during the drag now moves the handle, which shows that the
    // release ended the hold.
    setAttribute (0, CurveEq::BandFreq, 100.0f);
    eq.sendSynchronousChangeMessage();
    EXPECT_EQ (handleCentre (0), overlay->getHandleCentre (0));
    EXPECT_NEAR (handleCentre (0).x, xOf (100.0f), 1);
}

TEST_F (FilterDragOverlayTest, TheDrawnResponseAgreesWithTheGainOfTheRenderedSine)
{
    // A band made by a click at the top: +24 dB, moved to 1 kHz.
    ASSERT_TRUE (test::clickAt (onScreen ({ xOf (1000.0f), inset })));
    ASSERT_TRUE (test::pumpUntil ([&] { return overlay->getNumHandles() == 1; }, 10000));
    // The click fell on a whole pixel, so the band is only near 1 kHz. Set exactly, its peak lies
    // on the sine's frequency, where the response is the full 24 dB.
    setAttribute (0, CurveEq::BandFreq, 1000.0f);
    setAttribute (0, CurveEq::BandQ, 2.0f);

    auto& graph = overlay->getGraph();
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (graph.getResponseDecibels (1000.0) - 24.0) < 0.05; }, 5000))
        << "the timer copies the coefficients";

    // The handle sits on the peak: the line is looked for without it.
    overlay->getHandle (0)->setVisible (false);
    const auto image = overlay->createComponentSnapshot (overlay->getLocalBounds());
    // Rounded to a whole pixel, because the path's points are compared with it for equality below.
    const float x = std::round (graph.xFromFrequency (1000.0f));
    // Stays negative when the path has no point in that column, so the assertion fails instead of
    // a wrong level being computed.
    float drawnY = -1.0f;

    for (juce::Path::Iterator it (graph.getResponsePath()); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo && it.x1 == x)
            drawnY = it.y1;

    ASSERT_GE (drawnY, 0.0f) << "no point drawn at 1 kHz";

    const float h = (float) graph.getHeight();
    // Pixels per dB of the drawn line: gainRange spans half the height less one grid gap and 2.5
    // pixels. At a height of 248 that is (121.5 - 243 / (numGridLines + 1)) / gainRange. It has to
    // follow the graph's own scale, or the comparison with the sound means nothing.
    const float perDecibel = (h / 2.0f - (h - 5.0f) / (float) (graph.numGridLines + 1) - 2.5f) / graph.gainRange;
    // 0 dB lies at half the height and y grows downwards, so a line above the middle gives a
    // positive level.
    const double drawn = (h / 2.0f - drawnY) / perDecibel;
    const double measured = renderedGain (eq, 1000.0, 44100.0);
    EXPECT_NEAR (drawn, measured, 0.1) << "drawn " << drawn << " dB, rendered " << measured << " dB";

    // And there on the screen: the white line in that column, where the background is dark.
    float brightest = 0.0f;
    int brightestRow = -1;

    for (int row = inset; row < inset + (int) h; ++row)
    {
        const float b = image.getPixelAt (inset + (int) x, row).getPerceivedBrightness();

        if (b > brightest)
            brightest = b, brightestRow = row;
    }

    EXPECT_GT (brightest, 0.6f);
    EXPECT_NEAR ((float) brightestRow, inset + drawnY, 2.0f);
    // A spot 150 pixels to the right and near the top has to be dark, so the bright pixel found
    // above is the line and not a light background.
    EXPECT_LT (image.getPixelAt (inset + (int) x + 150, inset + 20).getPerceivedBrightness(), 0.35f);
}

TEST_F (FilterDragOverlayTest, TheSpectrumPeaksAtTheXOfItsFrequencyWhileTheAnalyserIsOn)
{
    auto& spectrum = overlay->getSpectrum();
    const auto& graph = overlay->getGraph();

    auto feedSine = [&]
    {
        juce::AudioSampleBuffer b (2, 512);

        // Three times the analyser's buffer. The phase runs on through s + i, since a jump between
        // blocks would spread energy over other frequencies.
        for (int s = 0; s < 3 * CurveEq::fftBufferSize; s += 512)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (s + i) / 44100.0));

            eq.applyEffect (b, 0, 512);
        }
    };

    // Returns a brightness, so a lower value means darker. The pixel is 8 rows above the graph's
    // lower edge, inside the fill when a spectrum is drawn.
    auto darknessBelowThePeak = [&]
    {
        const auto image = overlay->createComponentSnapshot (overlay->getLocalBounds());
        // Under the narrow peak, beside the decade line at 1 kHz.
        const int x = inset + juce::roundToInt (graph.xFromFrequency (1000.0f)) + 1;
        return image.getPixelAt (x, inset + 240).getPerceivedBrightness();
    };

    const float off = darknessBelowThePeak();
    // Must come before the sine: while the analyser is off its buffer has size 0.
    eq.enableSpectrumAnalyser (true);
    feedSine();
    const float on = darknessBelowThePeak();

    juce::Path::Iterator it (spectrum.getSpectrumPath());
    // The smallest y is the highest point on the screen, so the search starts from a value below
    // any drawn point.
    float peakX = 0.0f, peakY = 1.0e9f;

    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo && it.y1 < peakY)
            peakX = it.x1, peakY = it.y1;

    EXPECT_NEAR (peakX, graph.xFromFrequency (1000.0f), 1.0f);
    EXPECT_LT (peakY, 248.0f * 0.5f);
    EXPECT_LT (on, off - 0.02f) << "the spectrum's fill darkens the background";

    // Bypassed, the equaliser's spectrum is not drawn.
    eq.setBypassed (true);
    // The analyser is still on here, so only the bypass can bring the brightness back. The
    // tolerance of 0.005 is well under the 0.02 by which the fill had to darken it.
    EXPECT_NEAR (darknessBelowThePeak(), off, 0.005f);
}

} // namespace orva
