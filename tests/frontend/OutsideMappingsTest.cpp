// Mappings from outside data (a host's chunk, a user preset) drive only what
// the piano's interface could map itself: its learnable controls, in their
// ranges. A mapping of the sampler's gain, the master gain, the envelope's
// release or the sampler's purge flag, preload size or voice limit is
// refused and named; a mapping of the interface's own Volume knob is kept,
// its range limited to the knob's; nothing refused is saved again.

#include <gtest/gtest.h>

#include <cfloat>

#include "tests/ControllerMappings.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"

#include "frontend/FrontendProcessor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {
namespace {

/** What the sampler, the envelope and the root hold that no mapping may change. */
struct Untouched
{
    // Takes a snapshot that can be compared with a later one. Modules are found by name and
    // parameters by their identifier, so a reordered parameter list doesn't disturb it.
    static Untouched of (FrontendProcessor& p)
    {
        auto* piano = test::findModule<ModulatorSampler> (p, "Piano");
        auto* envelope = test::findModule<Processor> (p, "DefaultEnvelope");
        auto* root = p.getMainSynthChain();
        const auto value = [] (Processor* m, const char* id) { return m->getAttribute (findParameterIndex (m, id)); };

        // Fills the struct by position: the order here must match the order in which the fields
        // are declared.
        return { value (piano, "Gain"), value (root, "Gain"), value (envelope, "Release"),
                 value (piano, "Purged"), value (piano, "PreloadSize"), value (piano, "VoiceLimit") };
    }

    bool operator== (const Untouched& o) const
    {
        // Exact comparison is intended: a refused mapping must not move a value even slightly.
        return pianoGain == o.pianoGain && masterGain == o.masterGain && release == o.release && purged == o.purged
            && preload == o.preload && voiceLimit == o.voiceLimit;
    }

    float pianoGain, masterGain, release, purged, preload, voiceLimit;
};

/** The pedal and controller 1 on six things past the interface; two of the interface's knobs. */
juce::ValueTree hostileMappings()
{
    // The first six entries are to be refused, the last two kept with other ranges. Their order
    // counts, as the checks expect controller 21 before 22.
    juce::ValueTree v ("MidiAutomation");
    v.appendChild (test::controllerMapping (64, "Piano", "Gain", 0.0, 1000.0), nullptr);
    v.appendChild (test::controllerMapping (1, "Master Chain", "Gain", 0.0, 10.0), nullptr);
    v.appendChild (test::controllerMapping (1, "DefaultEnvelope", "Release", 0.0, 1e9), nullptr);
    v.appendChild (test::controllerMapping (64, "Piano", "Purged", 0.0, 1.0), nullptr);
    v.appendChild (test::controllerMapping (1, "Piano", "PreloadSize", 0.0, 1e9), nullptr);
    v.appendChild (test::controllerMapping (64, "Piano", "VoiceLimit", 0.0, 1e6), nullptr);
    // The knob runs from -100 to 0, so this range only touches its upper end. The next one, 0 to
    // 1e9, overlaps its knob's range and is cut to 0 to 20000.
    v.appendChild (test::controllerMapping (21, "Interface", "Volume", 0.0, 1e6), nullptr);
    v.appendChild (test::controllerMapping (22, "Interface", "Release", 0.0, 1e9), nullptr);
    return v;
}

// One text for each refused entry of hostileMappings(), in the wording of the messages. A further
// hostile mapping needs its line here, or its refusal goes unchecked.
const char* const refusedTargets[] = { "controller 64 on \"Piano\" \"Gain\"", "controller 1 on \"Master Chain\" \"Gain\"",
                                       "controller 1 on \"DefaultEnvelope\" \"Release\"", "controller 64 on \"Piano\" \"Purged\"",
                                       "controller 1 on \"Piano\" \"PreloadSize\"", "controller 64 on \"Piano\" \"VoiceLimit\"" };

/** The gestures: the Volume knob's own, and one that no control offers. */
juce::ValueTree hostileMpe()
{
    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", true, nullptr);
    // setProperty returns the tree, which allows the chaining. The excessive time tests the limit;
    // the other gesture's 5.0 is an ordinary value, so only its missing control can get it
    // refused.
    v.appendChild (juce::ValueTree ("Processor").setProperty ("ID", "VolumeMPE", nullptr).setProperty ("SmoothingTime", 1e9, nullptr), nullptr);
    v.appendChild (juce::ValueTree ("Processor").setProperty ("ID", "LooseMPE", nullptr).setProperty ("SmoothingTime", 5.0, nullptr), nullptr);
    return v;
}

// Builds the embedded piano with two gesture modulators and holds the checks shared by both ways
// in, the host's chunk and the user preset.
class OutsideMappings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointers without checking them.
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        auto* piano = test::findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        auto* gain = dynamic_cast<Chain*> (piano->getChildProcessor (ModulatorSynth::GainModulation));
        ASSERT_NE (gain, nullptr);
        // Both modules really exist in the piano's gain chain. LooseMPE is therefore refused for
        // lack of a control that offers it, not because its module can't be found.
        volumeMpe = new MPEEnvelopeModulator (processor.get(), "VolumeMPE", 8, Modulation::GainMode);
        looseMpe = new MPEEnvelopeModulator (processor.get(), "LooseMPE", 8, Modulation::GainMode);
        gain->getHandler()->add (volumeMpe, nullptr);
        gain->getHandler()->add (looseMpe, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (44100.0, 512);

        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
    }

