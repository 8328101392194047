#pragma once

// An engine (44.1 kHz, 512) with a sine generator whose effect chain holds a
// scripted effect, rendered block by block on a thread of its own (the
// engine's audio thread). No block is rendered before the first render(), so
// restored scripts compile at once on the calling thread until then.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva::test
{

/** The callbacks of a master effect script, merged. */
inline juce::String masterEffectScript (const juce::String& onInit, const juce::String& processBlock,
                                        const juce::String& prepareToPlay = {}, const juce::String& onControl = {})
{
    return onInit + "\nfunction prepareToPlay(sampleRate, blockSize)\n{\n" + prepareToPlay + "\n}\n"
         + "function processBlock(channels)\n{\n" + processBlock + "\n}\n"
         + "function onControl(number, value)\n{\n" + onControl + "\n}\n";
}

inline juce::String polyphonicEffectScript (const juce::String& onInit, const juce::String& onControl = {})
{
    return onInit + "\nfunction onControl(number, value)\n{\n" + onControl + "\n}\n";
}

struct ScriptEffectsRig
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    enum class Kind { none, master, polyphonic };

    /** numChannels: the generator's channels; every one is connected to the master effect. */
    explicit ScriptEffectsRig (Kind kind = Kind::master, int numChannels = 2)
    {
        controller.prepareToPlay (sampleRate, blockSize);
        sine = new SineSynth (&controller, "Sine", 8);
        sine->ensureDefaultEnvelope();
        controller.getMainSynthChain()->getHandler()->add (sine, nullptr);

        if (numChannels != 2)
            sine->getMatrix().setNumSourceChannels (numChannels);

        if (kind == Kind::master)
        {
            fx = new JavascriptMasterEffect (&controller, "FX");
            sine->getEffectChain()->getHandler()->add (fx, nullptr);

            for (int c = 2; c < numChannels; ++c)
                fx->getMatrix().addConnection (c, c);
        }
        else if (kind == Kind::polyphonic)
        {
            poly = new JavascriptPolyphonicEffect (&controller, "PolyFX", 8);
            sine->getEffectChain()->getHandler()->add (poly, nullptr);
        }

        controller.prepareToPlay (sampleRate, blockSize);
    }

    ~ScriptEffectsRig() { JavascriptThreadPool::of (controller).cancelAllJobs(); }

    /** Compiles at once on the calling thread. */
    static JavascriptProcessor::SnippetResult compile (JavascriptProcessor& p, const juce::String& merged)
    {
        EXPECT_TRUE (p.parseSnippetsFromString (merged, true));
        return p.compileInternal();
    }

    juce::var evaluate (JavascriptProcessor& p, const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        return p.getScriptEngine()->evaluate (expression);
    }

    /** Renders blocks on the audio thread, a note-on at the first sample of
        the first; both output channels of every block, one after the other. */
    std::vector<float> render (int numBlocks, bool withNote = true)
    {
        std::vector<float> out;

        audio.call ([&]
        {
            juce::AudioSampleBuffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();

                if (withNote && b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

                buffer.clear();
                controller.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
            }
        });

        return out;
    }

    /** The samples of blocks [from, to) of a render. */
    static std::vector<float> blocks (const std::vector<float>& r, int from, int to)
    {
        return { r.begin() + from * 2 * blockSize, r.begin() + to * 2 * blockSize };
    }

    static float peak (const std::vector<float>& r)
    {
        float p = 0.0f;

        for (auto x : r)
            p = juce::jmax (p, std::abs (x));

        return p;
    }

    SynthController controller;
    SineSynth* sine = nullptr;
    JavascriptMasterEffect* fx = nullptr;
    JavascriptPolyphonicEffect* poly = nullptr;
    AudioThread audio;
};

} // namespace orva::test
