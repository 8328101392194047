#pragma once

// An engine (44.1 kHz, 512) whose root container holds a sine generator
// ("Sine", gain 0.5, with the default envelope) built by the factory, rendered
// block by block on a thread of its own (the engine's audio thread); the
// scripted modules are added to its chains through the factories too.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva::test
{

/** The merged text of a scripted module: onInit, then each further callback
    as a function with its parameters. Bodies beyond the list stay empty. */
inline juce::String mergedScript (const JavascriptProcessor& p, const std::vector<juce::String>& bodies)
{
    auto body = [&] (int i) { return i < (int) bodies.size() ? bodies[(size_t) i] : juce::String(); };
    auto text = body (0) + "\n";

    for (int i = 1; i < p.getNumSnippets(); ++i)
    {
        auto* s = p.getSnippet (i);
        text << "function " << s->getCallbackName().toString() << "(" << s->getParameterNames().joinIntoString (", ")
             << ")\n{\n" << body (i) << "\n}\n";
    }

    return text;
}

/** RMS of values [from, to). */
inline double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min (to, v.size());

    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];

    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

struct ScriptModuleRig : public ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    ScriptModuleRig()
    {
        controller.prepareToPlay (sampleRate, blockSize);
        auto* root = controller.getMainSynthChain();
        auto* factory = root->getFactoryType();
        sine = dynamic_cast<ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));
        sine->ensureDefaultEnvelope();
        root->getHandler()->add (sine, nullptr);
        sine->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
        controller.prepareToPlay (sampleRate, blockSize);
    }

    ~ScriptModuleRig() override { JavascriptThreadPool::of (controller).cancelAllJobs(); }

    /** A module of the type, made by the chain's factory and added to it. */
    template <class T>
    T* add (Chain& chain, const char* type, const char* id)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        chain.getHandler()->add (p, nullptr);
        controller.prepareToPlay (sampleRate, blockSize);
        return dynamic_cast<T*> (p);
    }

    /** Compiles at once on the calling thread (nothing renders meanwhile). */
    static JavascriptProcessor::SnippetResult compile (JavascriptProcessor& p, const std::vector<juce::String>& bodies)
    {
        EXPECT_TRUE (p.parseSnippetsFromString (mergedScript (p, bodies), true));
        return p.compileInternal();
    }

    /** A MIDI message at an absolute sample. */
    using TimedMessage = std::pair<juce::int64, juce::MidiMessage>;

    /** Renders blocks on the audio thread with the messages that fall into
        them; channel 0 of the output is appended to output. */
    void render (int numBlocks, const std::vector<TimedMessage>& messages = {}, std::vector<float>* output = nullptr)
    {
        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();

                for (auto& [t, m] : messages)
                    if (t >= rendered && t < rendered + blockSize)
                        midi.addEvent (m, (int) (t - rendered));

                buffer.clear();
                controller.processBlock (buffer, midi);
                rendered += blockSize;

                if (output != nullptr)
                    output->insert (output->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
        });
    }

    /** Renders a note of key 69 (at the start of the next block) held for
        `seconds`, then `tail` seconds more; returns the RMS from 0.1 s after
        its start to its end. */
    double levelOfNote (int velocity, double seconds = 0.4, double tail = 0.1)
    {
        const auto start = rendered;
        const auto length = (juce::int64) (seconds * sampleRate);
        std::vector<float> out;
        render ((int) ((seconds + tail) * sampleRate) / blockSize + 1,
                { { start, juce::MidiMessage::noteOn (1, 69, (juce::uint8) velocity) },
                  { start + length, juce::MidiMessage::noteOff (1, 69) } },
                &out);
        return rms (out, (size_t) (0.1 * sampleRate), (size_t) length);
    }

    /** Under the script lock. */
    juce::var evaluate (JavascriptProcessor& p, const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        return p.getScriptEngine()->evaluate (expression);
    }

    SynthController controller;
    ModulatorSynth* sine = nullptr;
    juce::int64 rendered = 0;
    AudioThread audio;
};

} // namespace orva::test