    MidiControllerAutomationHandler& automation() { return *processor->getMacroManager().getMidiControlAutomationHandler(); }

    // The index is what a mapping stores as its attributeIndex; -1 means that no control has this
    // name.
    int controlIndex (const char* name) const
    {
        auto* content = front->getScriptingContent();

        for (int i = 0; i < content->getNumComponents(); ++i)
            if (content->getComponent (i)->getName().toString() == name)
                return i;

        return -1;
    }

    /** The two knob mappings and nothing else, the ranges limited to the knobs'. */
    void expectOnlyTheKnobs()
    {
        const auto entries = automation().getAllEntries();
        // Fatal because the entries are indexed below. Like the other assertions in these helpers,
        // it ends the helper and not the test.
        ASSERT_EQ (entries.size(), 2u);
        EXPECT_EQ (entries[0].controllerNumber, 21);
        EXPECT_EQ (entries[0].targetProcessor.get(), front);
        EXPECT_EQ (entries[0].attributeIndex, controlIndex ("Volume"));
        EXPECT_EQ (entries[0].valueRange.start, -100.0) << "0 to 1e6 lies outside the knob: it takes the knob's range";
        EXPECT_EQ (entries[0].valueRange.end, 0.0);
        EXPECT_EQ (entries[1].controllerNumber, 22);
        EXPECT_EQ (entries[1].attributeIndex, controlIndex ("Release"));
        EXPECT_EQ (entries[1].valueRange.start, 0.0);
        EXPECT_EQ (entries[1].valueRange.end, 20000.0);
        EXPECT_EQ (automation().exportAsValueTree().getNumChildren(), 2) << "nothing refused is saved again";

        auto& mpe = automation().getMpeData();
        ASSERT_EQ (mpe.size(), 1);
        EXPECT_EQ (mpe.getModulator (0), volumeMpe);
        // The stored 1e9 is cut to 20000, so a gesture that is kept still has its values limited.
        EXPECT_FLOAT_EQ (volumeMpe->getAttribute (MPEEnvelopeModulator::SmoothingTime), 20000.0f);
        // The stored data says 5; the module still at 200 shows that nothing of a refused gesture
        // was applied.
        EXPECT_FLOAT_EQ (looseMpe->getAttribute (MPEEnvelopeModulator::SmoothingTime), 200.0f);
    }

