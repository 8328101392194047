// The AHDSR graph, waveform and analyser panels in the product's editor over
// an instrument that has those modules: what they draw, how they follow the
// module and the notes rendered through the engine, and which modules and
// indexes they offer.

#include "interface/look/analysers/AudioAnalyserComponent.h"
#include "interface/floating_tiles/panels/ModuleDisplayPanels.h"
#include "interface/look/modules/AhdsrGraph.h"
#include "interface/look/modules/WaveformDisplay.h"
#include "tests/interface/look/modules/ModuleInstrument.h"

namespace orva
{
namespace
{

using test::ModuleInstrument;

// Builds the layout text for one connected panel. The strings go in as they are, so an id with a
// quote or a backslash would break the JSON. The default background "0" is fully transparent.
juce::String panelJson (const juce::String& type, const juce::String& id, int index, const juce::String& bg = "0")
{
    return "{\"Type\": \"" + type + "\", \"ProcessorId\": \"" + id + "\", \"Index\": " + juce::String (index)
         + ", \"ColourData\": {\"bgColour\": \"" + bg + "\"}}";
}

/** The points of the path's line segments, in order. */
std::vector<juce::Point<float>> pathPoints (const juce::Path& p)
{
    // Takes the end point of each start and line element and skips curves and closing elements, so
    // the result describes a path fully only if it is made of straight lines.
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

juce::File imageFolder() { return juce::File (OV_MODULE_DISPLAY_IMAGES); }

juce::File failureFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("module_display_failures"); }

class ModuleDisplayPanels : public ModuleInstrument
{
protected:
    // Lays out a single panel and returns it, or null when the tile holds a panel without a module
    // connection. Tests that show several panels use the returned pointer only until the next
    // call.
    PanelWithProcessorConnection* showPanel (const juce::String& json, juce::Rectangle<int> area = { 10, 10, 300, 100 })
    {
        auto& tile = showLayout (json, area);
        return dynamic_cast<PanelWithProcessorConnection*> (tile.getCurrentFloatingPanel());
    }

    // Null if either the panel or its content is of another kind, so callers check one pointer for
    // both.
    AhdsrGraph* showGraph()
    {
        auto* panel = showPanel (panelJson ("AHDSRGraph", "Envelope", -1));
        return panel != nullptr ? dynamic_cast<AhdsrGraph*> (panel->getContent()) : nullptr;
    }

    /** Lets the graph take the module's attributes (its 50 ms timer). */
    static void tick (AhdsrGraph& g)
    {
        // The graph polls its module, so an attribute set without notification shows only after a
        // tick. The counter is compared with its value at the call, which makes a tick from before
        // not count. On a timeout the function simply returns and the caller's checks fail.
        const auto ticks = g.getNumTicks();
        test::pumpUntil ([&] { return g.getNumTicks() > ticks; }, 5000);
    }
};

//==============================================================================
TEST_F (ModuleDisplayPanels, TheEnvelopeShapeIsDrawnFromItsAttributes)
{
    envelope->setAttribute (AhdsrEnvelope::Attack, 200.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Hold, 100.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Decay, 800.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Sustain, -12.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Release, 2000.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::AttackCurve, 0.8f, juce::dontSendNotification);

    auto* panel = showPanel (R"({"Type": "AHDSRGraph", "ProcessorId": "Envelope",
                                 "ColourData": {"bgColour": "ff202020", "itemColour1": "ff406080", "itemColour2": "ffe0e0e0"}})");
    ASSERT_NE (panel, nullptr);
    auto* graph = dynamic_cast<AhdsrGraph*> (panel->getContent());
    ASSERT_NE (graph, nullptr);
    // Waits before anything is read, so the cached values and the picture below are those of the
    // attributes set above.
    tick (*graph);

    // The background colour has full alpha, which is what allows the graph to be opaque.
    EXPECT_TRUE (graph->isOpaque());
    EXPECT_EQ (graph->getCachedAttributes().decay, 800.0f);

