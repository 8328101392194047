// The table and slider-pack wrappers in an interface over the piano: a table
// connected to a velocity modulator, edited with the mouse and heard; a line
// drawn across a slider pack; the table's popup text from the script, and
// the editor's own while the engine is busy.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptSliderPack.h"
#include "engine/scripting/content/ScriptTable.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/SliderPackWrapper.h"
#include "interface/script_view/TableWrapper.h"
#include "interface/floating_tiles/FloatingTile.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace orva::test
{
namespace
{

using TableWrapper = ScriptCreatedComponentWrappers::TableWrapper;
using SliderPackWrapper = ScriptCreatedComponentWrappers::SliderPackWrapper;

// Fixture that puts a table-driven velocity modulator into the piano's gain chain and a script
// with a table and a slider pack over it. SetUp() builds the plain interface, and a test calls
// build() again when it needs extra script lines.
class DataWrappers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        // The tests call processBlock() themselves as fast as it returns, so the processor is told
        // that it renders offline before it is prepared.
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        // The modulator's id "TableCurve" is what the interface's table names as its processorId,
        // so both have to stay the same. Once added to the chain, it is kept here only as a plain
        // pointer that the fixture doesn't delete.
        velocity = new VelocityModulator (processor.get(), "TableCurve", piano->getGainChain()->getNumVoices(), Modulation::GainMode);
        piano->getGainChain()->getHandler()->add (velocity, nullptr);
        // Without this the velocity wouldn't go through the table, and editing the curve couldn't
        // be heard.
        velocity->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);

        auto* chain = processor->getMainSynthChain();
        script = new JavascriptMidiProcessor (processor.get(), "Curves");
        script->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        build ({});
    }

    /** Compiles the interface with the extra lines (and the control callback's
        body) and builds a new host over it. */
    void build (const juce::String& extra, const juce::String& onControl = {})
    {
        // The old view goes before the compile, which replaces the components it was built on.
        host = nullptr;
        // The extra lines stand after t and p and before the first callback, so they run with the
        // initialisation and can use both. onControl fills the body of the control callback.
        ASSERT_TRUE (script->parseSnippetsFromString (
            "const var t = Content.addTable(\"Curve\", 10, 10);\n"
            "t.set(\"width\", 256); t.set(\"height\", 128);\n"
            "t.set(\"processorId\", \"TableCurve\");\n"
            "const var p = Content.addSliderPack(\"Pack\", 10, 160);\n"
            "p.set(\"width\", 240); p.set(\"height\", 100); p.set(\"sliderAmount\", 8);\n"
            "p.set(\"min\", 0); p.set(\"max\", 1);\n"
            + extra + "\n"
            "function onNoteOn() {}\nfunction onNoteOff() {}\n"
            "function onController() {}\nfunction onTimer() {}\n"
            "function onControl(number, value) {" + onControl + "}\n", true));
        const auto result = script->compileInternal();
        // A failed assertion leaves only build(), not the test that called it. A caller that can't
        // go on has to ask HasFatalFailure() itself.
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();

        script->getScriptingContent()->getUpdateDispatcher().startTimer (30);
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 300, 280);

        // The view builds once the interface model is free: a busy scripting thread puts that off.
        const auto curve = script->getScriptingContent()->getComponentIndex ("Curve");
        ASSERT_TRUE (test::pumpUntil ([&] { return host->getWrapper (curve) != nullptr; })) << "the view was never built";
    }

    // Only y counts here: 0.5 gives "gain 50%". The text differs from the editor's own, so a test
    // can tell where a popup's text came from.
    static constexpr const char* scriptPopup =
        "t.setTablePopupFunction(function(x, y) { return \"gain \" + Math.round(y * 100) + \"%\"; });";

    void TearDown() override
    {
        // The view goes before the processor that owns what it shows. SetUp() may have failed
        // before there was a processor, hence the check, and the jobs are cancelled while it still
        // exists.
        host = nullptr;

        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    template <typename W>
    W* wrapper (const char* name) const
    {
        // Null if no host was built or if the component's wrapper is of another type.
        if (host == nullptr)
            return nullptr;

        return dynamic_cast<W*> (host->getWrapper (script->getScriptingContent()->getComponentIndex (name)));
    }

    /** The RMS of middle C at full velocity past its attack, then released to silence. */
    double playMiddleC()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        // The note goes into the first block only. The buffer of events is cleared after each
        // block, or the note would start again 60 times.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        double sum = 0.0;
        int count = 0;

        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();

            // Skips the first 4 x 512 = 2048 samples, about 43 ms at 48 kHz. The other 56 blocks
            // are measured on both channels, 57344 samples in all, so the division at the end
            // never meets a zero.
            if (b < 4)
                continue;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

            count += 2 * block;
        }

        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // Another 60 blocks, 0.64 s, let the released note fade, so that a second call doesn't
        // measure the end of the first one.
        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }

        return std::sqrt (sum / count);
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    // Declared first and so destroyed last, after the processor that was made with this folder.
    ScopedAppDataFolder appData { "data-wrappers" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* piano = nullptr;
    VelocityModulator* velocity = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
};

