// A controller learned on a knob of the interface's Volume control is kept in
// the processor's state: a fresh instance restored from it offers "Remove CC
// 21" and plays controller 21 at 0 and 127 at the levels of the knob's range
// ends, and the built plug-in keeps it when the render rig loads and saves
// the state.

#include "tests/interface/controls/ControlsFixture.h"
#include "tests/test-tools/RenderRigFixture.h"
#include "tests/test-tools/SavedPluginState.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orva
{
namespace
{

using test::pump;
using test::pumpUntil;

/** The rig's folder and runs, used from a test of another fixture. */
struct Rig : public test::RenderRigFixture
{
    void TestBody() override {}

    using test::RenderRigFixture::SetUp;
    using test::RenderRigFixture::TearDown;
    using test::RenderRigFixture::file;
    using test::RenderRigFixture::path;
    using test::RenderRigFixture::run;
    using test::RenderRigFixture::readWav;
    using test::RenderRigFixture::linkPianoSamples;
};

/** Replaces the plug-in's own chunk inside a state the rig saved. The chunk
    is the processor's state followed by what the plug-in wrapper appends. */
bool replaceChunk (const juce::File& saved, const juce::MemoryBlock& processorState, const juce::File& out)
{
    juce::MemoryBlock bytes;

    if (! saved.loadFileAsData (bytes))
        return false;

    auto host = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;

    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return false;

    const auto own = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
    juce::MemoryOutputStream ownBytes;
    own.writeToStream (ownBytes);

    if (! own.hasType ("ControlData") || ownBytes.getDataSize() > chunk.getSize())
        return false;

    juce::MemoryOutputStream replaced;
    replaced.write (processorState.getData(), processorState.getSize());
    replaced.write (static_cast<const char*> (chunk.getData()) + ownBytes.getDataSize(), chunk.getSize() - ownBytes.getDataSize());

    component->deleteAllTextElements();
    component->addTextElement (replaced.getMemoryBlock().toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return out.replaceWithData (result.getData(), result.getSize());
}

constexpr double noteStart = 0.1, noteEnd = 1.1;

/** RMS in dB of the left channel while the note is held, past its attack. */
double heldLevel (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto start = (int) ((noteStart + 0.2) * rate), length = (int) (0.5 * rate);
    return juce::Decibels::gainToDecibels (audio.getRMSLevel (0, start, juce::jmin (length, audio.getNumSamples() - start)), -300.0f);
}

class LearnedState : public test::ControlsFixture
{
protected:
    /** The instance's output for controller 21 at the value at 0 s (none for
        -1) and middle C from 0.1 s to 1.1 s, rendered here. */
    static juce::AudioBuffer<float> renderHere (FrontendProcessor& p, int ccValue)
    {
        const int numBlocks = (int) ((noteEnd + 0.2) * rate) / block;
        juce::AudioBuffer<float> all (2, numBlocks * block), buffer (2, block);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            const auto first = b * block;
            const auto noteOn = (int) (noteStart * rate), noteOff = (int) (noteEnd * rate);

            if (b == 0 && ccValue >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, ccValue), 0);

            if (noteOn >= first && noteOn < first + block)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), noteOn - first);

            if (noteOff >= first && noteOff < first + block)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), noteOff - first);

            buffer.clear();
            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, first, buffer, ch, 0, block);

            test::dispatchWaitingMessages();
        }

        return all;
    }
};

/** The index of the interface's control of that name, -1 when none. */
int controlIndex (JavascriptMidiProcessor& front, const char* name)
{
    auto* content = front.getScriptingContent();

    for (int i = 0; i < content->getNumComponents(); ++i)
        if (content->getComponent (i)->getName().toString() == name)
            return i;

    return -1;
}