    const auto shot = test::captureComponent (*graph);
    const auto result = test::compareWithStoredImage (shot, imageFolder().getChildFile ("ahdsr_graph.png"), {}, failureFolder());
    EXPECT_TRUE (result.matches) << result.message;

    // Unchanged attributes only repaint.
    const auto rebuilds = graph->getNumRebuilds();
    // Two ticks with nothing changed: a rebuild in either would raise the count.
    tick (*graph);
    tick (*graph);
    EXPECT_EQ (graph->getNumRebuilds(), rebuilds);

    envelope->setAttribute (AhdsrEnvelope::Decay, 100.0f, juce::dontSendNotification);
    tick (*graph);
    // Exactly one more: the first tick after the change rebuilds the paths, and further ticks find
    // the new value already cached.
    EXPECT_EQ (graph->getNumRebuilds(), rebuilds + 1);
}

TEST_F (ModuleDisplayPanels, LevelsAndStageWidthsOfTheGraph)
{
    auto* graph = showGraph();
    ASSERT_NE (graph, nullptr);

    // The drawing keeps 3 px free on each side. A graph of 300 by 100 thus has a W of 294, with 0
    // dB at y = 3 and -100 dB at y = 97.
    const auto w = (float) graph->getWidth() - 6.0f;
    const auto bottom = (float) graph->getHeight() - 3.0f;

    // A stage of 20 s takes 0.2 W, a longer one more.
    EXPECT_NEAR (graph->getTimeWidth (20000.0f), 0.2f * w, 1.0e-3f);
    // Long stages keep growing instead of stopping at a fifth of the width, so the decay needs the
    // limit that is checked below.
    EXPECT_GT (graph->getTimeWidth (40000.0f), 0.2f * w);
    EXPECT_NEAR (graph->getLevelY (0.0f), 3.0f, 1.0e-3f);
    EXPECT_NEAR (graph->getLevelY (-100.0f), bottom, 1.0e-3f);

    const struct
    {
        // Levels in decibels and the decay in milliseconds, followed by what the graph should make
        // of them.
        float sustain, attackLevel, decay;
        bool sustainOnBottom, peakAtSustain;
    } cases[] = {
        { -100.0f, 0.0f, 300.0f, true, false },
        { -6.0f, -20.0f, 300.0f, false, true },     // attack level below sustain
        { -6.0f, 0.0f, 20000.0f, false, false },    // a decay that would pass 0.8 W
        { -6.0f, 0.0f, 100000.0f, false, false },
    };

    for (const auto& c : cases)
    {
        // All three attributes are set before the tick, so the graph normally takes them up
        // together.
        envelope->setAttribute (AhdsrEnvelope::Sustain, c.sustain, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::AttackLevel, c.attackLevel, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::Decay, c.decay, juce::dontSendNotification);
        tick (*graph);

        const auto sustainY = graph->getSustainY();
        // An exact comparison on purpose: a sustain of -100 dB has to land on the bottom line
        // itself, not just near it.
        EXPECT_EQ (sustainY == bottom, c.sustainOnBottom) << c.sustain;

        // The top of the hold area is the peak.
        const auto peak = graph->getHoldPath().getBounds().getY();
        // The peak is the higher of attack level and sustain. With -20 and -6 dB the hold area
        // must reach up to -6, so its top meets the sustain line. With 0 and -6 dB it lies above.
        EXPECT_EQ (std::abs (peak - sustainY) < 1.0e-3f, c.peakAtSustain) << c.attackLevel;

        // However long the decay, it ends at 0.8 W at the latest, and the release begins there in
        // every case. With a W of 294 that is x = 235.2.
        EXPECT_LE (graph->getDecayPath().getBounds().getRight(), 0.8f * w + 1.0e-3f) << c.decay;
        EXPECT_NEAR (graph->getReleasePath().getBounds().getX(), 0.8f * w, 1.0e-3f);
    }
}

TEST_F (ModuleDisplayPanels, TheDotFollowsAHeldNoteIntoSustain)
{
    // Attack, hold and decay add up to 60 ms, so a note held for about a second has long settled
    // in the sustain.
    envelope->setAttribute (AhdsrEnvelope::Attack, 5.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Hold, 5.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Decay, 50.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Sustain, -12.0f, juce::dontSendNotification);
    envelope->setAttribute (AhdsrEnvelope::Release, 2000.0f, juce::dontSendNotification);

    auto* graph = showGraph();
    ASSERT_NE (graph, nullptr);
    tick (*graph);

    juce::Point<float> dot;
    // A false return means that there is nothing to draw, and the point must then not be used.
    EXPECT_FALSE (graph->getDotPosition (dot)) << "no voice has started";

    // About a second of a held note: far past attack, hold and decay.
    render (170, [] (int b, juce::MidiBuffer& midi) { if (b == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0); });
    // Lets the graph catch up with the engine, which has moved on while the blocks were rendered.
    tick (*graph);

    // Checked before the position, because in any other stage the dot would rightly be somewhere
    // else and the distances below would mislead.
    ASSERT_EQ (envelope->getDisplayState(), (int) AhdsrEnvelope::AhdsrEnvelopeState::SUSTAIN);
    ASSERT_TRUE (graph->getDotPosition (dot));
    // During sustain the dot rests where the decay path ends. Its height gets a whole pixel of
    // tolerance, its x only a thousandth.
    EXPECT_NEAR (dot.x, graph->getDecayPath().getBounds().getRight(), 1.0e-3f);
    EXPECT_NEAR (dot.y, graph->getSustainY(), 1.0f);

    // Drawn: the dot's pixel is the line colour, opaque.
    const auto shot = test::captureComponent (*graph);
    // Looks one pixel left of the centre, which still lies inside the dot.
    const auto pixel = shot.getPixelAt (juce::roundToInt (dot.x) - 1, juce::roundToInt (dot.y));
    // Alpha is forced to 1 on the expected side, so a translucent line colour does not count as a
    // difference.
    EXPECT_EQ (pixel.getARGB(), graph->findColour (AhdsrGraph::lineColour).withAlpha (1.0f).getARGB());
}

TEST_F (ModuleDisplayPanels, AGraphOfAnotherModuleNeverAnimates)
{
    // A graph built over a synth instead of an envelope has no stages to follow, so it must not
    // start its timer.
    AhdsrGraph still (wavetable);
    still.setSize (200, 100);
    // Four periods of a 50 ms timer, enough for a tick to show up if one were running.
    test::pump (200);

    EXPECT_FALSE (still.isTimerRunning());
    EXPECT_EQ (still.getNumTicks(), 0);
    // Even a direct call must leave the count alone, so the callback itself has to check for an
    // envelope.
    still.timerCallback();
    EXPECT_EQ (still.getNumTicks(), 0);

    AhdsrGraph live (envelope);
    // The counterpart, without which the checks above would also pass if no graph ever started its
    // timer.
    EXPECT_TRUE (live.isTimerRunning());
}

TEST_F (ModuleDisplayPanels, ModuleListsNameTheModulesOfTheirKindInTreeOrder)
{
    // A second generator with two envelopes, after the wavetable synth.
    auto* mc = static_cast<MainController*> (processor.get());
    // Added before the layout is built, so the panels find both generators. It stands after the
    // first synth, and its envelopes should therefore be listed after "Envelope".
    auto* second = new WavetableSynth (mc, "Second", 8);
    processor->getMainSynthChain()->getHandler()->add (second, nullptr);
    auto* gain = dynamic_cast<Chain*> (second->getChildProcessor (ModulatorSynth::GainModulation));
    gain->getHandler()->add (new AhdsrEnvelope (mc, "SecondA", 8, Modulation::GainMode), nullptr);
    gain->getHandler()->add (new AhdsrEnvelope (mc, "SecondB", 8, Modulation::GainMode), nullptr);

    showLayout (R"({"Type": "HorizontalTile", "Content": [{"Type": "AHDSRGraph"}, {"Type": "Waveform"}, {"Type": "AudioAnalyser"}]})",
                { 0, 0, 600, 120 });

    juce::StringArray ahdsr, waveforms, analysers, indexes;
    // Visits the three panels of the layout and lets each fill the list of its own kind.
    PanelWithProcessorConnection::forEachConnectedPanel (root.get(), [&] (PanelWithProcessorConnection& p)
    {
        // Whatever is neither graph nor waveform goes to the analysers, which holds because the
        // layout contains just these three kinds.
        auto* list = dynamic_cast<AhdsrGraphPanel*> (&p) != nullptr ? &ahdsr
                   : dynamic_cast<WaveformPanel*> (&p) != nullptr  ? &waveforms
                                                                   : &analysers;
        p.fillModuleList (*list);

        // One list is shared by all panels with an index. It ends up with the three display names
        // only if the analyser is the sole panel to offer any.
        if (p.hasSubIndex())
            p.fillIndexList (indexes);
    });

    EXPECT_EQ (ahdsr, juce::StringArray ("Envelope", "SecondA", "SecondB"));
    EXPECT_EQ (waveforms, juce::StringArray ("Wavetable", "Second"));
    EXPECT_EQ (analysers, juce::StringArray ("Analyser"));
    EXPECT_EQ (indexes, juce::StringArray ("Goniometer", "Oscilloscope", "Spectral Analyser"));

    // A tree without any of them (the plain piano) offers nothing.
    FrontendProcessor plain;
    // Declared after its processor, so the tiles are destroyed first and never outlive the modules
    // they look at.
    FloatingTile plainRoot (&plain, nullptr);
    ASSERT_TRUE (plainRoot.loadFromJSON (R"({"Type": "HorizontalTile", "Content": [{"Type": "AHDSRGraph"}, {"Type": "Waveform"}, {"Type": "AudioAnalyser"}]})"));
    // Counts the visits, as the expectation inside the lambda would never run, and so never fail,
    // if no panel were found.
    int panels = 0;
    PanelWithProcessorConnection::forEachConnectedPanel (&plainRoot, [&] (PanelWithProcessorConnection& p)
    {
        juce::StringArray ids;
        p.fillModuleList (ids);
        EXPECT_TRUE (ids.isEmpty()) << p.getIdentifierForBaseClass().toString();
        ++panels;
    });
    EXPECT_EQ (panels, 3);
}

//==============================================================================
TEST_F (ModuleDisplayPanels, TheWaveformFollowsTheTableAndTheBypass)
{
    // The width of 256 gives each of the table's 128 values two pixels, which the comparison below
    // is built on.
    auto* panel = showPanel (panelJson ("Waveform", "Wavetable", -1), { 10, 10, 256, 100 });
    ASSERT_NE (panel, nullptr);
    auto* display = dynamic_cast<WaveformDisplay*> (panel->getContent());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getDisplayIndex(), 0) << "index -1 shows table 0";
    EXPECT_TRUE (display->isPlainStyle());
    ASSERT_EQ (display->getWidth(), 256);

