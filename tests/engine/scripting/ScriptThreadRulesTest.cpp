// Every method of every script object a MIDI script reaches, called from
// onNoteOn on the audio thread: a method declared safe there allocates
// nothing, takes no lock and opens no file; any other is refused with a
// report and gives void. A method without a declared rule fails the table.
// The objects are the engine's own registry (its API classes, the root's
// natives and native objects, the built-in classes) and what the script's
// onInit made (its constants), not a list of names. Counts allocations
// through the replaced global operators and blocking calls and file
// accesses through the wrapped C functions.

#include "tests/AllocationCounter.h"
#include "tests/RealtimeChecks.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/effects/routing_utilities/GainEffect.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/SampleMap.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/api/objects/TimerObject.h"
#include "engine/scripting/api/objects/ScriptingSamplerSound.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"

#include <atomic>
#include <map>
#include <set>

namespace orva
{
namespace
{

using test::Script;

struct Probe;

/** The probe whose case runs. */
Probe* activeProbe = nullptr;

/** Probe.start(i) and Probe.stop(result) around the call of case i: what the
    calling thread allocated, locked and opened in between, and the result. */
struct Probe : public ApiClass
{
    static constexpr int maxCases = 1024;

    struct Record
    {
        bool ran = false, voidResult = false;
        int allocations = 0, blockingCalls = 0, fileAccesses = 0;
        const char* lastCall = "";
    };

    Probe() : ApiClass (0)
    {
        addFunction1 ("start", anyThread, [] (ApiClass* o, juce::var i)
        {
            auto& p = *static_cast<Probe*> (o);
            p.current = juce::jlimit (0, maxCases - 1, (int) i);
            activeProbe = &p;
            realtime_checks::blockingCalls = 0;
            realtime_checks::fileAccesses = 0;
            realtime_checks::lastCall = "";
            allocationCount = 0;
            realtime_checks::watching = true;
            countAllocations = true;
            return juce::var();
        });

        addFunction1 ("stop", anyThread, [] (ApiClass* o, juce::var result)
        {
            countAllocations = false;
            realtime_checks::watching = false;
            auto& r = static_cast<Probe*> (o)->records[(size_t) static_cast<Probe*> (o)->current];
            r.ran = true;
            r.voidResult = result.isVoid() || result.isUndefined();
            r.allocations = allocationCount.load();
            r.blockingCalls = realtime_checks::blockingCalls.load();
            r.fileAccesses = realtime_checks::fileAccesses.load();
            r.lastCall = realtime_checks::lastCall.load();
            return juce::var();
        });

        // the graphics object a panel's paint routine receives
        addFunction1 ("graphicsOf", anyThread, [] (ApiClass*, juce::var panel)
        {
            if (auto* p = dynamic_cast<ScriptingApi::ScriptPanel*> (panel.getObject()))
                return juce::var (p->getGraphicsObject());

            return juce::var();
        });
    }

    juce::Identifier objectTypeId() const override { return "Probe"; }

    int current = 0;
    std::array<Record, maxCases> records;
};

/** The reports of the cases, by case (the running probe's current case). */
std::array<juce::String, Probe::maxCases> refusals;

void recordRefusal (const juce::String& text)
{
    const bool counting = countAllocations;
    countAllocations = false;

    if (activeProbe != nullptr)
        refusals[(size_t) activeProbe->current] = text;

    countAllocations = counting;
}

/** A scripted MIDI processor whose interpreter also sees the probe. */
class ProbedProcessor : public JavascriptMidiProcessor
{
public:
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    void registerApiClasses() override
    {
        JavascriptMidiProcessor::registerApiClasses();
        probe = new Probe();
        getScriptEngine()->addApiClass (probe.get());

        for (auto& [name, object] : natives)
            getScriptEngine()->addNativeObject (name, object);
    }

    juce::ReferenceCountedObjectPtr<Probe> probe;

