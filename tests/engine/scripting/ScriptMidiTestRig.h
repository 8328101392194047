#pragma once

// An engine (44.1 kHz, 512) whose recording synth holds script MIDI
// processors in its MIDI chain, rendered block by block on a thread of its
// own (the engine's audio thread), with the events the synth handled.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva::test
{

/** One event as the synth handled it, at its sample from the first block. */
struct HandledEvent
{
    OrvaEvent::Type type;
    int number, value, channel, eventId;
    bool artificial;
    juce::int64 sample;
};

/** Constant voices that record every event they handle (no allocation once reserved). */
class RecordingSynth : public ConstantSynth
{
public:
    RecordingSynth (MainController* mc) : ConstantSynth (mc, "Synth", 16) { handled.reserve (1 << 16); }

    void preOrvaEventCallback (const OrvaEvent& e) override
    {
        if (handled.size() < handled.capacity())
            handled.push_back ({ e.getType(), e.getNoteNumber(), e.getVelocity(), e.getChannel(), e.getEventId(),
                                 e.isArtificial(), blockStart + e.getTimeStamp() });

        ConstantSynth::preOrvaEventCallback (e);
    }

    std::vector<HandledEvent> ofType (OrvaEvent::Type t) const
    {
        std::vector<HandledEvent> result;

        for (auto& e : handled)
            if (e.type == t)
                result.push_back (e);

        return result;
    }

    juce::int64 blockStart = 0;
    std::vector<HandledEvent> handled;
};

/** Runs every function it is given on one thread, in order. */
class AudioThread
{
public:
    AudioThread() : thread ([this] { run(); }) {}

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void call (const std::function<void()>& f)
    {
        std::unique_lock<std::mutex> l (lock);
        task = &f;
        wake.notify_all();
        wake.wait (l, [this] { return task == nullptr; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l (lock);

        for (;;)
        {
            wake.wait (l, [this] { return quit || task != nullptr; });

            if (quit)
                return;

            (*task)();
            task = nullptr;
            wake.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    const std::function<void()>* task = nullptr;
    bool quit = false;
    std::thread thread;
};

/** The callbacks of a script; the merged text of the processor. */
struct Script
{
    Script (juce::String init = {}, juce::String noteOn = {}, juce::String noteOff = {},
            juce::String controller = {}, juce::String timer = {}, juce::String control = {})
        : onInit (init), onNoteOn (noteOn), onNoteOff (noteOff), onController (controller), onTimer (timer), onControl (control)
    {
    }

    juce::String onInit, onNoteOn, onNoteOff, onController, onTimer, onControl;

    juce::String merged() const
    {
        auto callback = [] (const char* name, const juce::String& body, const char* args = "")
        {
            return juce::String ("function ") + name + "(" + args + ")\n{\n" + body + "\n}\n";
        };

        return onInit + "\n" + callback ("onNoteOn", onNoteOn) + callback ("onNoteOff", onNoteOff)
             + callback ("onController", onController) + callback ("onTimer", onTimer)
             + callback ("onControl", onControl, "number, value");
    }
};

struct ScriptMidiRig : public ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    ScriptMidiRig()
    {
        controller.prepareToPlay (sampleRate, blockSize);
        synth = new RecordingSynth (&controller);
        controller.getMainSynthChain()->getHandler()->add (synth, nullptr);
        processor = addProcessor ("Script");
        controller.prepareToPlay (sampleRate, blockSize);
        render (4);
        synth->handled.clear();
    }

    ~ScriptMidiRig() override
    {
        JavascriptThreadPool::of (controller).cancelAllJobs();
    }

    JavascriptMidiProcessor* addProcessor (const juce::String& id)
    {
        auto* p = new JavascriptMidiProcessor (&controller, id);
        TestScriptComponent::registerType();
        p->getScriptingContent()->setMethod ("addTestComponent", ApiClass::notOnAudioThread, ScriptingApi::Content::addComponentFromScript<TestScriptComponent>);
        p->setOwnerSynth (synth); // as the factory does
        synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    /** Compiles at once on the calling thread. */
    static JavascriptProcessor::SnippetResult compile (JavascriptMidiProcessor* p, const Script& s)
    {
        EXPECT_TRUE (p->parseSnippetsFromString (s.merged(), true));
        return p->compileInternal();
    }

    JavascriptProcessor::SnippetResult compile (const Script& s) { return compile (processor, s); }

    /** Renders blocks on the audio thread; midi (first sample of the block, buffer) gives each block's input. */
    void render (int numBlocks, const std::function<void (juce::int64, juce::MidiBuffer&)>& midi = {},
                 std::vector<float>* output = nullptr)
    {
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer input;
            input.ensureSize (1024);

            for (int b = 0; b < numBlocks; ++b)
            {
                input.clear();

                if (midi)
                    midi (renderedSamples, input);

                buffer.clear();
                synth->blockStart = renderedSamples;
                controller.processBlock (buffer, input);
                renderedSamples += blockSize;

                if (output != nullptr)
                    output->insert (output->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
        });
    }

    /** A note-on at sample `at` of the first block, its note-off `length` samples later. */
    void playNote (int note, int at, int length, int numBlocks, std::vector<float>* output = nullptr)
    {
        const auto start = renderedSamples + at;

        render (numBlocks, [&] (juce::int64 blockStartSample, juce::MidiBuffer& m)
        {
            for (auto [t, msg] : { std::pair (start, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)),
                                   std::pair (start + length, juce::MidiMessage::noteOff (1, note)) })
                if (t >= blockStartSample && t < blockStartSample + blockSize)
                    m.addEvent (msg, (int) (t - blockStartSample));
        }, output);
    }

    /** Under the script lock: deferred callbacks may run on the scripting thread meanwhile. */
    juce::var evaluate (const juce::String& expression) { return evaluateIn (processor, expression); }

    juce::var evaluateIn (JavascriptMidiProcessor* p, const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        return p->getScriptEngine()->evaluate (expression);
    }

    test::SynthController controller;
    RecordingSynth* synth = nullptr;
    JavascriptMidiProcessor* processor = nullptr;
    juce::int64 renderedSamples = 0;
    AudioThread audio;
};

} // namespace orva::test
