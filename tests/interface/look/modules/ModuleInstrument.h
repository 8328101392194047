/*
 * Gives panel tests a running instrument, an editor window to look at, and a way to push audio and
 * MIDI through it. SetUp builds the processor, hangs the modules into its chains, prepares it for
 * playback and creates the editor. A test then calls showLayout to put a tile on screen and render
 * to feed the modules, in either order. The tile, the editor and the modules all hang off the one
 * processor, so TearDown releases them before it.
 */
#pragma once

// The embedded piano with the modules the module panels show: a wavetable
// synth beside the piano, with an AHDSR envelope and an MPE modulator in its
// gain chain, an MPE modulator in its pitch chain and an analyser effect;
// shown in the product's editor on the test's X display.

#include <gtest/gtest.h>

#include "interface/floating_tiles/FloatingTile.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/convolution_analysis/AnalyserEffect.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <cmath>
#include <cstring>

namespace orva::test
{

/** A bank of one table of `size` values from f (i) for every key, each
    played at its key's pitch. */
inline juce::ValueTree singleTableBank (int size, const std::function<float (int)>& f)
{
    // Four bytes per float, zeroed first: 128 values make a block of 512 bytes.
    juce::MemoryBlock mb ((size_t) size * 4, true);

    for (int i = 0; i < size; ++i)
    {
        const auto v = f (i);
        // The offset is in bytes, so value 3 fills bytes 12 to 15.
        std::memcpy (static_cast<char*> (mb.getData()) + i * 4, &v, 4);
    }

    juce::ValueTree bank ("wavetables");

    // Notes 0 to 127 get a child with the same data, so no key is left without a table.
    for (int note = 0; note < 128; ++note)
    {
        juce::ValueTree child ("wavetable");
        child.setProperty ("data", mb, nullptr);
        child.setProperty ("amount", 1, nullptr);
        child.setProperty ("noteNumber", note, nullptr);
        bank.appendChild (child, nullptr);
    }

    return bank;
}

class ModuleInstrument : public ::testing::Test
{
protected:
    static constexpr double rate = 44100.0;
    static constexpr int block = 256;

    void SetUp() override
    {
        makeWindowManagerAtoms();
        // A fatal assertion here ends SetUp and skips the test body, but TearDown still runs and
        // has to cope with members that are still null.
        ASSERT_TRUE (makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));

        auto* mc = static_cast<MainController*> (processor.get());
        wavetable = new WavetableSynth (mc, "Wavetable", 8);
        processor->getMainSynthChain()->getHandler()->add (wavetable, nullptr);

        auto* gain = dynamic_cast<Chain*> (wavetable->getChildProcessor (ModulatorSynth::GainModulation));
        auto* pitch = dynamic_cast<Chain*> (wavetable->getChildProcessor (ModulatorSynth::PitchModulation));
        // The casts give null if a child is not a Chain, so this has to come before the handlers
        // are used.
        ASSERT_TRUE (gain != nullptr && pitch != nullptr);

        envelope = new AhdsrEnvelope (mc, "Envelope", 8, Modulation::GainMode);
        gain->getHandler()->add (envelope, nullptr);
        gainMpe = new MPEEnvelopeModulator (mc, "GainMPE", 8, Modulation::GainMode);
        gain->getHandler()->add (gainMpe, nullptr);
        pitchMpe = new MPEEnvelopeModulator (mc, "PitchMPE", 8, Modulation::PitchMode);
        pitch->getHandler()->add (pitchMpe, nullptr);

        analyser = new AnalyserEffect (mc, "Analyser");
        wavetable->getEffectChain()->getHandler()->add (analyser, nullptr);

        // One full sine cycle: index 32 gives 1, 64 about 0 and 96 gives -1. Index 128 would be 0
        // again, so the table loops without a jump.
        wavetable->loadBankTree (singleTableBank (128, [] (int i) { return std::sin (juce::MathConstants<float>::twoPi * (float) i / 128.0f); }));

        // Set before prepareToPlay, so preparation already runs in offline mode.
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        // The caller owns the editor JUCE returns. If it is of another type the cast gives null
        // and the assertion below fails.
        editor.reset (dynamic_cast<FrontendProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        // The order matters: the desktop window refers to the editor, the tile is a child of the
        // editor and holds the processor, and the editor needs its processor until it is gone.
        shown = nullptr;
        root = nullptr;
        editor = nullptr;
        processor = nullptr;
        pump (50);
    }

    /** A root tile in the editor at the area, loaded from the layout, on screen. */
    FloatingTile& showLayout (const juce::String& json, juce::Rectangle<int> area)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result.
        EXPECT_TRUE (editor->getLocalBounds().contains (area)) << editor->getLocalBounds().toString();
        // A second call destroys the tile of the first, so a reference returned earlier must not
        // be used after it.
        root = std::make_unique<FloatingTile> (processor.get(), nullptr);
        EXPECT_TRUE (root->loadFromJSON (json));
        editor->addAndMakeVisible (*root);
        root->setBounds (area);
        root->toFront (false);

        // Later calls reuse the window; it goes away in TearDown.
        if (shown == nullptr)
            shown = std::make_unique<OnDesktop> (*editor, juce::Point<int> (0, 0));

        pump (100);
        return *root;
    }

    /** Renders blocks with the MIDI of each block, pumping the message loop after each. */
    juce::AudioSampleBuffer render (int numBlocks, const std::function<void (int, juce::MidiBuffer&)>& midiForBlock = {})
    {
        // Ten blocks give 2560 samples, about 58 ms at 44100 Hz.
        juce::AudioSampleBuffer all (2, numBlocks * block);
        juce::AudioSampleBuffer buffer (2, block);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            if (midiForBlock)
                midiForBlock (b, midi);

            // The buffer is reused, so without this the last block's output would go in as input.
            buffer.clear();
            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, b * block, buffer, ch, 0, block);

            // Work the modules post to the message thread is done before the next block is
            // rendered.
            dispatchWaitingMessages();
        }

        return all;
    }

    MidiControllerAutomationHandler::MPEData& mpeData()
    {
        return processor->getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    }

    // Declared first, so the folder exists before the processor is made and outlives it.
    ScopedAppDataFolder appData { "module-panels" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    std::unique_ptr<FloatingTile> root;
    std::unique_ptr<OnDesktop> shown;
    // These five are plain pointers to modules handed to the chains: the fixture never deletes
    // them, and they are of no use once the processor is gone.
    WavetableSynth* wavetable = nullptr;
    AhdsrEnvelope* envelope = nullptr;
    MPEEnvelopeModulator* gainMpe = nullptr;
    MPEEnvelopeModulator* pitchMpe = nullptr;
    AnalyserEffect* analyser = nullptr;
};

} // namespace orva::test