    /** Controller 1 and the pedal moved: nothing past the interface changes. */
    void moveTheControllers()
    {
        const auto before = Untouched::of (*processor);
        juce::AudioSampleBuffer buffer (2, 512);

        // Goes to both ends of the controller range, so a mapping that had slipped through would
        // move its target whatever value it started from.
        for (const int value : { 127, 0, 127 })
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, value), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, value), 8);
            buffer.clear();
            processor->processBlock (buffer, midi);
            // Delivers what the block posted to the message thread; without it a late change would
            // escape the comparison.
            test::dispatchWaitingMessages();
        }

        EXPECT_TRUE (Untouched::of (*processor) == before);
    }

    // The origin is the prefix of each message, "State chunk" or "User preset", and ties the
    // refusal to the way the data came in.
    static void expectEachNamed (const juce::StringArray& lines, const juce::String& origin)
    {
        const auto text = lines.joinIntoString ("\n");

        for (const auto* target : refusedTargets)
        {
            int found = 0;

            // The condition as a whole chooses between 1 and 0. Exactly one match is expected, so
            // a refusal reported twice fails as well as one that is missing.
            for (const auto& l : lines)
                found += l.startsWith (origin) && l.contains (target) && l.contains ("mapping skipped") ? 1 : 0;

            EXPECT_EQ (found, 1) << target << "\n" << text;
        }

        // Two spellings of the limited value are accepted, because the text form of 1e9 may or may
        // not use an exponent.
        EXPECT_TRUE (text.contains (origin + ": MPE data: the gesture \"LooseMPE\": no control of the interface offers it")) << text;
        EXPECT_TRUE (text.contains (origin + ": MPE data: the gesture \"VolumeMPE\": \"SmoothingTime\" 1e+09 lies outside")
                     || text.contains (origin + ": MPE data: the gesture \"VolumeMPE\": \"SmoothingTime\" 1000000000 lies outside")) << text;
    }

    // Declared first and so destroyed last: the folder is still there while the processor shuts
    // down.
    test::ScopedAppDataFolder appData { "outside-mappings" };
    std::unique_ptr<FrontendProcessor> processor;
    // These three point to modules inside the processor and are valid only as long as it lives.
    JavascriptMidiProcessor* front = nullptr;
    MPEEnvelopeModulator* volumeMpe = nullptr;
    MPEEnvelopeModulator* looseMpe = nullptr;
};

TEST_F (OutsideMappings, AHostsChunkMapsOnlyWhatTheInterfaceCould)
{
    juce::MemoryBlock saved;
    // Starts from a chunk the processor wrote itself and swaps two subtrees, so the mappings are
    // the only thing that can be objected to.
    processor->getStateInformation (saved);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_TRUE (state.hasType ("ControlData"));

    // The saved trees go first; otherwise the chunk would hold two children of the same type.
    state.removeChild (state.getChildWithName ("MidiAutomation"), nullptr);
    state.removeChild (state.getChildWithName ("MPEData"), nullptr);
    state.appendChild (hostileMappings(), nullptr);
    state.appendChild (hostileMpe(), nullptr);

    juce::MemoryOutputStream out;
    state.writeToStream (out);
    // Has to exist before the restore, so that it catches the lines logged during it.
    test::LogLines log;
    processor->setStateInformation (out.getData(), (int) out.getDataSize());
    // The MPE data arrives through the message loop after setStateInformation has returned, so the
    // checks must wait for it.
    ASSERT_TRUE (test::pumpUntil ([&] { return automation().getMpeData().size() == 1; }));

    expectOnlyTheKnobs();
    expectEachNamed (processor->getStateRestoreErrors(), "State chunk");

    // Each refusal must be found in two places: the processor's error list and the log.
    for (const auto& line : processor->getStateRestoreErrors())
        EXPECT_TRUE (log.get().contains (line)) << line;

    moveTheControllers();

    // The kept mapping drives the Volume knob, and the knob the piano: 127 is 0 dB.
    auto* piano = test::findModule<ModulatorSampler> (*processor, "Piano");
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    // 127 is the top of the kept range of -100 to 0, so the knob goes to 0 dB, which is a linear
    // gain of 10^(0/20) = 1.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (midi.getNumEvents(), 0) << "consumed";
    // Polls because knob and piano gain follow on the message loop and not within the block.
    ASSERT_TRUE (test::pumpUntil ([&] { return front->getAttribute (controlIndex ("Volume")) == 0.0f
                                               && std::abs (piano->getAttribute (ModulatorSynth::Gain) - 1.0f) < 1e-4f; }));

    // What the next save writes: the two knobs only.
    juce::MemoryBlock again;
    processor->getStateInformation (again);
    const auto written = juce::ValueTree::readFromData (again.getData(), again.getSize());
    // Eight mappings and two gestures went in; two and one come out, so a host's project doesn't
    // carry the refused ones on.
    EXPECT_EQ (written.getChildWithName ("MidiAutomation").getNumChildren(), 2);
    EXPECT_EQ (written.getChildWithName ("MPEData").getNumChildren(), 1);
}