TEST_F (DataWrappers, DraggingTheTablesEndPointToHalfHeightMakesAFullVelocityNoteSixDecibelsQuieter)
{
    build (scriptPopup);
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();
    ASSERT_NE (editor, nullptr);
    // The same object and not a copy: what the mouse does in the editor changes the curve the
    // modulator reads.
    ASSERT_EQ (editor->getEditedTable(), velocity->getTable (0));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 10, 256, 128));

    // Played before the drag, as the untouched curve is what the level is compared with.
    const auto reference = playMiddleC();
    ASSERT_GT (reference, 1.0e-4);

    OnDesktop shown (*host);
    Mouse mouse (*host);

    const int last = editor->getNumDragPoints() - 1;
    ASSERT_GE (last, 1);
    // The point's position is relative to the editor and the mouse works relative to the host, so
    // the editor's position is added.
    const auto from = (editor->getPointPosition (last) + editor->getPosition()).toFloat();
    const auto to = juce::Point<float> (from.x, (float) editor->getY() + (float) editor->getHeight() * 0.5f);
    // The end point sits on the editor's right edge. One pixel inwards the press still hits the
    // point and surely lands inside the editor.
    mouse.dragFromTo (from + juce::Point<float> (-1.0f, 1.0f), to + juce::Point<float> (-1.0f, 0.0f));
    orva::test::pump (100);

    // Entry 127 is the end of the curve, the one a note at full velocity uses.
    EXPECT_NEAR (velocity->getTable (0)->getEntry (127), 0.5f, 0.01f);
    EXPECT_EQ (w->getValuePopupText(), "gain 50%") << "the script's text for the dragged point";

    const auto quieter = playMiddleC();
    // Half the gain is 20 x log10(0.5) = -6.02 dB. The tolerance of 0.3 dB covers the pixel
    // rounding of the drag.
    const auto change = 20.0 * std::log10 (quieter / reference);
    RecordProperty ("levelChangeDb", juce::String (change, 3).toStdString());
    EXPECT_NEAR (change, -6.0, 0.3);
}