TEST_F (LearnedState, AControllerLearnedOnTheVolumeKnobIsRestoredAndHeard)
{
    // A knob that drives the interface's own Volume control, from -12 to 0 dB.
    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    const int volume = controlIndex (*front, "Volume");
    ASSERT_GE (volume, 0);

    auto& knob = window->gain;
    knob.setup (front, volume, "Volume");
    knob.setMode (OvSlider::Linear, -12.0, 0.0);
    auto& handler = automation();
    const auto gainAt = [] (double dB) { return (float) juce::Decibels::decibelsToGain (dB); };

    // Learn through the knob's menu, then controller 21 comes.
    for (int attempt = 0; attempt < 3 && ! handler.isLearnPending(); ++attempt)
    {
        test::ChooseMenuItem chooser ([] (juce::Component& m) { return m.getNumChildComponents() > 0 ? m.getChildComponent (0) : nullptr; });
        test::clickAt (knob.getScreenBounds().getCentre(), 3);
        pumpUntil ([&] { return handler.isLearnPending(); }, 13000);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
    }

    ASSERT_TRUE (handler.isLearnPending());
    render (1, [] (int, juce::MidiBuffer& midi) { midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 0), 0); });
    ASSERT_EQ (handler.getMidiControllerNumber (front, volume), 21);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (piano->getAttribute (ModulatorSynth::Gain) - gainAt (-12.0)) < 1e-4f; }, 5000))
        << "the knob's range, through the Volume control: " << piano->getAttribute (ModulatorSynth::Gain);

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    // A fresh instance restored from it.
    test::ScopedAppDataFolder freshData ("engine-controls-fresh");
    std::unique_ptr<FrontendProcessor> fresh;
    ASSERT_TRUE (test::makeEmbeddedInstrument (freshData, juce::File (OV_INSTRUMENT_SAMPLES), fresh));
    fresh->setNonRealtime (true);
    fresh->prepareToPlay (rate, block);
    auto* freshPiano = test::findModule<ModulatorSampler> (*fresh, "Piano");
    auto* freshFront = fresh->getFrontInterfaceScript();
    ASSERT_TRUE (freshPiano != nullptr && freshFront != nullptr);

    // The levels of the range ends, without a controller.
    freshPiano->setAttribute (ModulatorSynth::Gain, gainAt (-12.0), juce::dontSendNotification);
    const auto lowEnd = heldLevel (renderHere (*fresh, -1), rate);
    freshPiano->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    const auto highEnd = heldLevel (renderHere (*fresh, -1), rate);
    ASSERT_GT (highEnd, -60.0) << "the note sounds";
    EXPECT_NEAR (highEnd - lowEnd, 12.0, 0.5);

    fresh->setStateInformation (state.getData(), (int) state.getSize());
    pump (200);
    auto& freshHandler = *fresh->getMacroManager().getMidiControlAutomationHandler();
    ASSERT_EQ (freshHandler.getMidiControllerNumber (freshFront, volume), 21) << fresh->getStateRestoreErrors().joinIntoString ("\n");

    {
        OvSlider freshKnob ("Volume");
        freshKnob.setMode (OvSlider::Linear, -12.0, 0.0);
        freshKnob.setup (freshFront, volume, "Volume");
        EXPECT_TRUE (test::itemTexts (createLearnMenu (freshKnob)).contains ("Remove CC 21"));
    }

    // Controller 21 at each end moves the knob, and the knob the piano's level.
    for (const int cc : { 0, 127 })
    {
        SCOPED_TRACE ("controller 21 at " + juce::String (cc));
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, cc), 0);
        fresh->processBlock (buffer, midi);
        const auto expected = gainAt (cc == 0 ? -12.0 : 0.0);
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (freshPiano->getAttribute (ModulatorSynth::Gain) - expected) < 1e-4f; }, 5000));

        EXPECT_NEAR (heldLevel (renderHere (*fresh, -1), rate), cc == 0 ? lowEnd : highEnd, 0.5)
            << "the range ends: " << lowEnd << " and " << highEnd << " dB";
    }

    fresh.reset();

    // The built plug-in keeps it: the rig loads the state and saves it again.
    Rig rig;
    rig.SetUp();
    rig.linkPianoSamples();

    const auto defaults = rig.run ({ test::tessaroBundle, "--save-state", rig.path ("default.state") });
    ASSERT_EQ (defaults.exitCode, 0) << defaults.err;
    ASSERT_TRUE (replaceChunk (rig.file ("default.state"), state, rig.file ("learned.state")));

    const auto again = rig.run ({ test::tessaroBundle, "--load-state", rig.path ("learned.state"), "--save-state", rig.path ("again.state") });
    ASSERT_EQ (again.exitCode, 0) << again.err;
    const auto kept = test::SavedState::read (rig.file ("again.state")).controlData.getChildWithName ("MidiAutomation");
    ASSERT_EQ (kept.getNumChildren(), 1) << kept.toXmlString();
    EXPECT_EQ ((int) kept.getChild (0)["Controller"], 21);
    EXPECT_EQ (kept.getChild (0)["Processor"].toString(), "Interface");
    EXPECT_EQ (kept.getChild (0)["Attribute"].toString(), "Volume");
    EXPECT_EQ ((double) kept.getChild (0)["Start"], -12.0);
    EXPECT_EQ ((double) kept.getChild (0)["End"], 0.0);

    rig.TearDown();
}

} // namespace
} // namespace orva