    /** Objects no script call hands out here, seen by the script under their names. */
    std::vector<std::pair<juce::Identifier, juce::var>> natives;
};

/** The objects the table calls, by the script variable that holds each. */
const char* const objectsScript = R"(
const var knob = Content.addKnob("Knob", 0, 0);
const var button = Content.addButton("Button", 0, 0);
const var combo = Content.addComboBox("Combo", 0, 0);
combo.set("items", "A\nB\nC");
const var label = Content.addLabel("Label", 0, 0);
const var image = Content.addImage("Image", 0, 0);
const var table = Content.addTable("Table", 0, 0);
const var pack = Content.addSliderPack("Pack", 0, 0);
const var wave = Content.addAudioWaveform("Wave", 0, 0);
const var panel = Content.addPanel("Panel", 0, 0);
const var viewport = Content.addViewport("Viewport", 0, 0);
const var tile = Content.addFloatingTile("Tile", 0, 0);
const var midiList = Engine.createMidiList();
const var holder = Engine.createMessageHolder();
const var timer = Engine.createTimerObject();
holder.setType(3); holder.setChannel(1); holder.setControllerNumber(1); holder.setControllerValue(64);
const var heldIds = [Synth.playNote(70, 100), Synth.playNote(71, 100)];
const var packData = Engine.createSliderPackData();
const var tableData = Engine.createAndRegisterTableData(0);
const var audioFile = Engine.createAndRegisterAudioFile(0);
const var path = Content.createPath();
const var laf = Engine.createGlobalScriptLookAndFeel();
const var modulator = Synth.getModulator("Stream");
const var midiHandle = Synth.getMidiProcessor("Other");
const var childSynth = Synth.getChildSynth("Sampler");
const var matrix = Synth.getRoutingMatrix("Synth");
const var graphics = Probe.graphicsOf(panel);
const var player = Synth.getMidiPlayer("Player");
const var slot = Synth.getSlotFX("Slot");
const var effect = Synth.getEffect("Gain");
const var audioSample = Synth.getAudioSampleProcessor("File");
const var tableProcessor = Synth.getTableProcessor("TableEnvelope");
const var samplerHandle = childSynth.asSampler();
const var filterModes = Engine.getFilterModeList();
const var expansions = Engine.createExpansionHandler();
const var dspLib = Libraries.load("core");
const var dspModule = dspLib.createModule("biquad");
dspModule.prepareToPlay(44100, 512);
const var dspBuffers = [Buffer.create(512), Buffer.create(512)];
const var network = Engine.createDspNetwork("dsp");
const var dspNode = network.get("dsp");
const var dspParameter = dspNode.getParameterReference(0);
const var connection = network.get("g").getParameterReference(0).addConnectionFrom("root.Macro");
const var values = [0.5, 0.25];
values.reserve(64);
reg result = 0;
)";

/** The methods that do nothing but report why, whatever their arguments. */
const std::map<juce::String, juce::String> alwaysRefused = {
    { "Content.setToolbarProperties", "setToolbarProperties() is no longer supported: the call does nothing" },
};

/** The objects the script reaches that are not made by a call: the built-in
    classes' methods are called on a value of their kind. */
const std::map<juce::String, juce::String> receiverOf = { { "String", "\"abc\"" }, { "Array", "values" }, { "Object", "values" } };

/** The arguments of the methods that run on the audio thread and take any:
    valid ones, as a script would pass them (an array comes from onInit). */
const std::map<juce::String, juce::String> argumentsOf = {
    // Engine
    { "Engine.setHostBpm", "90" }, { "Engine.getMilliSecondsForTempo", "3" }, { "Engine.getSamplesForMilliSeconds", "10" },
    { "Engine.getMilliSecondsForSamples", "441" }, { "Engine.getQuarterBeatsForMilliSeconds", "250" },
    { "Engine.getQuarterBeatsForSamples", "44100" }, { "Engine.getSamplesForQuarterBeats", "1" },
    { "Engine.getMilliSecondsForQuarterBeats", "2" }, { "Engine.getQuarterBeatsForMilliSecondsWithTempo", "250, 90" },
    { "Engine.getQuarterBeatsForSamplesWithTempo", "44100, 90" }, { "Engine.getSamplesForQuarterBeatsWithTempo", "1, 90" },
    { "Engine.getMilliSecondsForQuarterBeatsWithTempo", "1, 90" }, { "Engine.getGainFactorForDecibels", "-6" },
    { "Engine.getDecibelsForGainFactor", "0.5" }, { "Engine.getFrequencyForMidiNoteNumber", "69" },
    { "Engine.getPitchRatioFromSemitones", "7" }, { "Engine.getSemitonesFromPitchRatio", "1.5" },
    { "Engine.getMasterPeakLevel", "0" }, { "Engine.isControllerUsedByAutomation", "7" }, { "Engine.setLatencySamples", "64" },
    { "Engine.setCompileProgress", "0.5" },
    // Synth
    { "Synth.noteOff", "61" }, { "Synth.noteOffByEventId", "heldIds[0]" }, { "Synth.noteOffDelayedByEventId", "heldIds[1], 100" },
    { "Synth.playNote", "62, 100" }, { "Synth.playNoteWithStartOffset", "1, 63, 100, 0" }, { "Synth.addNoteOn", "1, 64, 100, 0" },
    { "Synth.addNoteOff", "1, 64, 10" }, { "Synth.addVolumeFade", "Message.getEventId(), 100, -6" }, { "Synth.addPitchFade", "Message.getEventId(), 100, 0, 0" },
    { "Synth.addController", "1, 1, 64, 0" }, { "Synth.addMessageFromHolder", "holder" }, { "Synth.setVoiceGainValue", "0, 0.5" },
    { "Synth.setVoicePitchValue", "0, 1.0" }, { "Synth.startTimer", "0.5" }, { "Synth.sendController", "1, 64" },
    { "Synth.sendControllerToChildSynths", "1, 64" }, { "Synth.isKeyDown", "60" },
    { "Synth.setClockSpeed", "0" }, { "Synth.setShouldKillRetriggeredNote", "true" },
    { "Synth.setAttribute", "0, 1.0" }, { "Synth.getAttribute", "0" }, { "Synth.setMacroControl", "1, 0" },
    { "Synth.setModulatorAttribute", "1, 0, 0, 1.0" }, { "Synth.getModulatorIndex", "1, \"Stream\"" },
    // Message
    { "Message.setNoteNumber", "60" }, { "Message.setVelocity", "100" }, { "Message.setControllerNumber", "1" },
    { "Message.setControllerValue", "64" }, { "Message.ignoreEvent", "false" }, { "Message.delayEvent", "0" },
    { "Message.setChannel", "1" }, { "Message.setGain", "0" }, { "Message.setTransposeAmount", "0" },
    { "Message.setCoarseDetune", "0" }, { "Message.setFineDetune", "0" }, { "Message.setStartOffset", "0" },
    { "Message.store", "holder" }, 
    // Console
    { "Console.print", "\"x\"" }, { "Console.assertTrue", "1" }, { "Console.assertEqual", "1, 1" },
    { "Console.assertIsDefined", "1" }, { "Console.assertIsObjectOrArray", "values" }, { "Console.assertLegalNumber", "1.0" },
    // Math
    { "Math.abs", "-1" }, { "Math.randInt", "0, 10" }, { "Math.range", "5, 0, 10" }, { "Math.round", "1.5" },
    { "Math.min", "1, 2" }, { "Math.sign", "-2" }, { "Math.max", "1, 2" }, { "Math.toDegrees", "1" },
    { "Math.pow", "2, 3" }, { "Math.toRadians", "90" }, { "Math.sin", "0.5" }, { "Math.asin", "0.5" },
    { "Math.sinh", "0.5" }, { "Math.asinh", "0.5" }, { "Math.cos", "0.5" }, { "Math.acos", "0.5" },
    { "Math.cosh", "0.5" }, { "Math.acosh", "1.5" }, { "Math.tan", "0.5" }, { "Math.atan", "0.5" },
    { "Math.tanh", "0.5" }, { "Math.atanh", "0.5" }, { "Math.log", "2" }, { "Math.log10", "100" },
    { "Math.exp", "1" }, { "Math.sqr", "3" }, { "Math.sqrt", "4" }, { "Math.ceil", "1.5" }, { "Math.floor", "1.5" },
    // Colours
    { "Colours.withAlpha", "0xFF00FF00, 0.5" },
    // the root's natives and the built-in classes
    { ".charToInt", "\"A\"" }, { ".parseInt", "\"12\"" }, { ".typeof", "1" }, { "Integer.parseInt", "\"0x1F\"" },
    { "String.indexOf", "\"b\"" }, { "String.lastIndexOf", "\"b\"" }, { "String.charCodeAt", "1" },
    { "Array.contains", "0.5" }, { "Array.remove", "7" }, { "Array.push", "1" }, { "Array.insert", "0, 2" },
    { "Array.indexOf", "0.25" }, { "Array.isArray", "values" }, { "Array.sort", "" }, { "Array.reverse", "" },
    { "Array.clear", "" }, { "Object.dump", "" },
    // the buffer factory
    { "Buffer.referTo", "dspBuffers[0]" },
    // Sampler
    { "Sampler.enableRoundRobin", "false" }, { "Sampler.setActiveGroup", "1" }, { "Sampler.getRRGroupsForMessage", "60, 100" },
    { "Sampler.isMicPositionPurged", "0" }, { "Sampler.getAttribute", "0" }, { "Sampler.getAttributeId", "0" },
    { "Sampler.setAttribute", "0, 1.0" },
    // components
    { "pack.setSliderAtIndex", "0, 0.5" }, { "pack.getSliderValueAt", "0" }, { "pack.setAllValues", "0.5" },
    { "table.getTableValue", "0.5" },
    // data objects
    { "midiList.fill", "1" }, { "midiList.getValue", "3" }, { "midiList.getValueAmount", "1" }, { "midiList.getIndex", "1" },
    { "midiList.setValue", "3, 2" },
    { "holder.setNoteNumber", "60" }, { "holder.setVelocity", "100" }, { "holder.setControllerNumber", "1" },
    { "holder.setControllerValue", "64" }, { "holder.ignoreEvent", "false" }, { "holder.setChannel", "1" },
    { "holder.setGain", "0" }, { "holder.setType", "1" }, { "holder.setTransposeAmount", "0" }, { "holder.setCoarseDetune", "0" },
    { "holder.setFineDetune", "0" }, { "holder.setTimestamp", "0" },
    { "packData.setValue", "0, 0.5" }, { "packData.getValue", "0" },
    { "packData.setNumSliders", "16" }, { "tableData.getTableValueNormalised", "0.5" }, { "tableData.addTablePoint", "0.5, 0.5" },
    { "tableData.setTablePoint", "0, 0, 0.5, 0.5" },
    // module handles
    { "modulator.setAttribute", "0, 1.0" }, { "modulator.getAttribute", "0" }, { "modulator.setIntensity", "1.0" },
    { "midiHandle.setAttribute", "0, 1.0" }, { "midiHandle.getAttribute", "0" },
    { "childSynth.setAttribute", "0, 1.0" }, { "childSynth.getAttribute", "0" }, { "matrix.getSourceGainValue", "0" },
    { "effect.setAttribute", "0, 1.0" }, { "effect.getAttribute", "0" }, { "effect.setBypassed", "false" },
    { "audioSample.setAttribute", "0, 1.0" }, { "audioSample.getAttribute", "0" },
    { "slot.setAttribute", "0, 1.0" }, { "slot.getAttribute", "0" }, 
    { "tableProcessor.setAttribute", "0, 1.0" }, { "tableProcessor.getAttribute", "0" },
    { "samplerHandle.enableRoundRobin", "false" }, { "samplerHandle.setActiveGroup", "1" },
    { "samplerHandle.getRRGroupsForMessage", "60, 100" }, { "samplerHandle.isMicPositionPurged", "0" },
    { "samplerHandle.getAttribute", "0" }, { "samplerHandle.getAttributeId", "0" }, { "samplerHandle.setAttribute", "0, 1.0" },
    // other objects
    { "player.setPlaybackPosition", "0.5" }, { "player.play", "0" }, { "player.stop", "0" }, { "player.record", "0" },
    { "player.setTrack", "1" }, { "player.setSequence", "1" }, { "sound.get", "2" },
    { "Content.setToolbarProperties", "0" },
    // DSP modules
    { "dspLib.getErrorCode", "" }, { "timer.exists", "" }, { "dspModule.processBlock", "dspBuffers" }, { "dspModule.setParameter", "0, 1000" },
    { "dspModule.getParameter", "0" }, { "dspModule.setStringParameter", "0, \"x\"" }, { "dspModule.setBypassed", "false" },
    { "dspModule.getConstant", "0" }, { "dspModule.getConstantId", "0" },
    // node networks
    { "network.processBlock", "dspBuffers" }, { "connection.getLastValue", "" },
};

/** For every other case the count's worth of zeros: refused before the method runs. */
juce::String zeros (int count)
{
    juce::StringArray a;

    for (int i = 0; i < count; ++i)
        a.add ("0");

    return a.joinIntoString (", ");
}

struct Case
{
    juce::String object, method, type;
    int numArguments;
    ApiClass::ThreadRule rule;
    juce::String call;
    int host;
};

/** Which processor runs a case: the methods of a container, of a sampler and
    of a child synth (and of the sampler handle it gives) run in one that
    belongs to such a synth. */
int hostOf (const juce::String& key)
{
    if (key == "Synth.getNumChildSynths" || key == "Synth.setMacroControl")
        return 1;

    if (key.startsWith ("childSynth.") || key.startsWith ("samplerHandle."))
        return 1;

    return key.startsWith ("Sampler.") ? 2 : 0;
}

struct ScriptThreadRules : public test::ScriptMidiRig
{
    ScriptThreadRules()
    {
        refusals.fill ({});
        stream = new test::TestStream (&controller, "Stream", Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (stream, nullptr);
        addProcessor ("Other");

        sampler = new ModulatorSampler (&controller, "Sampler", 4);
        controller.getMainSynthChain()->getHandler()->add (sampler, nullptr);

        // the modules the handles of the table wrap
        synth->getEffectChain()->getHandler()->add (new GainEffect (&controller, "Gain"), nullptr);
        synth->getEffectChain()->getHandler()->add (new SlotFX (&controller, "Slot"), nullptr);
        synth->getGainChain()->getHandler()->add (new AudioFileEnvelope (&controller, "File", Modulation::GainMode), nullptr);
        synth->getGainChain()->getHandler()->add (new TableEnvelope (&controller, "TableEnvelope", 16, Modulation::GainMode), nullptr);

        hosts[0] = addHost ("Probed", synth);
        hosts[1] = addHost ("ChainHost", controller.getMainSynthChain());
        hosts[2] = addHost ("SamplerHost", sampler);
        probed = hosts[0];

        auto* player = new MidiPlayer (&controller, "Player");
        player->setOwnerSynth (synth);
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);

        processor->setBypassed (true);
        controller.prepareToPlay (sampleRate, blockSize);
        render (4); // the blocks after the change of the tree start silent

        loadOneSound();
        renderUntilRunning(); // the load suspends the audio until its job has run

        // a File object and a sampler sound: no script call of this engine hands them out
        const juce::var file (static_cast<juce::ReferenceCountedObject*> (
            new ScriptingObjects::ScriptFile (probed, folder.getChildFile ("probe.txt"))));
        const juce::var sound (static_cast<juce::ReferenceCountedObject*> (
            new ScriptingObjects::ScriptingSamplerSound (probed, sampler, sampler->getSamplerSound (0))));

        for (auto* host : hosts)
            host->natives = { { "file", file }, { "sound", sound } };

        // A stored network whose root has a parameter, for the network, node and parameter objects.
        juce::ValueTree state ("Processor"), networks ("Networks"), network ("Network"), root ("Node"), parameters ("Parameters"),
            parameter ("Parameter");
        network.setProperty ("ID", "dsp", nullptr);
        root.setProperty ("ID", "root", nullptr);
        root.setProperty ("FactoryPath", "container.chain", nullptr);
        parameter.setProperty ("ID", "Macro", nullptr);
        parameters.appendChild (parameter, nullptr);
        root.appendChild (parameters, nullptr);
        juce::ValueTree nodes ("Nodes"), gain ("Node");
        gain.setProperty ("ID", "g", nullptr);
        gain.setProperty ("FactoryPath", "core.gain", nullptr);
        nodes.appendChild (gain, nullptr);
        root.appendChild (nodes, nullptr);
        network.appendChild (root, nullptr);
        networks.appendChild (network, nullptr);
        state.appendChild (networks, nullptr);
        probed->restoreNetworks (state);
    }

