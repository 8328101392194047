// Interface controls bound to the piano's modules, heard in its output: a
// control's attribute set as the host and the views set it reaches the module
// or the macro it drives.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/MacroControlBroadcaster.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"

#include <cmath>

namespace orva {
namespace {

// Compiles a small script with three knobs into an embedded instrument, moves each knob through
// the script processor's attributes, and checks the result by rendering a note or reading back the
// driven value. SetUp builds the instrument and must finish before the helpers run, since they use
// its processor, piano and script pointers. The test takes a reference level first, and each later
// step starts from the state the previous one left. After a bypass change, settle() has to run
// before the next playMiddleC(), so that the note is rendered in the new state.
class ScriptControlsHeard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = test::findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        script = new test::TestScriptProcessor (processor.get(), "Controls");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        const auto result = script->setScriptAndCompile (
            "const var gain = Content.addTestComponent(\"GainKnob\", 0, 0);\n"
            "gain.set(\"processorId\", \"Piano\"); gain.set(\"parameterId\", \"Gain\");\n"
            "const var bypass = Content.addTestComponent(\"BypassKnob\", 0, 0);\n"
            "bypass.set(\"processorId\", \"Piano\"); bypass.set(\"parameterId\", \"Bypass\");\n"
            "const var macro = Content.addTestComponent(\"MacroKnob\", 0, 0);\n"
            "macro.set(\"macroControl\", \"Macro 3\");\n"
            "function onControl(number, value)\n{\nTest.record(number.get(\"id\"));\n}\n");
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
        // Drops whatever was recorded during compilation, so the final check for an empty record
        // counts only what the knob moves cause.
        script->clearRecords();
    }

    struct Heard
    {
        double rms = 0.0;
        float peak = 0.0f;
    };

    /** Middle C at velocity 100 past its attack, then released to silence. */
    Heard playMiddleC()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        double sum = 0.0;
        int count = 0;
        Heard heard;

        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            // The buffer is reused for each block; without clearing it the note-on would be sent
            // again every time.
            midi.clear();

            // Skips the first 4 blocks, 2048 samples or about 43 ms, leaving 56 blocks for
            // measurement. With two channels, count ends at 56 * 2 * 512 = 57344.
            if (b < 4)
                continue;

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto s = buffer.getSample (ch, i);
                    sum += (double) s * s;
                    heard.peak = std::max (heard.peak, std::abs (s));
                }
            }

            count += 2 * block;
        }

        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // Renders the release unmeasured, 640 ms of it, so that this note's tail does not leak
        // into the next measurement.
        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }

        heard.rms = std::sqrt (sum / count);
        return heard;
    }

    /** The control's attribute, as the host and the view set it. */
    void setControl (const char* name, float value)
    {
        const int index = script->getScriptingContent()->getComponentIndex (name);
        ASSERT_GE (index, 0);
        script->setAttribute (index, value, juce::sendNotificationAsync);
    }

    /** Silent blocks until the piano's voices were stopped and its rendering follows its bypass. */
    void settle()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        // The sleep gives other threads time between blocks. The loop stops as soon as both flags
        // agree, and gives up after 2000 rounds, so a bypass that never takes effect fails the
        // assertion below instead of hanging.
        for (int i = 0; i < 2000 && piano->isSkippingRendering() != piano->isBypassed(); ++i)
        {
            processor->processBlock (buffer, midi);
            juce::Thread::sleep (1);
        }

        ASSERT_EQ (piano->isSkippingRendering(), piano->isBypassed());
    }

    static double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    // Declared before the processor, so it is destroyed after it and the folder outlives the
    // instrument.
    test::ScopedAppDataFolder appData { "controls-heard" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* piano = nullptr;
    test::TestScriptProcessor* script = nullptr;
};

TEST_F (ScriptControlsHeard, GainBypassAndMacro)
{
    piano->setAttribute (ModulatorSynth::Gain, 0.316f, juce::dontSendNotification);
    const auto reference = playMiddleC();
    ASSERT_GT (reference.peak, 0.01f);

    setControl ("GainKnob", 0.1f);
    EXPECT_FLOAT_EQ (piano->getAttribute (ModulatorSynth::Gain), 0.1f);
    const auto quieter = playMiddleC();
    // The level should follow the gain ratio: 20 * log10(0.1 / 0.316) is about -10 dB.
    EXPECT_NEAR (decibels (quieter.rms / reference.rms), -10.0, 0.3);

    // The knob value is continuous but the bypass is a switch: 0.7 has to turn it on, and 0.3
    // further down has to turn it off.
    setControl ("BypassKnob", 0.7f);
    EXPECT_TRUE (piano->isBypassed());
    settle();
    // The tiny offset keeps the logarithm finite for pure silence, giving -240 dB for a peak of
    // zero.
    EXPECT_LT (decibels (playMiddleC().peak + 1e-12), -90.0);

    setControl ("BypassKnob", 0.3f);
    EXPECT_FALSE (piano->isBypassed());
    settle();
    EXPECT_GT (playMiddleC().peak, 0.01f);

    setControl ("MacroKnob", 64.0f);
    auto* macros = processor->getMacroManager().getMacroChain();
    // Macro data is indexed from zero, so "Macro 3" is index 2. The knob's 64 is expected to
    // arrive unscaled.
    EXPECT_FLOAT_EQ (macros->getMacroControlData (2)->getCurrentValue(), 64.0f);

    // none of the three reached onControl, now or later on the scripting thread
    juce::Thread::sleep (50);
    orva::test::pump (50);
    EXPECT_TRUE (script->getRecords().isEmpty()) << script->getRecordedValues().joinIntoString ("|");
}

} // namespace
} // namespace orva