    // A note makes the synth's table the shown one.
    render (8, [] (int b, juce::MidiBuffer& midi) { if (b == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0); });
    // Only asks for the update; the display takes the table later, hence the wait until it holds
    // 128 values.
    wavetable->triggerWaveformUpdate();
    ASSERT_TRUE (test::pumpUntil ([&] { return display->getNumTableValues() == 128; }, 5000));

    // 128 values over 256 pixels: even pixels take a value, odd ones lie halfway to the next.
    const auto points = pathPoints (display->getOutline());
    // One starting point, one point per pixel and one at the end, 258 in all. The point for pixel
    // x is therefore found at x + 1.
    ASSERT_EQ (points.size(), (size_t) (1 + 256 + 1));
    const auto* values = display->getTableValues();
    const auto h = (float) display->getHeight();
    // Mirrors the display's scaling, with 1 px free at the top and bottom. At a height of 100 a
    // normalised value of 1 gives y = 1, 0 gives 50 and -1 gives 99.
    const auto yOf = [&] (float v) { return h * 0.5f - v * display->getNormalisation() * (h - 2.0f) * 0.5f; };

    for (int x = 0; x < 256; ++x)
    {
        const auto& p = points[(size_t) x + 1];
        ASSERT_EQ (p.x, (float) x);
        // The modulo matters for the last pixel: x = 255 lies halfway between value 127 and value
        // 0, since the table is one closed cycle.
        const auto expected = x % 2 == 0 ? values[x / 2] : 0.5f * (values[x / 2] + values[(x / 2 + 1) % 128]);
        ASSERT_NEAR (p.y, yOf (expected), 1.0e-3f) << x;
    }