// While a point is dragged inside the interface only the interface's popup
// shows: the editor draws no box of its own there, as it does outside.
TEST_F (DataWrappers, WhileAPointIsDraggedInTheInterfaceOnlyItsPopupShows)
{
    build (scriptPopup);
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();
    ASSERT_NE (editor, nullptr);

    // The editor's own box in a colour nothing else has.
    const juce::Colour marker (0xffff00ff);
    // An editor that belongs to no wrapper, for comparison: here its own box has to appear.
    TableEditor outside (nullptr, nullptr);

    for (auto* e : { editor, &outside })
        e->setColour (TableEditor::overlayBackgroundColourId, marker);

    // The interface's popup becomes a child of the tile, so the tile is where popups are counted.
    // It doesn't own the host, which the fixture still holds.
    FloatingTile tile (processor.get(), nullptr, {});
    tile.setSize (300, 420);
    tile.addAndMakeVisible (*host);
    tile.addAndMakeVisible (outside);
    outside.setBounds (10, 290, 256, 128);
    OnDesktop shown (tile);
    Mouse mouse (tile);

    // Draws the editor into an image and counts the pixels that have exactly the marker colour.
    // Zero means that the editor drew no box.
    const auto boxPixels = [&] (TableEditor& e)
    {
        const auto image = e.createComponentSnapshot (e.getLocalBounds());
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y) == marker ? 1 : 0;

        return n;
    };

    const auto popupsInTile = [&]
    {
        int n = 0;

        for (auto* c : tile.getChildren())
            n += dynamic_cast<ValuePopup*> (c) != nullptr && c->isVisible() ? 1 : 0;

        return n;
    };

    // The editor outside comes first: the popup of the interface fades out slowly and could
    // otherwise still be counted in the other case.
    for (auto* e : { &outside, editor })
    {
        SCOPED_TRACE (e == editor ? "inside the interface" : "outside");
        const int last = e->getNumDragPoints() - 1;
        ASSERT_GE (last, 1);
        const auto from = tile.getLocalPoint (e, e->getPointPosition (last)).toFloat() + juce::Point<float> (-1.0f, 1.0f);
        const auto to = from + juce::Point<float> (0.0f, 40.0f);

        // The steps are sent one by one and the button stays down, because the box and the popup
        // have to be looked at in the middle of the drag.
        mouse.move (from);
        mouse.down (from);
        mouse.drag (from + juce::Point<float> (0.0f, 20.0f));
        mouse.drag (to);
        test::pump (100);

        if (e == editor)
        {
            EXPECT_EQ (boxPixels (*e), 0) << "no box of the editor's own";
            ASSERT_NE (w->getCurrentValuePopup(), nullptr);
            EXPECT_TRUE (w->getCurrentValuePopup()->getCurrentText().startsWith ("gain ")) << w->getCurrentValuePopup()->getCurrentText();
            EXPECT_EQ (popupsInTile(), 1);
        }
        else
        {
            EXPECT_GT (boxPixels (*e), 0) << "the editor's own box";
            EXPECT_EQ (popupsInTile(), 0);
        }

        mouse.up (to);
        test::pump (50);
    }

    // The popup fades out of the tile before the tile goes.
    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr
                                               && ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
    test::pump (300);
    // Taken out while both exist. The tile is destroyed at the end of this test, the host only in
    // TearDown().
    tile.removeChildComponent (host.get());
}

TEST_F (DataWrappers, ALineDrawnAcrossThePackSetsItsValues)
{
    auto* w = wrapper<SliderPackWrapper> ("Pack");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getSliderPack();
    ASSERT_NE (pack, nullptr);
    auto* sp = dynamic_cast<ScriptingApi::ScriptSliderPack*> (w->getScriptComponent());
    // The widget works on the model's own data, so the values drawn with the mouse can be read
    // from the script component.
    ASSERT_EQ (pack->getData(), &sp->getSliderPackData());
    ASSERT_EQ (pack->getNumSliders(), 8);

    OnDesktop shown (*host);
    Mouse mouse (*host);

    // From near the bottom at the left to near the top at the right.
    const auto area = pack->getBounds().toFloat();
    const juce::Point<float> from (area.getX() + 2.0f, area.getBottom() - 5.0f);
    const juce::Point<float> to (area.getRight() - 2.0f, area.getY() + 5.0f);
    // The right button draws a line over all sliders, unlike a plain drag that starts on one of
    // them. The 16 steps are twice the number of sliders.
    mouse.dragFromTo (from, to, juce::ModifierKeys::rightButtonModifier, 16);
    orva::test::pump (100);

    auto& data = sp->getSliderPackData();

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // The height of the line at the middle of bar i: 0.5 / 8 = 0.0625 for the first and 7.5 /
        // 8 = 0.9375 for the last. The margins at the line's ends are left to the tolerance.
        const float expected = ((float) i + 0.5f) / 8.0f;
        EXPECT_NEAR (data.getValue (i), expected, 0.12f);

        if (i > 0)
        {
            // The tolerance is almost as large as the rise of 0.125 from bar to bar, so two
            // neighbours could pass with equal values. This check demands a real rise.
            EXPECT_GT (data.getValue (i), data.getValue (i - 1));
        }
    }
}