    /** Renders blocks until the audio runs again (at most 5,000, a millisecond apart). */
    void renderUntilRunning()
    {
        for (int i = 0; i < 5000 && ! controller.getKillStateHandler().isAudioRunning(); ++i)
        {
            render (1);
            juce::Thread::sleep (1);
        }

        EXPECT_TRUE (controller.getKillStateHandler().isAudioRunning());
    }

    /** One mono sample of 500 samples on keys 60 to 64. */
    void loadOneSound()
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto wavFile = folder.getChildFile ("sound.wav");
        {
            juce::AudioSampleBuffer data (1, 500);

            for (int i = 0; i < data.getNumSamples(); ++i)
                data.setSample (0, i, 0.25f * std::sin (0.1f * (float) i));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (wavFile), 44100.0, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples()));
        }

        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Probe", nullptr);
        map.setProperty ("SaveMode", 0, nullptr);
        juce::ValueTree sample ("sample");

        for (auto [id, value] : std::initializer_list<std::pair<const char*, int>> {
                 { "Root", 60 }, { "LoKey", 60 }, { "HiKey", 64 }, { "LoVel", 0 }, { "HiVel", 127 }, { "RRGroup", 1 } })
            sample.setProperty (id, value, nullptr);

        sample.setProperty ("FileName", wavFile.getFullPathName(), nullptr);
        map.appendChild (sample, nullptr);

        // on the loading thread, as a preset load does: a new sampler makes its voices there
        auto& samples = controller.getSampleManager();
        std::atomic<bool> loaded { false };
        samples.addPreloadFunction (sampler, [map, &loaded] (Processor* p)
        {
            loaded = static_cast<ModulatorSampler*> (p)->getSampleMap()->loadFromValueTree (map).wasOk();
            return ProcessorCallStatus::OK;
        });

        for (int i = 0; i < 5000 && samples.isProcessorPending (sampler); ++i)
        {
            render (1);
            juce::Thread::sleep (1);
        }

        ASSERT_FALSE (samples.isProcessorPending (sampler)) << "the loading thread did not get to the map";
        ASSERT_TRUE (loaded.load());
        ASSERT_EQ (sampler->getNumSounds(), 1);
    }

    ProbedProcessor* addHost (const juce::String& id, ModulatorSynth* owner)
    {
        auto* p = new ProbedProcessor (&controller, id);
        p->setOwnerSynth (owner);
        owner->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    ~ScriptThreadRules() override
    {
        ScriptingObject::setReportObserver (nullptr);
        activeProbe = nullptr;

        // the sounds go before the engine: changes wait for the message thread, holding them
        for (auto* host : hosts)
            host->natives.clear();

        sampler->getSampleMap()->getNotifier().applyDeferredChanges();
        sampler->getSampleMap()->clear (juce::dontSendNotification);
        folder.deleteRecursively();
    }

    /** Each method of each object the probed engine holds, with the call the
        table makes: the API classes it registered, the root's natives and
        native objects, and the objects in its constants (what onInit made). */
    std::vector<Case> collectCases()
    {
        std::vector<Case> cases;
        std::set<const void*> seen;
        auto* root = probed->getScriptEngine()->getRootObject();

        for (auto* c : root->specialData->apiClassList)
            if (c->objectTypeId().toString() != "Probe")
                collectObjectCases (c->objectTypeId().toString(), juce::var (c), seen, cases);

        for (const auto& p : root->getProperties())
        {
            // the globals are the scripts' data, shared by every processor
            if (p.name.toString() == "Globals")
                continue;

            if (p.value.isMethod())
                collectNativeCase ({}, {}, p.name, p.value, nullptr, nullptr, cases);
            else
                collectObjectCases (p.name.toString(), p.value, seen, cases);
        }

        const auto& constants = root->specialData->constantTable;

        for (int i = 0; i < constants.size(); ++i)
        {
            // each is an object the table is to reach
            EXPECT_TRUE (constants.getValueAt (i).isObject()) << constants.getName (i).toString() << " holds no object";
            collectObjectCases (constants.getName (i).toString(), constants.getValueAt (i), seen, cases);
        }

        return cases;
    }

    /** The methods of one object (each object once, under the first name it was met by). */
    void collectObjectCases (const juce::String& name, const juce::var& value, std::set<const void*>& seen, std::vector<Case>& cases)
    {
        auto* o = value.getObject();

        if (o == nullptr || value.isArray() || ! seen.insert (o).second)
            return;

        if (auto* object = dynamic_cast<ApiClass*> (o))
        {
            for (int slot = 0; slot < ApiClass::numSlots; ++slot)
            {
                for (int count = 0; count <= ApiClass::maxArguments; ++count)
                {
                    const auto method = object->functionNameAt (slot, count);

                    if (method.isNull())
                        continue;

                    addCase ({ name, method.toString(), object->objectTypeId().toString(), count, object->threadRuleAt (slot, count), {}, 0 },
                             name, cases);
                }
            }

            return;
        }

        auto* dynamic = dynamic_cast<juce::DynamicObject*> (o);

        if (dynamic == nullptr)
            return;

        auto* rules = dynamic_cast<NamedMethodRules*> (dynamic);
        const char* type = dynamic_cast<DspFactory*> (dynamic) != nullptr ? "DspFactory"
                         : dynamic_cast<DspFactory::LibraryLoader*> (dynamic) != nullptr ? "Libraries"
                         : dynamic_cast<ScriptingObjects::TimerObject*> (dynamic) != nullptr ? "Timer" : "Content";
        const auto receiver = receiverOf.find (name);

        for (const auto& property : dynamic->getProperties())
            if (property.value.isMethod())
                collectNativeCase (name, receiver != receiverOf.end() ? receiver->second : name, property.name, property.value,
                                   rules, type, cases);
    }

    /** A method that is a native function: its rule is the object's by name,
        or the function's own; anything else declares none. Its argument
        count is the one the table gives (none declares its count). */
    static void collectNativeCase (const juce::String& objectName, const juce::String& receiver, const juce::Identifier& method,
                                   const juce::var& function, const NamedMethodRules* rules, const char* rulesType,
                                   std::vector<Case>& cases)
    {
        const auto key = objectName + "." + method.toString();
        const auto found = argumentsOf.find (key);
        const int count = found != argumentsOf.end() ? juce::StringArray::fromTokens (found->second, ",", "\"").size() : 1;
        auto rule = ApiClass::undeclaredRule;
        juce::String type;
        const auto f = function.getNativeFunction();

        if (rules != nullptr)
        {
            rule = rules->threadRuleOf (method);
            type = rulesType;
        }
        else if (auto* plain = f.target<NativeFunctionRules::Function>())
        {
            rule = NativeFunctionRules::ruleOf (*plain);
            const auto* declaredName = NativeFunctionRules::objectNameOf (*plain);
            type = declaredName != nullptr ? declaredName : "";
        }

        addCase ({ objectName, method.toString(), type, count, rule, {}, 0 }, receiver, cases);
    }

    /** Adds the case, called on the receiver (a root native: plainly). */
    static void addCase (Case c, const juce::String& receiver, std::vector<Case>& cases)
    {
        const auto key = c.object + "." + c.method;
        const int count = c.numArguments;
        c.host = hostOf (key);
        const auto found = argumentsOf.find (key);

        if (c.rule == ApiClass::anyThread && found == argumentsOf.end() && count > 0)
            ADD_FAILURE() << key << ": runs on the audio thread, but the table gives it no arguments";

        auto arguments = c.rule == ApiClass::anyThread && found != argumentsOf.end() ? found->second : zeros (count);

        if (juce::StringArray::fromTokens (arguments, ",", "\"").size() != count)
        {
            ADD_FAILURE() << key << " takes " << count << " arguments: " << arguments;
            arguments = zeros (count);
        }

        c.call = (receiver.isEmpty() ? juce::String() : receiver + ".") + c.method + "(" + arguments + ")";
        cases.push_back (c);
    }

    /** The host's onNoteOn calls each of its cases once, between the probe's
        start and stop, a few cases a note (each note has its callback's time
        limit, which a slow build would pass with every case in one). */
    static Script scriptFor (const std::vector<Case>& cases, int host, int& numNotes)
    {
        constexpr int casesPerNote = 16;
        juce::String noteOn ("switch (nextNote)\n{\n");
        int numCases = 0;

        for (size_t i = 0; i < cases.size(); ++i)
        {
            if (cases[i].host != host)
                continue;

            if (numCases % casesPerNote == 0)
                noteOn << (numCases == 0 ? "" : "break;\n") << "case " << numCases / casesPerNote << ": nextNote = nextNote + 1;\n";

            noteOn << "Probe.start(" << (int) i << "); Probe.stop(" << cases[i].call << ");\n";
            ++numCases;
        }

        numNotes = (numCases + casesPerNote - 1) / casesPerNote;
        return { juce::String (objectsScript) + "reg nextNote = 0;", noteOn + (numCases > 0 ? "break;\n" : "") + "}\n" };
    }

    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("thread-rules-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())) };
    test::TestStream* stream = nullptr;
    ModulatorSampler* sampler = nullptr;
    ProbedProcessor* hosts[3] = {};
    ProbedProcessor* probed = nullptr;
};

TEST_F (ScriptThreadRules, EveryMethodDeclaresItsRuleAndKeepsItOnTheAudioThread)
{
    ASSERT_TRUE (compile (probed, { objectsScript }).r.wasOk()) << probed->getLastErrorMessage();

    const auto cases = collectCases();
    ASSERT_LE (cases.size(), (size_t) Probe::maxCases);

    for (const auto& c : cases)
        EXPECT_NE (c.rule, ApiClass::undeclaredRule) << c.type << "." << c.method << " declares no thread rule";

    int numNotes = 0;

    for (int host = 0; host < 3; ++host)
    {
        int notes = 0;
        const auto r = compile (hosts[host], scriptFor (cases, host, notes));
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        numNotes = juce::jmax (numNotes, notes);
    }

    renderUntilRunning();
    ScriptingObject::setReportObserver (recordRefusal);

    for (int n = 0; n < numNotes; ++n)
        playNote (40 + n % 40, 0, 100, 1);

    ScriptingObject::setReportObserver (nullptr);

    int numSafe = 0, numRefused = 0;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& record = hosts[c.host]->probe->records[i];
        const auto where = c.call + " (" + c.type + ")";

        if (! record.ran)
        {
            ADD_FAILURE() << where << " did not run: " << hosts[c.host]->getLastErrorMessage();
            break;
        }

        if (const auto refusal = alwaysRefused.find (c.object + "." + c.method); refusal != alwaysRefused.end())
        {
            // Its report is the only thing it does; the text is formed for the observer.
            EXPECT_EQ (c.rule, ApiClass::anyThread) << where;
            EXPECT_EQ (refusals[i], refusal->second) << where;
        }
        else if (c.rule == ApiClass::anyThread)
        {
            ++numSafe;
            EXPECT_EQ (record.allocations, 0) << where << " allocates";
            EXPECT_EQ (record.blockingCalls, 0) << where << " locks: " << record.lastCall;
            EXPECT_EQ (record.fileAccesses, 0) << where << " opens a file: " << record.lastCall;
            EXPECT_TRUE (refusals[i].isEmpty()) << where << " reports: " << refusals[i];
        }
        else
        {
            ++numRefused;
            EXPECT_TRUE (record.voidResult) << where;
            EXPECT_EQ (refusals[i], (c.type.isEmpty() ? juce::String() : c.type + ".") + c.method + " can't be called on the audio thread") << where;
        }
    }

    RecordProperty ("safeMethods", numSafe);
    RecordProperty ("refusedMethods", numRefused);
    EXPECT_GT (numSafe, 100);
    EXPECT_GT (numRefused, 100);
}

