// The panels that show an equaliser, a filter and a MIDI player of the
// running engine: the response graph following an equaliser's messages and a
// polyphonic filter's values, the editable equaliser, the MIDI player's
// views chosen by the index, with the heights their tiles take, and a column
// of them on an X display (a screenshot, real keys typed into a note).

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/panels/FilterPanels.h"
#include "interface/floating_tiles/panels/MidiOverlayPanel.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/SineSynth.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/panels/StatusPanels.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/FilterDragOverlay.h"
#include "interface/widgets/FilterGraph.h"
#include "interface/widgets/MidiFileDisplays.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

/** An engine with a sine synth whose effects are a three-band equaliser
    ("EQ") and a filter ("Filter"), a MIDI player ("Player") in the main
    chain, and a root tile over it. */
struct EngineViewPanels : public ::testing::Test
{
    // The modules are created with plain new and handed to the handlers of their chains; the
    // fixture keeps the pointers only as shortcuts and deletes none of them. The sine synth goes
    // in first because the equaliser and the filter are added to its effect chain.
    EngineViewPanels()
    {
        auto* mc = static_cast<MainController*> (&processor);
        auto* sine = new SineSynth (mc, "Sine", 4);
        processor.getMainSynthChain()->getHandler()->add (sine, nullptr);

        eq = new CurveEq (mc, "EQ");
        sine->getEffectChain()->getHandler()->add (eq, nullptr);
        filter = new PolyFilterEffect (mc, "Filter", 4);
        sine->getEffectChain()->getHandler()->add (filter, nullptr);

        player = new MidiPlayer (mc, "Player");
        processor.getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (player, nullptr);

        processor.prepareToPlay (44100.0, 512);

        // The order of these calls fixes the band indices the tests use: band 0 is 100 Hz at +6
        // dB, band 1 is 1000 Hz at -6 dB and band 2 is 8000 Hz at +3 dB.
        eq->addFilterBand (100.0, 6.0);
        eq->addFilterBand (1000.0, -6.0);
        eq->addFilterBand (8000.0, 3.0);

        root = std::make_unique<FloatingTile> (&processor, nullptr);
        root->setSize (400, 300);
    }

    // Loads the JSON as the root tile's own content and casts the resulting panel. The result is
    // null when the panel is of another class, so callers assert on it before use. EXPECT stands
    // here because gtest's ASSERT macros need a function returning void. Another load gives the
    // root a new panel, so a pointer from an earlier load must not be used after it.
    template <class PanelType>
    PanelType* load (const juce::String& json)
    {
        EXPECT_TRUE (root->loadFromJSON (json));
        return dynamic_cast<PanelType*> (root->getCurrentFloatingPanel());
    }

    // Band parameters lie in one flat list, one block of numBandParameters for each band. The gain
    // of band 1 is therefore found one whole block after the gain of band 0.
    static void setBandGain (CurveEq& e, int band, float decibels)
    {
        e.setAttribute (band * CurveEq::numBandParameters + CurveEq::BandGain, decibels, juce::sendNotification);
    }

    // Declared before the root tile, which holds a pointer to it: members are destroyed in reverse
    // order, so the tile goes first.
    FrontendProcessor processor;
    CurveEq* eq = nullptr;
    PolyFilterEffect* filter = nullptr;
    MidiPlayer* player = nullptr;
    std::unique_ptr<FloatingTile> root;
};