TEST_F (OutsideMappings, AUserPresetMapsOnlyWhatTheInterfaceCould)
{
    processor->getMacroManager().setMacroEnabledOnFrontend (true);

    auto preset = UserPresetFiles::createPresetTree (processor.get());
    // As with the chunk, the preset's own trees make way for the hostile ones and the rest stays
    // as created.
    preset.removeChild (preset.getChildWithName ("MidiAutomation"), nullptr);
    preset.removeChild (preset.getChildWithName ("MPEData"), nullptr);
    preset.appendChild (hostileMappings(), nullptr);
    preset.appendChild (hostileMpe(), nullptr);

    // Macro 1 sweeps the sampler's gain and the Volume knob over the float range.
    juce::String macros ("<macro_controls>");

    // Writes eight macros, of which only the first has targets: one past the interface and one on
    // the Volume knob.
    for (int i = 0; i < 8; ++i)
        macros << "<macro name=\"Macro " << (i + 1) << "\" value=\"0\" midi_cc=\"-1\">"
               << (i == 0 ? juce::String ("<controlled_parameter id=\"Piano\" parameter=\"0\" parameter_name=\"Gain\" min=\"0\" max=\"1000\" low=\"0\" high=\"1000\"/>"
                                          "<controlled_parameter id=\"Interface\" parameter=\"" + juce::String (controlIndex ("Volume"))
                                          + "\" parameter_name=\"Volume\" min=\"-3.4e38\" max=\"3.4e38\" low=\"-3.4e38\" high=\"3.4e38\"/>")
                           : juce::String())
               << "</macro>";

    macros << "</macro_controls>";
    preset.removeChild (preset.getChildWithName ("macro_controls"), nullptr);
    preset.appendChild (juce::ValueTree::fromXml (macros), nullptr);

    auto& presets = processor->getUserPresetHandler();
    // The load must succeed as a whole: refused mappings are left out and reported, not treated as
    // a failed preset.
    ASSERT_TRUE (presets.loadUserPresetFromValueTree (preset, false));
    // Waits for the gesture and both controller connections, since expectOnlyTheKnobs() looks at
    // each of them.
    ASSERT_TRUE (test::pumpUntil ([&] { return automation().getMpeData().size() == 1 && automation().getNumActiveConnections() == 2; }));

    expectOnlyTheKnobs();
    expectEachNamed (presets.getLastLoadRefusals(), "User preset");

    auto* macro = processor->getMainSynthChain()->getMacroControlData (0);
    // One of the two targets is left. Index 0 is the macro that the messages call "Macro 1".
    ASSERT_EQ (macro->getNumParameters(), 1);
    EXPECT_EQ (macro->getParameter (0)->getProcessor(), front);
    // The sweep from -3.4e38 to 3.4e38 covers the whole knob and is cut to its range of -100 to 0.
    EXPECT_EQ (macro->getParameter (0)->getSweepRange().start, -100.0);
    EXPECT_EQ (macro->getParameter (0)->getSweepRange().end, 0.0);
    EXPECT_TRUE (presets.getLastLoadRefusals().joinIntoString ("\n").contains ("User preset: Macro 1: the target Piano (Gain)"))
        << presets.getLastLoadRefusals().joinIntoString ("\n");

    // Run after the macro checks, so it covers the preset's controller mappings with its macros
    // loaded as well.
    moveTheControllers();
}

} // namespace
} // namespace orva
