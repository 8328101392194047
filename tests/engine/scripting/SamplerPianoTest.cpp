// The Sampler object's sound selection over the piano's sample map (eight
// velocity layers a key), and a volume written to middle C's sounds heard:
// middle C 6 dB quieter, its neighbour D unchanged; the map loaded again by
// the script while a chord rings fades the chord out without a click.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/objects/ScriptingSamplerSound.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva
{
namespace
{

constexpr double selectionRate = 48000.0;
constexpr int selectionBlock = 512;

class SamplerPiano : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = test::findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);
        processor->setNonRealtime (true);
        processor->prepareToPlay (selectionRate, selectionBlock);

        script = new JavascriptMidiProcessor (processor.get(), "Sounds");
        script->setOwnerSynth (piano);
        piano->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        ASSERT_TRUE (script->parseSnippetsFromString ("\nfunction onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\n"
                                                      "function onController()\n{\n}\nfunction onTimer()\n{\n}\n"
                                                      "function onControl(number, value)\n{\n}\n", true));
        const auto r = script->compileInternal();
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    juce::var evaluate (const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        return script->getScriptEngine()->evaluate (expression);
    }

    void renderBlock (juce::MidiBuffer& midi, std::vector<float>* left = nullptr)
    {
        juce::AudioSampleBuffer buffer (2, selectionBlock);
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();

        if (left != nullptr)
            left->insert (left->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + selectionBlock);

        lastPeak = buffer.getMagnitude (0, selectionBlock);
    }

    int activeVoices() const
    {
        int n = 0;

        for (int v = 0; v < piano->getNumVoices(); ++v)
            if (auto* voice = dynamic_cast<ModulatorSamplerVoice*> (piano->getVoice (v)); voice != nullptr && voice->isActive())
                ++n;

        return n;
    }

    /** The key at velocity 100: the RMS of the left channel from 40 ms to
        0.5 s, then the key is let go and the output left to fall silent. */
    double rmsOf (int key)
    {
        std::vector<float> left;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 94), 0); // one layer, no crossfade

        const int numBlocks = (int) (0.5 * selectionRate) / selectionBlock;

        for (int b = 0; b < numBlocks; ++b)
            renderBlock (midi, b >= 4 ? &left : nullptr);

        midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
        int quietBlocks = 0;

        for (int b = 0; b < 4000 && (activeVoices() > 0 || quietBlocks < 20); ++b)
        {
            renderBlock (midi);
            quietBlocks = lastPeak < 1.0e-5f ? quietBlocks + 1 : 0;
        }

        EXPECT_EQ (activeVoices(), 0);

        double sum = 0.0;

        for (auto x : left)
            sum += (double) x * (double) x;

        return std::sqrt (sum / (double) left.size());
    }

    test::ScopedAppDataFolder appData { "sampler-piano" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* piano = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    float lastPeak = 0.0f;
};

TEST_F (SamplerPiano, SelectionsCountTheVelocityLayersOfEachKey)
{
    const struct
    {
        const char* pattern;
        int count;
    } steps[] = { { "_60_", 8 }, { "add:_61_", 16 }, { "sub:_60_", 8 } };

    for (const auto& step : steps)
    {
        evaluate ("Sampler.selectSounds(\"" + juce::String (step.pattern) + "\")");
        EXPECT_EQ ((int) evaluate ("Sampler.getNumSelectedSounds()"), step.count) << step.pattern;
    }

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((int) evaluate ("Sampler.createListFromScriptSelection()[" + juce::String (i) + "].get(Sampler.Root)"), 61) << i;

    // A handle per sound of the map, in the sampler's order.
    const auto all = evaluate ("Sampler.createSelectionFromIndexes(-1)");
    ASSERT_TRUE (all.isArray());
    ASSERT_EQ (all.size(), piano->getNumSounds());
    EXPECT_EQ (piano->getNumSounds(), 88 * 8);

    for (int i = 0; i < all.size(); ++i)
    {
        auto* handle = dynamic_cast<ScriptingObjects::ScriptingSamplerSound*> (all[i].getObject());
        ASSERT_NE (handle, nullptr) << i;
        EXPECT_EQ (handle->getSound(), piano->getSamplerSound (i)) << i;
    }
}