// Follows one panel through a series of module changes and connections. Changes made on the module
// are awaited with pumpUntil, because they reach the graph only while the message loop runs;
// setContentWithUndo is checked at once, without pumping.
TEST_F (EngineViewPanels, TheFilterDisplayFollowsAThreeBandEqualiserThroughItsMessages)
{
    auto* panel = load<FilterGraphPanel> (R"({"Type": "FilterDisplay", "ProcessorId": "EQ",
                                              "ColourData": {"bgColour": "0xFF102030", "itemColour1": "0x80FF0000"}})");
    ASSERT_NE (panel, nullptr);
    auto* graph = panel->getGraph();
    ASSERT_NE (graph, nullptr);

    EXPECT_FALSE (panel->isTimerRunning()) << "an equaliser is followed without a timer";
    ASSERT_EQ (graph->getNumBands(), 3);
    // Band 1 sits at 1000 Hz with -6 dB. The bands at 100 and 8000 Hz may add a little there,
    // hence the tolerance of 1 dB.
    EXPECT_NEAR (graph->getResponseDecibels (1000.0), -6.0, 1.0);
    EXPECT_EQ (graph->findColour (FilterGraph::bgColour).getARGB(), 0xff102030u);
    EXPECT_EQ (graph->findColour (FilterGraph::lineColour).getARGB(), 0x80ff0000u);
    EXPECT_TRUE (graph->isOpaque());

    // A band's change reaches the graph through the module's message alone.
    setBandGain (*eq, 1, 12.0f);
    // The curve starts near -6 dB here and heads for about +12 dB, so a value above 10 can only
    // come from the new gain and leaves room for the neighbouring bands.
    EXPECT_TRUE (test::pumpUntil ([&] { return graph->getResponseDecibels (1000.0) > 10.0; }));
    EXPECT_FALSE (panel->isTimerRunning());
    EXPECT_EQ (graph->getNumBands(), 3);

    // A disabled band stays in the graph with its index; only its enabled state changes, and the
    // bands on either side of the list keep theirs.
    eq->setAttribute (2 * CurveEq::numBandParameters + CurveEq::BandEnabled, 0.0f, juce::sendNotification);
    EXPECT_TRUE (test::pumpUntil ([&] { return ! graph->isBandEnabled (2); }));
    EXPECT_TRUE (graph->isBandEnabled (0) && graph->isBandEnabled (1));

    // A band added elsewhere gets its graph band with the next message.
    eq->addFilterBand (4000.0, 9.0);
    // The new band comes last, at index 3. Band 2 therefore keeps its place and must still be
    // disabled after the graph has grown.
    EXPECT_TRUE (test::pumpUntil ([&] { return graph->getNumBands() == 4; }));
    EXPECT_GT (graph->getResponseDecibels (4000.0), 8.0);
    EXPECT_FALSE (graph->isBandEnabled (2));
    // Index 3 is the band just added, so the three bands of the fixture remain.
    eq->removeFilterBand (3);
    EXPECT_TRUE (test::pumpUntil ([&] { return graph->getNumBands() == 3; }));

    // On the filter the timer runs; back on the equaliser it stops.
    panel->setContentWithUndo (filter, -1);
    EXPECT_TRUE (panel->isTimerRunning());
    // JUCE timer intervals are in milliseconds.
    EXPECT_EQ (panel->getTimerInterval(), 30);
    // The graph is asked for again after each change of content instead of reusing the pointer
    // from the start, since the panel decides which graph it holds for a module, or that it holds
    // none.
    ASSERT_NE (panel->getGraph(), nullptr);
    EXPECT_EQ (panel->getGraph()->getNumBands(), 1);

    panel->setContentWithUndo (eq, -1);
    EXPECT_FALSE (panel->isTimerRunning());
    EXPECT_EQ (panel->getGraph()->getNumBands(), 3);

    // An equaliser without bands: an empty graph. No module: no graph, no timer.
    while (eq->getNumFilterBands() > 0)
        eq->removeFilterBand (0);

    // Connecting again shows the present number of bands immediately, so no pumping is needed for
    // the removals above.
    panel->setContentWithUndo (eq, -1);
    EXPECT_EQ (panel->getGraph()->getNumBands(), 0);
    // The filter is connected first to get the timer running. Coming straight from the equaliser,
    // the timer would already be stopped and the last check would prove nothing.
    panel->setContentWithUndo (filter, -1);
    panel->setContentWithUndo (nullptr, -1);
    EXPECT_EQ (panel->getGraph(), nullptr);
    EXPECT_FALSE (panel->isTimerRunning());
}

