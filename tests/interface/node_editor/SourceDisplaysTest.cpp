// The displays of the generators and control sources, painted offscreen:
// the oscillator's icon of the waveform "Mode" selects (made again only when
// the mode changes), the MIDI source's meter, the timer's fading light and
// the tempo sync's time, the table node's table editor and the sequencer's
// slider pack.

#include "tests/engine/node_graph/NetworkRig.h"

#include "interface/node_editor/ControlSourceDisplays.h"
#include "interface/node_editor/OscillatorDisplay.h"

namespace orva::test
{
namespace
{

using MonoDisplay = nodeloom::core::OscDisplay<1>;

// Adds nothing to the rig; the own type gives these tests their suite name, and each test gets a
// fresh rig with its own controller and holder.
struct SourceDisplays : public NetworkRig
{
};

// The tick is called by hand throughout, so the test knows exactly how often the display has
// looked at its node.
TEST_F (SourceDisplays, TheIconFollowsTheModeAndIsMadeOnlyWhenItChanges)
{
    auto* network = restore (node ("container.chain", "root", { node ("core.oscillator", "osc") }));
    ASSERT_NE (network, nullptr);
    auto* osc = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("osc"));
    ASSERT_NE (osc, nullptr);
    EXPECT_EQ (osc->getExtraHeight(), 50);

    std::unique_ptr<nodeloom::ExtraDisplay> display (osc->createExtraComponent());
    auto* icon = dynamic_cast<MonoDisplay*> (display.get());
    ASSERT_NE (icon, nullptr);
    icon->setSize (200, 50);

    orva::WaveformDisplay::WaveformFactory factory;
    // Icons are compared by the bounds of their paths, with the expected one made by name from a
    // factory of the test's own.
    const auto iconOf = [&factory] (const char* name) { return factory.createPath (name).getBounds(); };

    // The same mode makes nothing again; each new one its icon.
    icon->timerCallback();
    EXPECT_EQ (icon->getNumModeChanges(), 0);
    EXPECT_EQ (icon->getPath().getBounds(), iconOf ("sine"));

    // Sine comes last because the display already shows it at the start. With mode 0 in first
    // place nothing would change, and the count would stay one behind for the whole loop.
    struct { double mode; const char* name; } modes[] = { { 1.0, "saw" }, { 2.0, "triangle" }, { 3.0, "square" }, { 4.0, "noise" }, { 0.0, "sine" } };
    int changes = 0;

    for (const auto& m : modes)
    {
        osc->getParameter ("Mode")->setValue (m.mode);
        // The first tick picks up the new mode and the second must find nothing to do. A display
        // that rebuilt its icon on every tick would count 2 after "saw" instead of 1.
        icon->timerCallback();
        icon->timerCallback();
        EXPECT_EQ (icon->getNumModeChanges(), ++changes) << m.name;
        EXPECT_EQ (icon->getShownMode(), (int) m.mode) << m.name;
        EXPECT_EQ (icon->getPath().getBounds(), iconOf (m.name)) << m.name;
        EXPECT_FALSE (icon->getPath().isEmpty()) << m.name;
    }

    // Painted: something is drawn inside the centred square of twice the height.
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        juce::Graphics g (image);
        icon->paint (g);
    }

    int drawn = 0, outside = 0;

    // At 200 by 50 the square is 100 wide and spans x from 50 to 150; the test grants two more
    // pixels on either side for the edge of the drawing. The conditional picks which of the two
    // counters is raised.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                (x >= 48 && x < 152 ? drawn : outside) += 1;

    EXPECT_GT (drawn, 50);
    EXPECT_EQ (outside, 0);

    // The network gone, a tick does nothing.
    restore (node ("container.chain", "root", {}));
    // The display outlives the node it was made for, so its tick has to notice that the node is
    // gone. The count staying at 5 shows that no icon was made.
    icon->timerCallback();
    EXPECT_EQ (icon->getNumModeChanges(), changes);
}

