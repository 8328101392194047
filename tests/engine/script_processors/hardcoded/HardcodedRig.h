#pragma once

// The built-in MIDI processors in the script MIDI rig's engine: made by the
// recording synth's MIDI factory, played one input event per block on the
// engine's audio thread, the events the synth handled written as text.

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/script_processors/hardcoded/ChannelUtilities.h"
#include "engine/script_processors/hardcoded/NoteUtilities.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva::test
{

/** One step: an input event, or a control change ("!mpe" switches the
    engine's MPE mode, "!allNotesOff" asks the engine for an all-notes-off). */
struct Step
{
    Step (juce::MidiMessage m) : message (m) {}
    Step (const char* c, double v) : control (c), value (v) {}

    juce::MidiMessage message;
    const char* control = nullptr;
    double value = 0.0;
};

inline juce::MidiMessage on (int channel, int note, int velocity = 100) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
inline juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
inline juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

struct HardcodedRig : public ScriptMidiRig
{
    /** Made by the synth's MIDI factory from the type id and added after the rig's script processor. */
    HardcodedScriptProcessor* add (const juce::String& type, const juce::String& id = "Built-in")
    {
        return addTo (synth, type, id);
    }

    static HardcodedScriptProcessor* addTo (ModulatorSynth* s, const juce::String& type, const juce::String& id)
    {
        auto* chain = s->getMidiProcessorChain();
        auto* factory = chain->getFactoryType();
        auto* created = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        auto* p = dynamic_cast<HardcodedScriptProcessor*> (created);

        if (p == nullptr)
        {
            delete created;
            ADD_FAILURE() << "no built-in processor for " << type;
            return nullptr;
        }

        chain->getHandler()->add (p, nullptr);
        return p;
    }

    /** Removes a sampler from the main chain once the loading thread is done
        with it: its voices are made there, and removing it meanwhile would
        delete them under that thread. */
    /** Waits (at most 10 s) until the loading thread has no job left for the
        sampler: a new sampler makes its voices there. */
    void waitForLoadingThread (ModulatorSampler* s)
    {
        auto& samples = controller.getSampleManager();

        for (int i = 0; i < 1000 && samples.isProcessorPending (s); ++i)
            juce::Thread::sleep (10);

        EXPECT_FALSE (samples.isProcessorPending (s)) << "the loading thread still works on the sampler";
    }

    void removeSampler (ModulatorSampler* s)
    {
        waitForLoadingThread (s);
        controller.getMainSynthChain()->getHandler()->remove (s);
    }

    static void setControl (HardcodedScriptProcessor* p, const char* name, double value)
    {
        const int index = p->getContent().getComponentIndex (name);
        ASSERT_GE (index, 0) << name;
        p->setControlValue (index, (float) value);
    }

    /** Plays key 60 until the sampler's chain hands it over (a new
        sampler takes a moment before it renders); false when it never did. */
    bool holdKey (HardcodedScriptProcessor* p)
    {
        for (int i = 0; i < 400 && p->getSynthObject().getNumPressedKeys() == 0; ++i)
        {
            render (1, [] (juce::int64, juce::MidiBuffer& m) { m.addEvent (on (1, 60), 10); });
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return p->getSynthObject().getNumPressedKeys() > 0;
    }

    void setMpe (bool enabled)
    {
        controller.getMacroManager().getMidiControlAutomationHandler()->getMpeData().setMpeMode (enabled);
        render (2);
    }

    /** Runs the steps, each event in a block of its own at sample 10; the handled events as text. */
    juce::String run (HardcodedScriptProcessor* p, const std::vector<Step>& steps)
    {
        synth->handled.clear();

        for (const auto& s : steps)
        {
            if (s.control != nullptr)
            {
                if (juce::String (s.control) == "!mpe")
                {
                    setMpe (s.value > 0.5);
                    synth->handled.clear(); // the controllers the switch sends
                }
                else if (juce::String (s.control) == "!allNotesOff")
                {
                    controller.allNotesOff();
                    render (1);
                }
                else
                {
                    setControl (p, s.control, s.value);
                }

                continue;
            }

            const auto m = s.message;
            render (1, [&m] (juce::int64, juce::MidiBuffer& b) { b.addEvent (m, 10); });
        }

        render (1);
        return describe (synth->handled);
    }

    /** "+60/100@1" note-on, "-60@1" note-off, "cc7=5@1" controller. */
    static juce::String describe (const std::vector<HandledEvent>& events)
    {
        juce::StringArray s;

        for (const auto& e : events)
        {
            switch (e.type)
            {
                case OrvaEvent::Type::NoteOn: s.add ("+" + juce::String (e.number) + "/" + juce::String (e.value) + "@" + juce::String (e.channel)); break;
                case OrvaEvent::Type::NoteOff: s.add ("-" + juce::String (e.number) + "@" + juce::String (e.channel)); break;
                case OrvaEvent::Type::Controller: s.add ("cc" + juce::String (e.number) + "=" + juce::String (e.value) + "@" + juce::String (e.channel)); break;
                default: break;
            }
        }

        return s.joinIntoString (" ");
    }
};

} // namespace orva::test