// Uses the panel's redraw counter to show which changes cost a redraw. With a count of 1 after the
// first tick, the later ticks give 1, 1, 2, 2, 3, 3 and 5.
TEST_F (EngineViewPanels, TheFilterDisplayRedrawsAPolyphonicFilterOnlyWhenItsValuesChange)
{
    auto* panel = load<FilterGraphPanel> (R"({"Type": "FilterDisplay", "ProcessorId": "Filter"})");
    ASSERT_NE (panel, nullptr);
    auto* graph = panel->getGraph();
    ASSERT_NE (graph, nullptr);
    EXPECT_TRUE (panel->isTimerRunning());

    // The ticks are counted, not timed: each one is called here.
    const auto redrawsAfterTick = [&]
    {
        // JUCE timers fire from the message loop, which this test never runs, so no tick of the
        // panel's own timer can slip in between two counts.
        panel->timerCallback();
        return panel->getNumFilterRedraws();
    };

    // Loading may already have drawn the filter, so the count is only bounded from below here and
    // later counts are taken relative to it.
    const auto first = redrawsAfterTick();
    EXPECT_GE (first, 1) << "the first tick shows the filter";
    EXPECT_EQ (redrawsAfterTick(), first);
    EXPECT_EQ (redrawsAfterTick(), first) << "unchanged values draw nothing";

    // Taken before the frequency changes, as the reference for the drop checked below.
    const auto before = graph->getResponseDecibels (8000.0);
    filter->setAttribute (PolyFilterEffect::Frequency, 500.0f, juce::sendNotification);
    // Setting the attribute does not draw by itself; the next tick notices the new value and draws
    // once, and the tick after that finds nothing new.
    EXPECT_EQ (redrawsAfterTick(), first + 1);
    // 8000 Hz lies four octaves above the new 500 Hz, far enough for the level to fall by more
    // than 20 dB.
    EXPECT_LT (graph->getResponseDecibels (8000.0), before - 20.0) << "the curve of the new frequency";
    EXPECT_EQ (redrawsAfterTick(), first + 1);

    filter->setBypassed (true);
    EXPECT_EQ (redrawsAfterTick(), first + 2);
    EXPECT_TRUE (graph->isBypassed());
    EXPECT_EQ (redrawsAfterTick(), first + 2);

    // Two changes fall between two ticks here. The tick counts the bypass state and the values
    // separately, so the counter rises by two, from first + 2 to first + 4.
    filter->setBypassed (false);
    filter->setAttribute (PolyFilterEffect::Frequency, 2000.0f, juce::sendNotification);
    EXPECT_EQ (redrawsAfterTick(), first + 4) << "the bypass state and the values";
    EXPECT_FALSE (graph->isBypassed());
}