TEST_F (SamplerPiano, AVolumeWrittenToMiddleCsSoundsIsHeardOnMiddleCAlone)
{
    const auto c = rmsOf (60), d = rmsOf (62);
    ASSERT_GT (c, 1.0e-3);
    ASSERT_GT (d, 1.0e-3);

    // Played again unchanged, the keys measure the same.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rmsOf (60) / c), 0.0, 0.01);

    evaluate ("Sampler.selectSounds(\"_60_\")");
    evaluate ("Sampler.setSoundPropertyForSelection(Sampler.Volume, -6)");

    // While the sampler still preloads, the write waits for the loading thread.
    const auto written = [this]
    {
        for (int i = 0; i < piano->getNumSounds(); ++i)
            if (auto* s = piano->getSamplerSound (i); s != nullptr && s->getRootNote() == 60
                                                          && (double) s->getSampleProperty (SampleIds::Volume) != -6.0)
                return false;

        return true;
    };

    juce::MidiBuffer none;

    for (int i = 0; i < 2000 && ! written(); ++i)
    {
        renderBlock (none);
        test::pump (1);
    }

    ASSERT_TRUE (written());

    const auto quieterC = juce::Decibels::gainToDecibels (rmsOf (60) / c);
    const auto sameD = juce::Decibels::gainToDecibels (rmsOf (62) / d);
    EXPECT_NEAR (quieterC, -6.0, 0.1);
    EXPECT_NEAR (sameD, 0.0, 0.1);
    RecordProperty ("middleCChangeDb", juce::String (quieterC, 3).toStdString());
    RecordProperty ("keyDChangeDb", juce::String (sameD, 3).toStdString());
}

/** The largest step between two neighbouring samples from start to end: a cut voice shows as one. */
float largestStep (const std::vector<float>& x, size_t start, size_t end)
{
    float step = 0.0f;

    for (auto i = std::max<size_t> (start, 1); i < end && i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));

    return step;
}

// The script loads the map the piano plays while a chord rings: the voices
// fade out (no step above 1.5 times the chord's own largest one, which a cut
// would pass), nothing is loaded again, and the next note sounds.
TEST_F (SamplerPiano, LoadingItsMapWhileAChordRingsFadesTheChordAndTheNextNoteSounds)
{
    std::vector<ModulatorSamplerSound*> soundsBefore;

    for (int i = 0; i < piano->getNumSounds(); ++i)
        soundsBefore.push_back (piano->getSamplerSound (i));

    ASSERT_FALSE (soundsBefore.empty());

    juce::MidiBuffer midi;

    for (int key : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 94), 0); // one layer, no crossfade

    std::vector<float> heard;
    constexpr int held = 40;

    for (int b = 0; b < held; ++b)
        renderBlock (midi, &heard);

    const auto loadAt = heard.size();
    ASSERT_EQ (activeVoices(), 4);
    ASSERT_GT (lastPeak, 0.02f);

    const auto mapId = evaluate ("Sampler.getCurrentSampleMapId()").toString();
    ASSERT_TRUE (mapId.isNotEmpty());
    evaluate ("Sampler.loadSampleMap(Sampler.getCurrentSampleMapId());");

    // A job queued behind the load on the loading thread: once it ran, so did the load.
    std::atomic<bool> behind { false };
    piano->callWithVoicesKilled ([&behind] (ModulatorSampler*) { behind = true; return true; }, true);

    for (int b = 0; b < 4000 && ! behind.load(); ++b)
    {
        renderBlock (midi, &heard);
        juce::Thread::sleep (1); // the loading thread waits for the silence
    }

    ASSERT_TRUE (behind.load()) << "the load never ran";
    renderBlock (midi, &heard);

    EXPECT_EQ (activeVoices(), 0) << "the held chord was stopped";
    EXPECT_EQ (lastPeak, 0.0f);

    const auto ownStep = largestStep (heard, loadAt - 10 * selectionBlock, loadAt);
    const auto fadeStep = largestStep (heard, loadAt, heard.size());
    EXPECT_LE (fadeStep, 1.5f * ownStep) << "own " << ownStep;
    RecordProperty ("fadeStepToOwnStep", juce::String (fadeStep / ownStep, 3).toStdString());

    // The same chord cut off at its loudest sample would be caught.
    auto loudest = loadAt - 10 * selectionBlock;

    for (auto i = loudest; i < loadAt; ++i)
        if (std::abs (heard[i]) > std::abs (heard[loudest]))
            loudest = i;

    auto cut = heard;
    std::fill (cut.begin() + (std::ptrdiff_t) loudest + 1, cut.end(), 0.0f);
    EXPECT_GT (largestStep (cut, loudest, loudest + 2), 1.5f * ownStep);

    // The map that played is the one that plays: the same sounds.
    EXPECT_EQ (evaluate ("Sampler.getCurrentSampleMapId()").toString(), mapId);
    ASSERT_EQ ((size_t) piano->getNumSounds(), soundsBefore.size());

    for (size_t i = 0; i < soundsBefore.size(); ++i)
        EXPECT_EQ (piano->getSamplerSound ((int) i), soundsBefore[i]) << i;

    for (int key : { 48, 55, 60, 64 })
        midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);

    renderBlock (midi);
    EXPECT_GT (rmsOf (62), 1.0e-3) << "the next note sounds";
}

} // namespace
} // namespace orva