TEST_F (DataWrappers, ThePopupTextComesFromTheScriptUnlessTheEngineIsBusy)
{
    build (scriptPopup);
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();

    // The engine is free once the scripting thread's own jobs (the interface's
    // timers) are done, and those kept waiting by a hold run first after it.
    const auto fromScript = [w] (float x, float y, const char* text)
    {
        // Asks again until the script's text comes, since each request made while the lock is
        // taken gets the editor's text instead.
        return test::pumpUntil ([&] { return w->getTextForTablePopup (x, y) == text; });
    };

    EXPECT_TRUE (fromScript (1.0f, 0.5f, "gain 50%"));

    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread: it is re-entrant, so this thread could still take
    // it if it held it itself.
    std::thread other ([&]
    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (processor.get(), LockHelpers::ScriptLock));
        held = true;

        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Without waiting for the flag the request below could come before the other thread has the
    // lock, and get the script's text.
    while (! held.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Asked once and without a wait. The call has to return while the lock is held: release is set
    // only afterwards, so a call that waited for the lock would never come back.
    EXPECT_EQ (w->getTextForTablePopup (1.0f, 0.5f), editor->getPointText (1.0f, 0.5f));
    release = true;
    other.join();

    EXPECT_TRUE (fromScript (0.25f, 0.75f, "gain 75%"));
}

TEST_F (DataWrappers, PopupTextsOfFunctionsThatAreMissingFailOrReturnNumbersAndOfABentCurve)
{
    struct Case
    {
        const char* script;
        const char* expected; // null: the editor's own text
    };

    // Without a function, or with one that fails before its return, the editor's own text is used.
    // A returned number becomes text: 0.75 + 0.75 gives "1.5".
    for (const auto& c : { Case { "", nullptr },
                           Case { "t.setTablePopupFunction(function(x, y) { var a = []; a[2000000] = x; return \"set\"; });", nullptr },
                           Case { "t.setTablePopupFunction(function(x, y) { return x + y; });", "1.5" } })
    {
        SCOPED_TRACE (c.script);
        build (c.script);
        // Checks for a failed compile here, since an assertion inside build() doesn't end this
        // test.
        ASSERT_FALSE (HasFatalFailure());
        auto* w = wrapper<TableWrapper> ("Curve");
        ASSERT_NE (w, nullptr);
        // Taken from the same editor and point, so the expected text follows whatever format the
        // editor uses.
        const auto own = w->getTableEditor()->getPointText (0.75f, 0.75f);

        // A script's text once the engine is free (the interface's timers may hold it).
        if (c.expected != nullptr)
            EXPECT_TRUE (test::pumpUntil ([&] { return w->getTextForTablePopup (0.75f, 0.75f) == c.expected; }));
        else
            EXPECT_EQ (w->getTextForTablePopup (0.75f, 0.75f), own);
    }

    auto* w = wrapper<TableWrapper> ("Curve");
    // Calls the wrapper as the editor would, without a mouse. The curve's 0.456 is shown as a
    // rounded percentage, and the popup stands at the point moved by the area's origin: 100 + 30
    // and 200 + 40.
    w->curveAdjusted ({ 30, 40 }, 0.456f);
    EXPECT_EQ (w->getValuePopupText(), "46%");
    EXPECT_EQ (w->computeValuePopupPosition ({ 100, 200, 50, 50 }), juce::Point<int> (130, 240));

    w->pointGrabbed ({ 30, 40 }, 0.5f, 0.25f);
    // For a grabbed point the popup stands 20 px higher than for a bent curve, 200 + 40 - 20 =
    // 220. The text is again the last case's x + y, here 0.5 + 0.25.
    EXPECT_EQ (w->computeValuePopupPosition ({ 100, 200, 50, 50 }), juce::Point<int> (130, 220));
    EXPECT_EQ (w->getValuePopupText(), "0.75");
}

TEST_F (DataWrappers, TheWidgetsTakeTheComponentsColoursAndTheRangeFollowsTheScript)
{
    build ("t.set(\"bgColour\", 0xFF102030); t.set(\"itemColour\", 0xFF405060); t.set(\"itemColour2\", 0xFF708090);\n"
           "p.set(\"bgColour\", 0xFF111111); p.set(\"itemColour\", 0xFF222222);\n"
           "p.set(\"itemColour2\", 0xFF333333); p.set(\"textColour\", 0xFF444444);\n"
           "p.set(\"min\", 1); p.set(\"max\", 0);");

    auto* editor = wrapper<TableWrapper> ("Curve")->getTableEditor();
    auto* pack = wrapper<SliderPackWrapper> ("Pack")->getSliderPack();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (pack, nullptr);

    struct Case
    {
        juce::Component* widget;
        int colourId;
        juce::uint32 argb;
        // Set for the colours that the pack must also hand to its sliders.
        bool onEverySlider;
    };

    for (const auto& c : { Case { editor, TableEditor::backgroundColourId, 0xFF102030, false },
                           Case { editor, TableEditor::fillColourId, 0xFF405060, false },
                           Case { editor, TableEditor::lineColourId, 0xFF708090, false },
                           Case { pack, juce::Slider::backgroundColourId, 0xFF111111, false },
                           Case { pack, juce::Slider::thumbColourId, 0xFF222222, true },
                           Case { pack, juce::Slider::textBoxOutlineColourId, 0xFF333333, false },
                           Case { pack, juce::Slider::trackColourId, 0xFF444444, true } })
    {
        SCOPED_TRACE (juce::String::toHexString (c.colourId).toStdString());
        EXPECT_EQ (c.widget->findColour (c.colourId).getARGB(), c.argb);

        if (c.onEverySlider)
        {
            // findColour() doesn't ask the parent by default, so the slider must have been given
            // the colour itself. Slider 7 is the last of the eight, which shows that the colours
            // reach the end of the row.
            EXPECT_EQ (pack->getSlider (7)->findColour (c.colourId).getARGB(), c.argb);
        }
    }

    // min 1 and max 0 give the range 1 to 1.
    EXPECT_EQ (pack->getData()->getRange(), juce::Range<double> (1.0, 1.0));

    // A live change reaches the data through the wrapper.
    auto* sp = dynamic_cast<ScriptingApi::ScriptSliderPack*> (wrapper<SliderPackWrapper> ("Pack")->getScriptComponent());
    {
        // Both limits change under one hold of the lock, which is gone before the wait so that the
        // update can run.
        const juce::ScopedLock sl (LockHelpers::getLockForType (processor.get(), LockHelpers::ScriptLock));
        sp->setScriptObjectPropertyWithChangeMessage ("min", -2.0);
        sp->setScriptObjectPropertyWithChangeMessage ("max", 2.0);
    }

    // The lower limit is read from the first slider and the upper one from the last, so the new
    // range has to reach both ends of the pack.
    EXPECT_TRUE (pumpUntil ([&] { return pack->getSlider (0)->getMinimum() == -2.0 && pack->getSlider (7)->getMaximum() == 2.0; }, 5000));
    EXPECT_EQ (pack->getData()->getRange(), juce::Range<double> (-2.0, 2.0));
}

TEST_F (DataWrappers, APackOnOtherDataKeepsItsRangeAndARefreshFollowsTheNumberOfValues)
{
    // q shows data that the script made with its own range. The limits set on q afterwards differ
    // from it, so the check below can tell which of the two was kept.
    build ("const var d = Engine.createSliderPackData(); d.setRange(0, 10, 1);\n"
           "const var q = Content.addSliderPack(\"Other\", 10, 270); q.referToData(d);\n"
           "q.set(\"min\", -5); q.set(\"max\", 5); q.set(\"stepSize\", 0.5);");

    auto* other = wrapper<SliderPackWrapper> ("Other");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getSliderPack()->getData()->getRange(), juce::Range<double> (0.0, 10.0));

    auto* w = wrapper<SliderPackWrapper> ("Pack");
    auto* pack = w->getSliderPack();
    auto* sp = dynamic_cast<ScriptingApi::ScriptSliderPack*> (w->getScriptComponent());
    ASSERT_EQ (pack->getNumSliders(), 8);

    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (processor.get(), LockHelpers::ScriptLock));
        // Changes the number in the data directly, without going through the component's
        // sliderAmount property.
        sp->getSliderPackData().setNumSliders (16);
    }

    // The 0 doesn't matter here: the refresh itself has to make the widget match its data, from 8
    // sliders to 16.
    w->applyValue (0);
    EXPECT_EQ (pack->getNumSliders(), 16);
}

