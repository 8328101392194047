#pragma once

// A MIDI player "Player" in the MIDI chain of the module rig's child synth, a
// script processor below the child whose script holds the player's object as
// "mp", and the non-fatal reports the script objects formed meanwhile.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"
#include "tests/engine/scripting/ModuleScriptRig.h"

namespace orva::test
{

/** Keeps every non-fatal report while it lives. */
class ScopedReports
{
public:
    ScopedReports() { ScriptingObject::setReportObserver (&keep); clear(); }
    ~ScopedReports() { ScriptingObject::setReportObserver (nullptr); }

    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> l (lock());
        return texts();
    }

    static void clear()
    {
        const std::lock_guard<std::mutex> l (lock());
        texts().clear();
    }

private:
    static void keep (const juce::String& text)
    {
        const std::lock_guard<std::mutex> l (lock());
        texts().add (text);
    }

    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

/** A note-on or note-off at a sample, with the pair's id. */
inline OrvaEvent noteEvent (bool on, int number, int velocity, int timeStamp, int eventId)
{
    OrvaEvent e (on ? OrvaEvent::Type::NoteOn : OrvaEvent::Type::NoteOff, (uint8_t) number, (uint8_t) velocity, 1);
    e.setTimeStamp (timeStamp);
    e.setEventId ((uint16_t) eventId);
    return e;
}

/** (type, number, velocity, channel, id, timestamp) of an event. */
inline std::string describe (const OrvaEvent& e)
{
    return std::to_string ((int) e.getType()) + "/" + std::to_string (e.getNoteNumber()) + "/" + std::to_string (e.getVelocity())
         + "/" + std::to_string (e.getChannel()) + "/" + std::to_string (e.getEventId()) + "@" + std::to_string (e.getTimeStamp());
}

inline std::vector<std::string> describeAll (const juce::Array<OrvaEvent>& events)
{
    std::vector<std::string> result;

    for (const auto& e : events)
        result.push_back (describe (e));

    return result;
}

struct MidiPlayerObjectRig : public ::testing::Test
{
    static constexpr double sampleRate = 44100.0;

    MidiPlayerObjectRig()
    {
        rig.controller.prepareToPlay (sampleRate, 512);
        player = new MidiPlayer (&rig.controller, "Player");
        rig.child->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (sampleRate, 512);

        script = rig.addScript (rig.child);
        const auto r = ModuleScriptRig::compile (*script, "const var mp = Synth.getMidiPlayer(\"Player\");");
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        reports.clear();
    }

    ~MidiPlayerObjectRig() override
    {
        // Deferred sequence notifications and deletions run on the message thread.
        AudioDriver::waitFor ([] { return false; }, 20);
    }

    /** The value of one script expression; a failure fails the test. */
    juce::var run (const juce::String& code)
    {
        juce::Result r = juce::Result::ok();
        auto v = script->getScriptEngine()->evaluate (code, &r);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return v;
    }

    /** Runs statements; a failure fails the test. */
    void exec (const juce::String& code)
    {
        const auto r = script->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
    }

    ScriptingObjects::ScriptedMidiPlayer& object()
    {
        auto* o = dynamic_cast<ScriptingObjects::ScriptedMidiPlayer*> (run ("mp").getObject());
        EXPECT_NE (o, nullptr);
        return *o;
    }

    /** The events of the holders of an array (empty for any other value). */
    static juce::Array<OrvaEvent> eventsOf (const juce::var& holders)
    {
        juce::Array<OrvaEvent> events;

        if (auto* items = holders.getArray())
            for (const auto& item : *items)
                if (auto* h = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (item.getObject()))
                    events.add (h->getMessageCopy());

        return events;
    }

    /** A new holder of the script processor with the event. */
    juce::var holderWith (const OrvaEvent& e)
    {
        auto* h = new ScriptingObjects::ScriptingMessageHolder (script);
        h->setMessage (e);
        return juce::var (h);
    }

    juce::var holdersOf (const juce::Array<OrvaEvent>& events)
    {
        juce::Array<juce::var> list;

        for (const auto& e : events)
            list.add (holderWith (e));

        return juce::var (list);
    }

    ModuleScriptRig rig;
    MidiPlayer* player = nullptr;
    ModuleScriptProcessor* script = nullptr;
    ScopedReports reports;
};

} // namespace orva::test