    // Drawn: the top of the sine is the line colour, the middle of the lower half empty.
    const auto drawn = test::captureComponent (*display);
    // Starts at the image's height, so a column without any bright pixel fails the check below
    // instead of passing it.
    auto top = drawn.getHeight();

    for (int y = 0; y < drawn.getHeight(); ++y)
        if (drawn.getPixelAt (64, y).getBrightness() > 0.9f)
        {
            top = y;
            break;
        }

    // Column 64 is a quarter of the 256 px width, where a single cycle of a sine has its maximum.
    EXPECT_LE (top, 5) << "the peak of the sine is drawn at the top";

    wavetable->setBypassed (true);
    // The result of the wait is not checked here. If the bypass never shows, the outline is still
    // there and the next line fails.
    test::pumpUntil ([&] { return display->isShowingBypassed(); }, 5000);
    EXPECT_TRUE (display->getOutline().isEmpty());

    wavetable->setBypassed (false);
    test::pumpUntil ([&] { return ! display->isShowingBypassed(); }, 5000);
    // Leaving the bypass has to bring the whole outline back, without a new note.
    EXPECT_EQ (pathPoints (display->getOutline()).size(), points.size());
}

TEST_F (ModuleDisplayPanels, WaveformIconsByTheirExactName)
{
    WaveformDisplay::WaveformFactory icons;

    for (auto* name : { "sine", "triangle", "saw", "square", "noise" })
        EXPECT_FALSE (icons.createPath (name).isEmpty()) << name;

    // Names are matched with their case, so a capital letter gives an empty path.
    EXPECT_TRUE (icons.createPath ("Sine").isEmpty());
    EXPECT_EQ (icons.getIdList(), juce::StringArray ("sine", "triangle", "saw", "square", "noise"));
    // The path keeps its own coordinates far from the origin, so whoever draws an icon has to fit
    // it into the target area first.
    EXPECT_EQ (icons.createPath ("saw").getBounds(), juce::Rectangle<float> (165.0f, 392.3622f, 40.0f, 30.0f));
}