TEST_F (DataWrappers, DraggingOneSliderSendsItsIndexToTheModelAndTheControlCallback)
{
    // The callback writes the value it gets into the tooltip, where the test can read it. For a
    // pack this value is the index of the slider that moved, not the slider's height.
    build ({}, "if (number == p) p.set(\"tooltip\", \"index \" + value);");
    auto* w = wrapper<SliderPackWrapper> ("Pack");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getSliderPack();
    auto* sp = w->getScriptComponent();

    OnDesktop shown (*host);
    Mouse mouse (*host);

    // Slider 3 of 8 equal bars, dragged from the top down to a quarter.
    const auto bar = pack->getSlider (3)->getBounds().translated (pack->getX(), pack->getY()).toFloat();
    // The drag ends three quarters of the way down the bar, which leaves 0.25 of the range from 0
    // to 1. The slider's bounds were moved by the pack's position because the mouse works relative
    // to the host.
    mouse.dragFromTo ({ bar.getCentreX(), bar.getY() + 2.0f }, { bar.getCentreX(), bar.getY() + bar.getHeight() * 0.75f });

    EXPECT_TRUE (pumpUntil ([&] { return sp->getScriptObjectProperty ("tooltip").toString() == "index 3"; }, 5000))
        << sp->getScriptObjectProperty ("tooltip").toString();
    EXPECT_NEAR (dynamic_cast<ScriptingApi::ScriptSliderPack*> (sp)->getSliderPackData().getValue (3), 0.25f, 0.05f);
    // The neighbour still has its first value of 1.0, so a plain drag changes just the slider it
    // started on.
    EXPECT_EQ (dynamic_cast<ScriptingApi::ScriptSliderPack*> (sp)->getSliderPackData().getValue (2), 1.0f);
}

