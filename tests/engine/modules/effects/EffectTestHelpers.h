#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/FactoryType.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test {

/** Builds effects through the effect factory and runs them block by block
    the way the master effect's render step does: chains first, then the effect.
*/
struct EffectRig
{
    explicit EffectRig (int voices = 16) : owner (&tc, "Owner", voices), factory (voices, &owner) {}

    std::unique_ptr<Processor> create (const juce::String& type, const juce::String& id = "fx")
    {
        const int index = factory.getProcessorTypeIndex (juce::Identifier (type));
        return std::unique_ptr<Processor> (index < 0 ? nullptr : factory.createProcessor (index, id));
    }

    template <class T>
    std::unique_ptr<T> createAs (const juce::String& type)
    {
        auto p = create (type);
        auto* t = dynamic_cast<T*> (p.get());

        if (t != nullptr)
            p.release();

        return std::unique_ptr<T> (t);
    }

    /** Renders a stereo buffer through a master effect in blocks of blockSize. */
    static void render (MasterEffectProcessor& fx, juce::AudioSampleBuffer& b, int blockSize)
    {
        for (int s = 0; s < b.getNumSamples(); s += blockSize)
        {
            const int n = juce::jmin (blockSize, b.getNumSamples() - s);
            float* ch[2] = { b.getWritePointer (0, s), b.getWritePointer (1, s) };
            juce::AudioSampleBuffer view (ch, 2, n);
            fx.renderNextBlock (view, 0, n);
            fx.applyEffect (view, 0, n);
        }
    }

    /** A stereo buffer filled by f(sample index). */
    static juce::AudioSampleBuffer makeSignal (int numSamples, const std::function<float (int)>& f)
    {
        juce::AudioSampleBuffer b (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
            b.setSample (0, i, f (i)), b.setSample (1, i, f (i));

        return b;
    }

    static float sine (int i, float freq, float amp, double rate = 48000.0)
    {
        return amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate);
    }

    TestController tc;
    TestProcessor owner;
    EffectProcessorChainFactoryType factory;
};

} // namespace orva::test