// Checks where the five stored colours end up, then which modules the panel accepts. Its choice is
// narrower than that of the plain filter display, which is loaded at the end for comparison.
TEST_F (EngineViewPanels, TheDraggableFilterPanelEditsAnEqualiserOnly)
{
    auto* panel = load<FilterDragOverlayPanel> (R"({"Type": "DraggableFilterPanel", "ProcessorId": "EQ",
        "ColourData": {"bgColour": "0x80000000", "textColour": "0xFF00FF00", "itemColour1": "0xFF0000FF",
                       "itemColour2": "0xFFFF0000", "itemColour3": "0xFF123456"}})");
    ASSERT_NE (panel, nullptr);
    auto* overlay = dynamic_cast<FilterDragOverlay*> (panel->getContent());
    ASSERT_NE (overlay, nullptr);

    EXPECT_EQ (overlay->getEqualiser(), eq);
    EXPECT_EQ (overlay->getNumHandles(), 3);
    EXPECT_EQ (overlay->findColour (FilterDragOverlay::bgColour).getARGB(), 0x80000000u);
    EXPECT_EQ (overlay->findColour (FilterDragOverlay::dragColour).getARGB(), 0xff00ff00u);
    // The item colours mean something else than in FilterDisplay: there itemColour1 colours the
    // graph's line, here it is the fill, itemColour2 is the line and itemColour3 goes to the
    // spectrum.
    EXPECT_EQ (overlay->getGraph().findColour (FilterGraph::fillColour).getARGB(), 0xff0000ffu);
    EXPECT_EQ (overlay->getGraph().findColour (FilterGraph::lineColour).getARGB(), 0xffff0000u);
    EXPECT_EQ (overlay->getSpectrum().findColour (FFTDisplayBase::fillColour).getARGB(), 0xff123456u);
    // The background has an alpha of 0x80, so the overlay must not claim to cover what lies behind
    // it.
    EXPECT_FALSE (overlay->isOpaque());
    EXPECT_EQ (overlay->getHandleFont().getHeight(), panel->getFont().getHeight());

    // The list holds the equaliser only; a filter gives nothing.
    juce::StringArray ids;
    panel->fillModuleList (ids);
    EXPECT_EQ (ids, juce::StringArray ("EQ"));
    panel->setContentWithUndo (filter, -1);
    EXPECT_EQ (panel->getContent(), nullptr);

    // Emptied so that entries from the first panel cannot pass for those of the second.
    ids.clear();
    // Loaded without a ProcessorId: the list of modules to choose from does not depend on one
    // being connected. The load also replaces the root's panel, so panel and overlay are not
    // touched from here on.
    auto* graphPanel = load<FilterGraphPanel> (R"({"Type": "FilterDisplay"})");
    ASSERT_NE (graphPanel, nullptr);
    graphPanel->fillModuleList (ids);
    EXPECT_EQ (ids, juce::StringArray ({ "EQ", "Filter" })) << "equalisers first, then filters";
}