// The error paths of the methods declared safe: each called on the audio
// thread with arguments it refuses (every one -1, then every one a text),
// one case per note, allocates nothing, locks nothing and opens no file
// while no report observer is set (the reports are formed for one only). A
// case that ends its callback with a script error is counted apart: that
// error ends the callback and is formed for the console.
TEST_F (ScriptThreadRules, TheSafeMethodsRefuseBadArgumentsWithoutAllocating)
{
    ASSERT_TRUE (compile (probed, { objectsScript }).r.wasOk()) << probed->getLastErrorMessage();
    const auto all = collectCases();

    for (const char* badArgument : { "-1", "\"x\"" })
    {
        SCOPED_TRACE (badArgument);
        std::vector<Case> cases;

        for (auto c : all)
        {
            if (c.rule != ApiClass::anyThread || c.numArguments == 0 || alwaysRefused.count (c.object + "." + c.method) > 0)
                continue;

            juce::StringArray arguments;

            for (int i = 0; i < c.numArguments; ++i)
                arguments.add (badArgument);

            c.call = c.call.upToFirstOccurrenceOf ("(", false, false) + "(" + arguments.joinIntoString (", ") + ")";
            cases.push_back (c);
        }

        ASSERT_LE (cases.size(), (size_t) Probe::maxCases);
        int numNotes[3] = {};

        for (int host = 0; host < 3; ++host)
        {
            juce::String noteOn ("switch (nextCase)\n{\n");

            for (size_t i = 0; i < cases.size(); ++i)
            {
                if (cases[i].host != host)
                    continue;

                noteOn << "case " << numNotes[host]++ << ": nextCase = nextCase + 1; Probe.start(" << (int) i << "); Probe.stop("
                       << cases[i].call << "); break;\n";
            }

            const auto r = compile (hosts[host], { juce::String (objectsScript) + "reg nextCase = 0;", noteOn + "}\n" });
            ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        }

        renderUntilRunning();

        for (int n = 0; n < juce::jmax (numNotes[0], numNotes[1], numNotes[2]); ++n)
            playNote (40 + n % 40, 0, 100, 1);

        int numEnded = 0;

        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[i];
            const auto& record = hosts[c.host]->probe->records[i];

            if (! record.ran)
            {
                ++numEnded;
                continue;
            }

            EXPECT_EQ (record.allocations, 0) << c.call << " allocates";
            EXPECT_EQ (record.blockingCalls, 0) << c.call << " locks: " << record.lastCall;
            EXPECT_EQ (record.fileAccesses, 0) << c.call << " opens a file: " << record.lastCall;
        }

        RecordProperty (std::string ("endedBy") + (badArgument[0] == '-' ? "Minus" : "Text"), numEnded);
        EXPECT_LT (numEnded, (int) cases.size() / 2);
    }
}