//==============================================================================
TEST_F (ModuleDisplayPanels, TheAnalyserShowsTheDisplayOfItsIndex)
{
    auto* panel = showPanel (panelJson ("AudioAnalyser", "Analyser", 2));
    ASSERT_NE (panel, nullptr);
    auto* holder = dynamic_cast<AudioAnalyserComponent::Panel*> (panel->getContent());
    ASSERT_NE (holder, nullptr);
    auto* spectrum = dynamic_cast<FFTDisplay*> (holder->getDisplay());
    ASSERT_NE (spectrum, nullptr);

    const auto w = (float) spectrum->getWidth();
    // Replaces the frequency axis with a linear one, so the expected place can be computed: at a
    // width of 300, 1000 Hz falls on x = 13.6 and 3000 Hz on 40.8.
    spectrum->frequencyToX = [w] (float f) { return f / 22050.0f * w; };

    // Where the drawn spectrum rises highest, for a sine of that frequency.
    const auto peakX = [&] (double frequency)
    {
        juce::AudioSampleBuffer b (2, 8192);

        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        // Feeds the analyser directly instead of playing a note, so the spectrum contains one
        // known frequency.
        analyser->applyEffect (b, 0, b.getNumSamples());
        // The picture itself is not used. The capture is made for its painting, after which the
        // path is read.
        test::captureComponent (*spectrum);

        // y grows downwards, so the highest point has the smallest y. An empty path leaves x at
        // -1, which misses both expected places.
        float best = 1.0e9f, x = -1.0f;

        for (const auto& p : pathPoints (spectrum->getSpectrumPath()))
            if (p.y < best)
                best = p.y, x = p.x;

        return x;
    };

    EXPECT_NEAR (peakX (1000.0), 1000.0f / 22050.0f * w, 2.0f);
    // A second frequency shows that the peak moves with the input and the first match was no
    // accident.
    EXPECT_NEAR (peakX (3000.0), 3000.0f / 22050.0f * w, 2.0f);

    const struct
    {
        // Index 3 is one past the last display, so no kind is expected for it.
        int index;
        bool gonio, scope, fft;
    } cases[] = { { 0, true, false, false }, { 1, false, true, false }, { 2, false, false, true }, { 3, false, false, false } };

    for (const auto& c : cases)
    {
        panel->setContentWithUndo (analyser, c.index);
        // Fetched again after each change, as the content belongs to the index just set. The
        // holder and spectrum from above are not used any more.
        auto* shownHolder = dynamic_cast<AudioAnalyserComponent::Panel*> (panel->getContent());
        auto* display = shownHolder != nullptr ? shownHolder->getDisplay() : nullptr;
        EXPECT_EQ (dynamic_cast<Goniometer*> (display) != nullptr, c.gonio) << c.index;
        EXPECT_EQ (dynamic_cast<Oscilloscope*> (display) != nullptr, c.scope) << c.index;
        EXPECT_EQ (dynamic_cast<FFTDisplay*> (display) != nullptr, c.fft) << c.index;
        // Tells a panel with no content from a holder without a display: both leave the three
        // casts null, but only the former is right for index 3.
        EXPECT_EQ (panel->getContent() == nullptr, c.index == 3) << c.index;
    }
}

