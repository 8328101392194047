// The table and slider-pack wrappers in an interface over the piano: a table
// connected to a velocity modulator, edited with the mouse and heard; a line
// drawn across a slider pack; the table's popup text from the script, and
// the editor's own while the engine is busy.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/tools/widgets/DesktopMouse.h"

#include "ov_core/modulation/ModulatorChain.h"
#include "ov_core/processors/MidiProcessorChain.h"
#include "ov_core/threads/LockHelpers.h"
#include "ov_modules/modulators/VoiceStartModulators.h"
#include "scripting/JavascriptThreadPool.h"
#include "scripting/interface/ScriptSliderPack.h"
#include "scripting/interface/ScriptTable.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/view/ScriptContentComponent.h"
#include "scripting/view/SliderPackWrapper.h"
#include "scripting/view/TableWrapper.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace orva::test
{
namespace
{

using TableWrapper = ScriptCreatedComponentWrappers::TableWrapper;
using SliderPackWrapper = ScriptCreatedComponentWrappers::SliderPackWrapper;

// Builds a piano with a velocity modulator and a script whose table is tied to that modulator,
// then an interface host over the script. The raw pointers refer to modules handed to the
// processor's chains; the fixture never deletes them.
class DataWrappers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        // Added before the script is compiled, because the script's table names this modulator by
        // its id.
        velocity = new VelocityModulator (processor.get(), "VelocityCurve", piano->getGainChain()->getNumVoices(), Modulation::GainMode);
        piano->getGainChain()->getHandler()->add (velocity, nullptr);
        // With the table in use, a change to its curve alters the gain of a note, which is what
        // playMiddleC measures.
        velocity->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);

        auto* chain = processor->getMainSynthChain();
        script = new JavascriptMidiProcessor (processor.get(), "Curves");
        script->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        ASSERT_TRUE (script->parseSnippetsFromString (
            "const var t = Content.addTable(\"Curve\", 10, 10);\n"
            "t.set(\"width\", 256); t.set(\"height\", 128);\n"
            "t.set(\"processorId\", \"VelocityCurve\");\n"
            "t.setTablePopupFunction(function(x, y) { return \"gain \" + Math.round(y * 100) + \"%\"; });\n"
            "const var p = Content.addSliderPack(\"Pack\", 10, 160);\n"
            "p.set(\"width\", 240); p.set(\"height\", 100); p.set(\"sliderAmount\", 8);\n"
            "p.set(\"min\", 0); p.set(\"max\", 1);\n"
            "function onNoteOn() {}\nfunction onNoteOff() {}\n"
            "function onController() {}\nfunction onTimer() {}\n"
            "function onControl(number, value) {}\n", true));
        // Compiled directly, so that the result is at hand and a script error stops the setup with
        // its message.
        const auto result = script->compileInternal();
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();

        // Made after the compile, when the script's components exist for it to wrap.
        host = std::make_unique<ScriptContentComponent> (*script);
        host->setBounds (0, 0, 300, 280);
    }

    void TearDown() override
    {
        // The host refers to the script, so it goes while the processor that holds the script is
        // still alive.
        host = nullptr;

        // The processor is null when loading the instrument failed, and TearDown runs in that case
        // too.
        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    template <typename W>
    W* wrapper (const char* name) const
    {
        // Gives null when the component's wrapper is of another type than W, so callers check the
        // result before use.
        return dynamic_cast<W*> (host->getWrapper (script->getScriptingContent()->getComponentIndex (name)));
    }

    /** The RMS of middle C at full velocity past its attack, then released to silence. */
    double playMiddleC()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        double sum = 0.0;
        int count = 0;

        // 60 blocks of 512 samples last 0.64 seconds at 48 kHz.
        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            // Cleared after the first block, or the note would start again in each one.
            midi.clear();

            // The first four blocks, 2048 samples or about 43 ms, hold the attack and are left out
            // of the sum.
            if (b < 4)
                continue;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

            count += 2 * block;
        }

        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // Another 0.64 seconds let the note fade, so that the next call does not measure its tail.
        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }

        // count covers both channels of the 56 measured blocks: 56 * 2 * 512 = 57344 samples.
        return std::sqrt (sum / count);
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    // Declared before the processor and so destroyed after it: the folder outlasts whatever uses
    // it.
    ScopedAppDataFolder appData { "data-wrappers" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* piano = nullptr;
    VelocityModulator* velocity = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    std::unique_ptr<ScriptContentComponent> host;
};

