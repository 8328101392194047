// A script table connected to a velocity modulator on the piano, heard: a
// restored interface whose table holds a flat curve at 0.5 halves the level
// of a note at full velocity.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptTable.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <cmath>

namespace orva {
namespace {

// Measures that a script table reaches the sound of the module it is connected to. The fixture
// loads an embedded instrument, puts a velocity modulator into the piano's gain chain and compiles
// a script whose table names that modulator by its id. The test plays the same note before and
// after a stored interface with a flat curve is restored and compares the two levels. The
// modulator is in its chain before the script is compiled, because the script refers to it by
// name.
class ScriptTableHeard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = test::findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        // The blocks are rendered back to back without waiting for a clock, so the processor is
        // told that it runs offline.
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        velocity = new VelocityModulator (processor.get(), "TableCurve", piano->getGainChain()->getNumVoices(), Modulation::GainMode);
        piano->getGainChain()->getHandler()->add (velocity, nullptr);
        // On before the first measurement, so that the two levels differ by the curve alone.
        velocity->setAttribute (VelocityModulator::UseTable, 1.0f, juce::dontSendNotification);

        auto* chain = processor->getMainSynthChain();
        script = new JavascriptMidiProcessor (processor.get(), "Curves");
        script->setOwnerSynth (chain);
        chain->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        ASSERT_TRUE (script->parseSnippetsFromString ("const var t = Content.addTable(\"Curve\", 0, 0);\n"
                                                      "t.set(\"processorId\", \"TableCurve\");\n"
                                                      "function onNoteOn() {}\nfunction onNoteOff() {}\n"
                                                      "function onController() {}\nfunction onTimer() {}\n"
                                                      "function onControl(number, value) {}\n", true));
        const auto result = script->compileInternal();
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so the processor may
        // still be null here.
        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    /** The RMS of middle C at full velocity past its attack, then released to silence. */
    double playMiddleC()
    {
        // 60 blocks of 512 samples are 30720 samples, or 0.64 s at 48 kHz. The first four blocks,
        // about 43 ms, are rendered but not measured.
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        double sum = 0.0;
        int count = 0;

        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            // Without this the note-on would be sent again with each block.
            midi.clear();

            if (b < 4)
                continue;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);

            count += 2 * block;
        }

        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        // Another 0.64 s lets the release fade, so that the tail of this note does not add to the
        // next measurement.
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

    // Declared before the processor and so destroyed after it: the folder outlasts whatever uses
    // it.
    test::ScopedAppDataFolder appData { "table-heard" };
    std::unique_ptr<FrontendProcessor> processor;
    // Plain pointers into the processor's chains, which the fixture never deletes.
    ModulatorSampler* piano = nullptr;
    VelocityModulator* velocity = nullptr;
    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (ScriptTableHeard, ARestoredFlatHalfCurveIsSixDecibelsQuieterAtFullVelocity)
{
    auto* table = dynamic_cast<ScriptingApi::ScriptTable*> (script->getScriptingContent()->getComponentWithName ("Curve").get());
    ASSERT_NE (table, nullptr);
    // The same object, not an equal copy: a curve written through the component is the one the
    // modulator reads.
    ASSERT_EQ (table->getCurrentTable(), velocity->getTable (0));

    const auto reference = playMiddleC();
    // Rules out silence, which would make the ratio below meaningless.
    ASSERT_GT (reference, 1.0e-4);

    // The interface as a user preset stores it, its table holding a flat 0.5.
    MidiTable flat;
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.5f, 0.5f });
    points.add ({ 1.0f, 0.5f, 0.5f });
    flat.setGraphPoints (points, -1);

    auto stored = script->getScriptingContent()->exportAsValueTree();
    auto control = stored.getChildWithProperty ("id", "Curve");
    ASSERT_TRUE (control.isValid());
    control.setProperty ("data", flat.exportData(), nullptr);

    script->getScriptingContent()->restoreAllControlsFromPreset (stored);
    EXPECT_NEAR (velocity->getTable (0)->getEntry (127), 0.5f, 1.0e-6f);

    const auto quieter = playMiddleC();
    // Half the amplitude is 20 * log10(0.5) = -6.02 dB. The tolerance of 0.3 dB accepts ratios
    // from about 0.484 to 0.519.
    const auto change = 20.0 * std::log10 (quieter / reference);
    RecordProperty ("levelChangeDb", juce::String (change, 3).toStdString());
    EXPECT_NEAR (change, -6.0, 0.3);
}

} // namespace
} // namespace orva