TEST_F (ModuleDisplayPanels, ContentIsOpaqueOnlyOverAnOpaqueBackground)
{
    const struct
    {
        const char* type;
        const char* id;
        int index;
    } panels[] = {
        { "AHDSRGraph", "Envelope", -1 }, { "Waveform", "Wavetable", -1 },
        { "AudioAnalyser", "Analyser", 0 }, { "AudioAnalyser", "Analyser", 1 }, { "AudioAnalyser", "Analyser", 2 },
    };

    for (const auto& p : panels)
    {
        // Alpha of none, half and full: a translucent colour has to be treated like a transparent
        // one.
        for (auto* bg : { "0", "80102030", "ff102030" })
        {
            auto* panel = showPanel (panelJson (p.type, p.id, p.index, bg));
            ASSERT_NE (panel, nullptr);
            ASSERT_NE (panel->getContent(), nullptr) << p.type << " " << p.index;

            // The first two digits of an eight-digit colour are its alpha, so only "ff102030"
            // counts as opaque.
            const bool opaque = juce::String (bg).startsWith ("ff");
            EXPECT_EQ (panel->getContent()->isOpaque(), opaque) << p.type << " " << p.index << " " << bg;

            // An opaque component promises to fill its whole area, so JUCE does not paint what
            // lies behind it. A single opaque child would therefore hide the editor, even if the
            // content itself is not opaque.
            if (! opaque)
            {
                // Nothing of the content covers the editor: the transparent background shows it.
                std::function<bool (juce::Component&)> anyOpaque = [&] (juce::Component& c)
                {
                    if (c.isOpaque())
                        return true;

                    // Goes down through all levels, as the opaque component may be nested deeper
                    // than a direct child, like a display inside its holder.
                    for (auto* child : c.getChildren())
                        if (anyOpaque (*child))
                            return true;

                    return false;
                };
                EXPECT_FALSE (anyOpaque (*panel->getContent())) << p.type << " " << p.index;
            }
        }
    }
}

} // namespace
} // namespace orva