TEST_F (SourceDisplays, TheMidiMeterShowsTheValueSentAndTheTimerLightFadesAfterATick)
{
    // Both parameters are written into the trees before the network is restored, so the nodes come
    // up with them and need no later change.
    auto midi = node ("core.midi", "midi");
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, "Mode", nullptr);
    p.setProperty (ids::Value, 1.0, nullptr);
    midi.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    auto timer = node ("core.timer", "timer");
    juce::ValueTree i (ids::Parameter);
    i.setProperty (ids::ID, "Interval", nullptr);
    i.setProperty (ids::Value, 0.0, nullptr);
    timer.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (i, nullptr);

    auto* network = restore (node ("container.chain", "root", { midi, timer }));
    ASSERT_NE (network, nullptr);
    network->prepareToPlay (sampleRate, blockSize);

    // The caller owns the component that createExtraComponent() returns, hence the unique_ptr
    // around each display.
    std::unique_ptr<nodeloom::ExtraDisplay> meterDisplay (dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("midi"))->createExtraComponent());
    std::unique_ptr<nodeloom::ExtraDisplay> lightDisplay (dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("timer"))->createExtraComponent());
    auto* meter = dynamic_cast<nodeloom::core::MidiDisplay<1>*> (meterDisplay.get());
    auto* light = dynamic_cast<nodeloom::core::TimerDisplay<1>*> (lightDisplay.get());
    ASSERT_TRUE (meter != nullptr && light != nullptr);
    EXPECT_EQ (meter->getWidth(), 256);
    EXPECT_EQ (light->getHeight(), 40);

    // Velocity 127: the meter at 1 on the next tick.
    auto e = OrvaEvent (OrvaEvent::Type::NoteOn, 60, 127, 1);
    // The two numbers of the note differ on purpose: 127 of 127 gives 1, while the note number 60
    // would give about 0.47, so the meter can't show the wrong one unnoticed.
    network->handleVoiceEvent (-1, e);
    meter->timerCallback();
    EXPECT_EQ (meter->getMeter().getLeftValue(), 1.0f);

    // A block ticks the timer: full light, then ten steps down to 0, where it stays.
    TestBlock b (2, blockSize);
    network->process (b.block);
    light->timerCallback();
    EXPECT_EQ (light->getLightLevel(), 1.0f);

    // Painted before the fading starts, because only at level 1 is the light fully opaque; one
    // more tick would already dim it. The second pixel lies near the lower left corner, where
    // nothing may be drawn.
    juce::Image image (juce::Image::ARGB, 256, 40, true);
    {
        juce::Graphics g (image);
        light->paint (g);
    }
    EXPECT_EQ (image.getPixelAt (128, 12).getAlpha(), 255) << "the light in the middle of the top";
    EXPECT_EQ (image.getPixelAt (10, 30).getAlpha(), 0);

    for (int k = 1; k <= 10; ++k)
        light->timerCallback();

    // The comparison is exact, so the level has to end on 0 itself and not on a rounding remainder
    // of ten float steps. The eleventh tick shows that it doesn't run below 0. No block is
    // processed meanwhile, as that could light it again.
    EXPECT_EQ (light->getLightLevel(), 0.0f);
    light->timerCallback();
    EXPECT_EQ (light->getLightLevel(), 0.0f);
}

// The network is never prepared here: the display must get its length from the tempo and the
// parameters alone.
TEST_F (SourceDisplays, TheTempoDisplayReadsTheLengthInMilliseconds)
{
    controller.setBpm (120.0);
    auto tempo = node ("core.tempo_sync", "tempo");
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, "Tempo", nullptr);
    // Tempo 5 is the quarter note, which lasts 60000 / bpm milliseconds: 500 at 120 bpm.
    p.setProperty (ids::Value, 5.0, nullptr);
    tempo.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    auto* network = restore (node ("container.chain", "root", { tempo }));
    ASSERT_NE (network, nullptr);

    std::unique_ptr<nodeloom::ExtraDisplay> display (dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("tempo"))->createExtraComponent());
    auto* text = dynamic_cast<nodeloom::core::TempoDisplay*> (display.get());
    ASSERT_NE (text, nullptr);
    text->timerCallback();
    EXPECT_EQ (text->getText(), "500 ms");

    controller.setBpm (90.0);
    text->timerCallback();
    // 60000 / 90 is 666.67, so the text cuts the fraction off; rounding would show 667.
    EXPECT_EQ (text->getText(), "666 ms");

    // A quarter at 120 bpm twice over.
    controller.setBpm (120.0);
    network->findNodeById ("tempo")->getParameter ("Multiplier")->setValue (2.0);
    text->timerCallback();
    EXPECT_EQ (text->getText(), "1000 ms");

    text->setSize (120, 24);
    juce::Image image (juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g (image);
        text->paint (g);
    }

    int drawn = 0;

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x)
            drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    // Only a loose lower bound, since the exact number of pixels depends on the font.
    EXPECT_GT (drawn, 20);

    restore (node ("container.chain", "root", {}));
    // A node still alive would give 60000 / 60 * 2 = 2000 ms here, so the old text can't be there
    // by chance.
    controller.setBpm (60.0);
    text->timerCallback();
    EXPECT_EQ (text->getText(), "1000 ms") << "the node gone, it keeps what it showed";
}