// Runs the panel through valid and invalid indices inside a column, then loads it alone in the
// root tile to check its selectors, its colours and its handling of other modules.
TEST_F (EngineViewPanels, TheMidiOverlayPanelShowsThePlayersViewOfItsIndex)
{
    root->setSize (300, 400);

    // Indices 0 to 2 each have a view. 5 lies past the end and -1 means none is chosen; both must
    // leave the panel empty with a fixed height of 0.
    const struct
    {
        int index;
        const char* view; // the class the content must be; null for none
        int height;
    } cases[] = {
        { 0, "drop", 40 }, { 1, "viewer", 80 }, { 2, "looper", 92 }, { 5, nullptr, 0 }, { -1, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // The index is pasted into the layout text. The spacer beside the panel takes up the rest
        // of the column, which lets the panel's tile shrink to the height its view asks for.
        const auto json = R"({"Type": "HorizontalTile", "Content": [{"Type": "MidiOverlayPanel", "ProcessorId": "Player", "Index": )"
                          + juce::String (c.index) + R"(}, {"Type": "Spacer"}]})";
        ASSERT_TRUE (root->loadFromJSON (json));
        auto* tile = root->getContainer()->getComponent (0);
        auto* panel = dynamic_cast<MidiOverlayPanel*> (tile->getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr);

        auto* content = panel->getContent();
        // A missing view becomes an empty string, which equals none of the three names. For index
        // 5 all three casts below must therefore give null.
        const juce::String view (c.view != nullptr ? c.view : "");

        EXPECT_EQ (content != nullptr, view.isNotEmpty());
        EXPECT_EQ (dynamic_cast<MidiFileDragAndDropper*> (content) != nullptr, view == "drop");
        EXPECT_EQ (dynamic_cast<SimpleMidiViewer*> (content) != nullptr, view == "viewer");
        EXPECT_EQ (dynamic_cast<MidiLooper*> (content) != nullptr, view == "looper");
        EXPECT_EQ (panel->getFixedHeight(), c.height);

        // Only a view with a height of its own decides the tile's height, so the empty cases are
        // left out.
        if (c.height > 0)
            EXPECT_EQ (tile->getHeight(), c.height) << "the tile takes the view's height";
    }

    // The index list names the views behind "Disconnect".
    juce::StringArray names;
    auto* panel = load<MidiOverlayPanel> (R"({"Type": "MidiOverlayPanel", "ProcessorId": "Player", "Index": 1})");
    ASSERT_NE (panel, nullptr);
    panel->fillIndexList (names);
    EXPECT_EQ (names, juce::StringArray ({ "Drag 'n Drop", "Midi Viewer", "Looper" }));
    // "Disconnect" takes item 0 of the selector and moves every view up by one: "Midi Viewer" is
    // entry 1 of the list but item 2 here.
    EXPECT_EQ (panel->getIndexSelector().getItemText (0), "Disconnect");
    EXPECT_EQ (panel->getIndexSelector().getItemText (2), "Midi Viewer");

    // The view takes the panel's colours.
    panel->getColourHolder().setColour (FloatingTileContent::ColourHolder::itemColour1, juce::Colour (0xff00ff00));
    // The same player and index are set again after the colour has changed, so that the view is
    // checked with the new colour; itemColour1 becomes the colour of the notes.
    panel->setContentWithUndo (player, 1);
    ASSERT_NE (panel->getContent(), nullptr);
    EXPECT_EQ (panel->getContent()->findColour (MidiDisplayColours::noteColourId).getARGB(), 0xff00ff00u);

    // A module that is no MIDI player shows nothing.
    panel->setContentWithUndo (filter, 1);
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_EQ (panel->getFixedHeight(), 0);

    // Connecting through the selector starts at index 0, the drop field.
    panel->setContentWithUndo (nullptr, -1);
    // The index was -1 while disconnected. Choosing a player by name must raise it to 0, and the
    // synchronous notification makes this visible on the next line.
    panel->getConnectionSelector().setText ("Player", juce::sendNotificationSync);
    EXPECT_EQ (panel->getCurrentIndex(), 0);
    EXPECT_NE (dynamic_cast<MidiFileDragAndDropper*> (panel->getContent()), nullptr);
}

// Puts three panels in one column, compares their picture with a stored one and types into the
// note through the X server. The sequence goes into the player before the layout is loaded.
TEST_F (EngineViewPanels, AColumnOfViewsOnScreenDrawsAndTakesTypedNotes)
{
    // A sequence of three notes in the player, for the note view.
    OrvaMidiSequence::Ptr sequence (new OrvaMidiSequence());
    // A track has to exist before there is a current one to replace.
    sequence->addEmptyTrack();
    // The notes follow each other without a gap, and the last one, from 1920 to 3840, is twice as
    // long as the others.
    sequence->replaceCurrentTrack (new juce::MidiMessageSequence (
        test::midi::makeTrack ({ { 60, 0.0, 960.0 }, { 64, 960.0, 1920.0 }, { 67, 1920.0, 3840.0 } })));
    sequence->setForcedLength (4.0);
    sequence->setSequenceId ("Notes");
    player->appendSequence (sequence, true);
    player->notifySequenceListeners (juce::sendNotificationSync);

    root->setSize (300, 400);
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
        {"Type": "FilterDisplay", "ProcessorId": "EQ", "ColourData": {"bgColour": "0xFF202830", "itemColour1": "0xFFE0E0E0",
                                                                      "itemColour2": "0x8090C0FF"}},
        {"Type": "MidiOverlayPanel", "ProcessorId": "Player", "Index": 1,
         "ColourData": {"bgColour": "0xFF181818", "itemColour1": "0xFFF0A040", "itemColour2": "0xFFFFFFFF",
                        "itemColour3": "0x40FFFFFF"}},
        {"Type": "Note"}]})"));

    auto* column = root->getContainer();
    ASSERT_NE (column, nullptr);
    // The tiles are found by their place in the "Content" list: graph, MIDI view, note.
    auto& graphTile = *column->getComponent (0);
    auto& viewTile = *column->getComponent (1);
    auto& noteTile = *column->getComponent (2);
    auto* viewer = dynamic_cast<SimpleMidiViewer*> (dynamic_cast<MidiOverlayPanel*> (viewTile.getCurrentFloatingPanel())->getContent());
    auto* note = dynamic_cast<Note*> (noteTile.getCurrentFloatingPanel());
    ASSERT_TRUE (viewer != nullptr && note != nullptr);

    EXPECT_EQ (viewTile.getHeight(), 80);
    EXPECT_EQ (noteTile.getHeight(), 150);
    // One rectangle for each of the three notes shows that the viewer has picked up the sequence.
    EXPECT_EQ (viewer->getNoteRectangles().getNumRectangles(), 3);

    // Keeps the root tile on the display for the rest of the test, which the keyboard input needs
    // as well. As a local object it goes before the fixture destroys the tile.
    test::OnDesktop shown (*root);
    const auto shot = test::captureComponent (*root);
    ASSERT_TRUE (shot.isValid());

    // Converts a component's area to the root tile's coordinates, which are also the pixel
    // coordinates of the screenshot.
    const auto boundsOf = [this] (juce::Component& c) { return root->getLocalArea (&c, c.getLocalBounds()); };

    // The graph's background shows beside its curve.
    const auto graphArea = boundsOf (*dynamic_cast<FilterGraphPanel*> (graphTile.getCurrentFloatingPanel())->getGraph());
    const auto corner = shot.getPixelAt (graphArea.getRight() - 3, graphArea.getBottom() - 3);
    // The deviations of red and blue from the stored 0xFF202830 are added up. Red 0x28 with blue
    // 0x38 gives 8 + 8 = 16 and just passes.
    EXPECT_LE (std::abs ((int) corner.getRed() - 0x20) + std::abs ((int) corner.getBlue() - 0x30), 16)
        << corner.toDisplayString (true);

    // The stored look, without the tiles' title bars, the graph's gain labels and the note's text.
    std::vector<juce::Rectangle<int>> leftOut { graphArea.withWidth (52), boundsOf (note->getEditor()) };
    forEachTileInTree (root.get(), [&] (FloatingTile& t) { leftOut.push_back (boundsOf (t).withHeight (16)); });
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("engine_view_panel_failures");
    const auto stored = test::compareWithStoredImage (shot, juce::File (OV_PANEL_IMAGES).getChildFile ("engine_views_column.png"),
                                                      leftOut, failures);
    EXPECT_TRUE (stored.matches) << stored.message;

    // Typed into the note, the text reaches the layout as it is written out.
    bool typed = false;

    // Keyboard focus depends on the window system, so the typing gets three attempts; one in which
    // the window gains no focus is used up without typing.
    for (int attempt = 0; attempt < 3 && ! typed; ++attempt)
    {
        if (! test::focusWindow (*root))
            continue;

        note->getEditor().grabKeyboardFocus();
        test::pump (50);
        // Removes what an earlier attempt may have left behind, since the comparison below wants
        // the whole text to match.
        note->getEditor().clear();
        test::xdotool ({ "type", "--delay", "20", "scale runs" });
        typed = test::pumpUntil ([&] { return note->getEditor().getText() == "scale runs"; }, 5000);
    }

    ASSERT_TRUE (typed) << note->getEditor().getText();

    juce::var layout;
    ASSERT_TRUE (juce::JSON::parse (root->exportAsJSON(), layout).wasOk());
    // Content[2] is the note, the third tile of the layout loaded above.
    EXPECT_EQ (layout["Content"][2]["Text"].toString(), "scale runs");
}

} // namespace
} // namespace orva
