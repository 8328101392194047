#pragma once

// A test script processor that sees a "Synth" object with the module methods
// and a "Sampler" object for its owner synth, and runs its onNoteOn
// callback for the note-ons it processes (on the audio thread when the
// engine renders).

#include <atomic>
#include <thread>

#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/api/SynthModules.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/sampler/SamplerProject.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva::test
{

/** The "Synth" object of the tests: the module methods only. */
class TestSynthObject : public ConstScriptingObject
{
public:
    TestSynthObject (ProcessorWithScriptingContent* p, ModulatorSynth* owner)
        : ConstScriptingObject (p, 0), modules (p, owner)
    {
        ScriptingApi::registerSynthModuleMethods (*this);
    }

    juce::Identifier objectTypeId() const override { return "Synth"; }
    ScriptingApi::SynthModules& getModuleMethods() noexcept { return modules; }

private:
    ScriptingApi::SynthModules modules;
};

/** Callbacks onInit, onNoteOn, onControl. */
class ModuleScriptProcessor : public TestScriptProcessor
{
public:
    ModuleScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : TestScriptProcessor (mc, id, { "onNoteOn" }), owner (ownerSynth)
    {
    }

    void registerApiClasses() override
    {
        TestScriptProcessor::registerApiClasses();
        getScriptEngine()->addApiClass (new TestSynthObject (this, owner));
        getScriptEngine()->addApiClass (new ScriptingApi::Sampler (this, dynamic_cast<ModulatorSampler*> (owner)));
    }

    void processOrvaEvent (OrvaEvent& e) noexcept override
    {
        if (e.isNoteOn() && ! noteOnDone.load())
        {
            noteOnResult = runNoteOn();
            noteOnDone = true;
        }
    }

    /** Runs onNoteOn on the calling thread, with the initialisation flag clear. */
    juce::Result runNoteOn()
    {
        auto r = juce::Result::ok();
        getScriptEngine()->runCallback (1, &r);
        return r;
    }

    juce::Result noteOnResult = juce::Result::ok();
    std::atomic<bool> noteOnDone { false };

private:
    ModulatorSynth* owner;
};

/** A real container with a child synth "Child" and a sampler "Sampler",
    before its first block: compilations run at once on the calling thread. */
struct ModuleScriptRig
{
    ModuleScriptRig()
    {
        child = new ConstantSynth (&controller, "Child", 4);
        controller.getChain().getHandler()->add (child, nullptr);
        sampler = new ModulatorSampler (&controller, "Sampler", 4);
        controller.getChain().getHandler()->add (sampler, nullptr);
    }

    /** A script processor in the owner's MIDI chain. */
    ModuleScriptProcessor* addScript (ModulatorSynth* owner, const juce::String& id = "Script")
    {
        auto* p = new ModuleScriptProcessor (&controller, id, owner);
        owner->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    static juce::Result compile (ModuleScriptProcessor& p, const juce::String& onInit, const juce::String& onNoteOn = {})
    {
        const auto merged = onInit + "\nfunction onNoteOn()\n{\n" + onNoteOn + "\n}\n"
                            + "function onControl(number, value)\n{\n}\n";
        return p.setScriptAndCompile (merged).r;
    }

    /** Renders blocks on a thread of its own (an audio thread of the engine)
        with a note-on until the script processor has run onNoteOn; false
        when that did not happen within a few hundred blocks. */
    bool renderNoteOn (ModuleScriptProcessor& p)
    {
        controller.prepareToPlay (44100.0, 512);

        std::thread audio ([&]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            for (int i = 0; i < 400 && ! p.noteOnDone.load(); ++i)
            {
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                buffer.clear();
                controller.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        audio.join();
        return p.noteOnDone.load();
    }

    /** Renders empty blocks on a thread of its own until stopRendering(). */
    void startRendering()
    {
        controller.prepareToPlay (44100.0, 512);
        rendering = true;

        renderer = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (rendering.load())
            {
                buffer.clear();
                controller.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    void stopRendering()
    {
        rendering = false;

        if (renderer.joinable())
            renderer.join();
    }

    ~ModuleScriptRig() { stopRendering(); }

    SynthController controller;
    SamplerProject project { controller, "modulescripts" };
    ConstantSynth* child = nullptr;
    ModulatorSampler* sampler = nullptr;
    std::atomic<bool> rendering { false };
    std::thread renderer;
};

} // namespace orva::test