TEST_F (DataWrappers, SnapValuesSetByTheScriptReachTheEditorAtOnce)
{
    build ({});
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();
    auto* table = dynamic_cast<ScriptingApi::ScriptTable*> (w->getScriptComponent());

    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (processor.get(), LockHelpers::ScriptLock));
        // One snap position in the middle of the table, at 128 of the editor's 256 px.
        table->setSnapValues (juce::Array<juce::var> { 0.5 });
    }

    // Lets the new positions reach the editor before the click, which has to find them there.
    pump (200);

    OnDesktop shown (*host);
    Mouse mouse (*host);

    // A click 5 px right of the snap position, on empty space below the line, adds a point there.
    mouse.click ({ (float) editor->getX() + 133.0f, (float) editor->getY() + 110.0f });

    // The X server hands the click over when it gets to it.
    EXPECT_TRUE (pumpUntil ([&] { return editor->getEditedTable()->getGraphPoints().size() == 3; }, 5000));

    // The table starts with its two end points, so the added one is in the middle, at index 1.
    const auto& points = editor->getEditedTable()->getGraphPoints();
    ASSERT_EQ (points.size(), 3);
    // Without the snap the click at 133 px would give 133 / 256 = 0.52, far outside what this
    // comparison allows.
    EXPECT_FLOAT_EQ (points[1].x, 0.5f);
}

} // namespace
} // namespace orva::test