// A method set on Content past its rules (through the framework's own
// setMethod) has no declared rule: it runs elsewhere, and is refused on the
// audio thread like an unsafe one.
TEST_F (ScriptThreadRules, ANamedMethodWithoutADeclaredRuleIsRefusedOnTheAudioThread)
{
    static std::atomic<int> calls { 0 };
    calls = 0;
    auto& content = *probed->getScriptingContent();
    static_cast<juce::DynamicObject&> (content).setMethod ("undeclared", [] (const juce::var::NativeFunctionArgs&)
    {
        ++calls;
        return juce::var (1);
    });
    EXPECT_EQ (content.threadRuleOf ("undeclared"), ApiClass::undeclaredRule);

    const auto r = compile (probed, { "reg before = Content.undeclared();",
                                      "Probe.start(0); Probe.stop(Content.undeclared());"
                                      "Probe.start(1); Probe.stop(Content.setToolbarProperties(0));" });
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    EXPECT_EQ ((int) evaluateIn (probed, "before"), 1) << "it runs off the audio thread";
    EXPECT_EQ (calls.load(), 1);

    renderUntilRunning();
    ScriptingObject::setReportObserver (recordRefusal);
    playNote (60, 0, 100, 1);
    ScriptingObject::setReportObserver (nullptr);

    const auto& records = probed->probe->records;
    ASSERT_TRUE (records[0].ran && records[1].ran) << probed->getLastErrorMessage();
    EXPECT_EQ (calls.load(), 1) << "not called on the audio thread";
    EXPECT_TRUE (records[0].voidResult);
    EXPECT_EQ (refusals[0], "Content.undeclared can't be called on the audio thread");
    EXPECT_EQ (refusals[1], alwaysRefused.at ("Content.setToolbarProperties")) << "a declared safe one runs and gives its own report";
}

} // namespace
} // namespace orva