// The same note is measured before and after the drag. Half the gain gives 20 * log10 (0.5), about
// -6.02 dB, well within the tolerance of 0.3 around -6.
TEST_F (DataWrappers, DraggingTheTablesEndPointToHalfHeightMakesAFullVelocityNoteSixDecibelsQuieter)
{
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getEditedTable(), velocity->getTable (0));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 10, 256, 128));

    const auto reference = playMiddleC();
    // The level is a divisor below, so a silent piano has to stop the test here.
    ASSERT_GT (reference, 1.0e-4);

    OnDesktop shown (*host);
    Mouse mouse (*host);

    const int last = editor->getNumDragPoints() - 1;
    ASSERT_GE (last, 1);
    // Point positions are relative to the editor, and adding its position turns them into the
    // host's coordinates, in which the mouse works.
    const auto from = (editor->getPointPosition (last) + editor->getPosition()).toFloat();
    const auto to = juce::Point<float> (from.x, (float) editor->getY() + (float) editor->getHeight() * 0.5f);
    // The offsets keep the press inside the editor, whose right edge is exclusive. A point in the
    // top right corner would lie at x = 10 + 256 = 266, one pixel outside; the press lands at 265.
    mouse.dragFromTo (from + juce::Point<float> (-1.0f, 1.0f), to + juce::Point<float> (-1.0f, 0.0f));
    // Runs the message loop so that anything the drag posted is handled before the table is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    // A full velocity of 127 reads this last entry.
    EXPECT_NEAR (velocity->getTable (0)->getEntry (127), 0.5f, 0.01f);

    const auto quieter = playMiddleC();
    const auto change = 20.0 * std::log10 (quieter / reference);
    RecordProperty ("levelChangeDb", juce::String (change, 3).toStdString());
    EXPECT_NEAR (change, -6.0, 0.3);
}

TEST_F (DataWrappers, ALineDrawnAcrossThePackSetsItsValues)
{
    auto* w = wrapper<SliderPackWrapper> ("Pack");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getSliderPack();
    ASSERT_NE (pack, nullptr);
    auto* sp = dynamic_cast<ScriptingApi::ScriptSliderPack*> (w->getScriptComponent());
    // The widget must edit the script component's own data, because the values are read from there
    // below.
    ASSERT_EQ (pack->getData(), &sp->getSliderPackData());
    ASSERT_EQ (pack->getNumSliders(), 8);

    OnDesktop shown (*host);
    Mouse mouse (*host);

    // From near the bottom at the left to near the top at the right.
    const auto area = pack->getBounds().toFloat();
    const juce::Point<float> from (area.getX() + 2.0f, area.getBottom() - 5.0f);
    const juce::Point<float> to (area.getRight() - 2.0f, area.getY() + 5.0f);
    // The drag is made in 16 steps, two for each of the 8 sliders.
    mouse.dragFromTo (from, to, juce::ModifierKeys::rightButtonModifier, 16);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    auto& data = sp->getSliderPackData();

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // The height of an ideal diagonal at the middle of slider i: 0.0625 for the first and
        // 0.9375 for the last. The drawn line stops 5 of 100 pixels short of the top and bottom,
        // which the tolerance allows for.
        const float expected = ((float) i + 0.5f) / 8.0f;
        EXPECT_NEAR (data.getValue (i), expected, 0.12f);

        if (i > 0)
        {
            // The tolerance is nearly the 0.125 between neighbours, so the rising order is checked
            // separately.
            EXPECT_GT (data.getValue (i), data.getValue (i - 1));
        }
    }
}

TEST_F (DataWrappers, ThePopupTextComesFromTheScriptUnlessTheEngineIsBusy)
{
    auto* w = wrapper<TableWrapper> ("Curve");
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTableEditor();

    EXPECT_EQ (w->getTextForTablePopup (1.0f, 0.5f), "gain 50%");

    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread: JUCE's critical sections are re-entrant, so one
    // held by this thread would not keep it out.
    std::thread other ([&]
    {
        const juce::ScopedLock sl (LockHelpers::getLockForType (processor.get(), LockHelpers::ScriptLock));
        held = true;

        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Without this wait the popup could be asked for before the lock is taken.
    while (! held.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The call has to return without waiting for the script lock. The other thread lets go only
    // once release is set below, so a call that waited here would never end.
    EXPECT_EQ (w->getTextForTablePopup (1.0f, 0.5f), editor->getPointText (1.0f, 0.5f));
    release = true;
    other.join();

    // With the lock free again, the script's function answers: 0.75 * 100 rounds to 75.
    EXPECT_EQ (w->getTextForTablePopup (0.25f, 0.75f), "gain 75%");
}

} // namespace
} // namespace orva::test