TEST_F (SourceDisplays, TheTableDisplayFollowsAnExchangedTableOnTheNextTick)
{
    // The tables at 0 and 1 are created before the node, which takes the one at index 0 when it is
    // restored. Index 2 is left empty for the end of the test.
    auto* first = &holder->getOrCreateTable (0)->getTable();
    auto* second = &holder->getOrCreateTable (1)->getTable();
    auto* network = restore (node ("container.chain", "root", { node ("core.table", "table") }));
    ASSERT_NE (network, nullptr);
    auto* table = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("table"));
    EXPECT_EQ (table->getExtraWidth(), 512);

    std::unique_ptr<nodeloom::ExtraDisplay> display (table->createExtraComponent());
    auto* editor = dynamic_cast<nodeloom::core::TableInterface*> (display.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getEditor().getEditedTable(), first);
    // The default height of 90 is the 80 of the editor plus 10 for the drag area.
    EXPECT_EQ (editor->getHeight(), 90);
    EXPECT_EQ (editor->getEditor().getHeight(), 80);

    // The editor takes at most the top 80 pixels, the drag area the rest.
    for (int height : { 100, 50 })
    {
        // At 100 the editor gets 80 and the drag area 20; at 50 the editor takes all 50 and the
        // drag area is left with height 0 at y 50.
        editor->setSize (512, height);
        EXPECT_EQ (editor->getEditor().getBounds(), juce::Rectangle<int> (0, 0, 512, juce::jmin (height, 80))) << height;
        // Child 1 is the drag area, so this relies on the editor being added as child 0.
        EXPECT_EQ (editor->getChildComponent (1)->getBounds(), juce::Rectangle<int> (0, juce::jmin (height, 80), 512, height - juce::jmin (height, 80))) << height;
    }

    editor->setSize (512, 90);

    table->getParameter ("TableIndex")->setValue (1.0);
    // Setting the parameter alone isn't expected to move the editor; the display compares its
    // table with the node's on the tick.
    editor->timerCallback();
    EXPECT_EQ (editor->getEditor().getEditedTable(), second);

    juce::Image image (juce::Image::ARGB, 512, 90, true);
    {
        juce::Graphics g (image);
        // Paints the children too. The image isn't read: this only runs the drawing code while a
        // table is being edited.
        editor->paintEntireComponent (g, false);
    }

    table->getParameter ("TableIndex")->setValue (2.0);
    editor->timerCallback();
    EXPECT_EQ (editor->getEditor().getEditedTable(), nullptr) << "no table at that index";
}

TEST_F (SourceDisplays, TheSequencerDisplayEditsThePackAndFollowsTheStep)
{
    auto* pack = &holder->getOrCreateSliderPack (0)->getSliderPackData();
    // The number of sliders is fixed before the node exists, because the step expected below is
    // derived from it.
    pack->setNumSliders (16);
    auto* network = restore (node ("container.chain", "root", { node ("core.seq", "seq") }));
    ASSERT_NE (network, nullptr);
    network->prepareToPlay (sampleRate, blockSize);
    auto* seq = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("seq"));

    std::unique_ptr<nodeloom::ExtraDisplay> display (seq->createExtraComponent());
    auto* sliders = dynamic_cast<nodeloom::core::SequencerInterface*> (display.get());
    ASSERT_NE (sliders, nullptr);
    EXPECT_EQ (sliders->getEditor().getData(), pack);
    EXPECT_EQ (sliders->getWidth(), 512);
    EXPECT_EQ (sliders->getEditor().getBounds(), juce::Rectangle<int> (0, 0, 512, 80));
    EXPECT_EQ (sliders->getChildComponent (1)->getBounds(), juce::Rectangle<int> (0, 80, 512, 20));

    // One channel filled with 0.5. The signal is the position in the pack, so 0.5 * 16 sliders
    // selects step 8.
    TestBlock b (1, 64, 0.5f);
    network->process (b.block);
    // Processing only moves the node's step; the display takes it over on its tick.
    sliders->timerCallback();
    EXPECT_EQ (sliders->getShownStep(), 8);

    juce::Image image (juce::Image::ARGB, 512, 100, true);
    juce::Graphics g (image);
    // Runs the drawing with a step shown, without looking at pixels. The image has the display's
    // full size, 80 for the sliders and 20 for the drag area.
    sliders->paintEntireComponent (g, false);
}

} // namespace
} // namespace orva::test
