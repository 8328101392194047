#pragma once

// What the script-object tests share: WAV files written by the test, a
// script processor that sees objects made natively under names of its own,
// and a catcher of the texts script objects report.

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tests/engine/scripting/ModuleScriptRig.h"
#include "tests/engine/scripting/ReportCatcher.h"

namespace orva::test
{

/** A value that differs at every sample, channel and file. */
inline float signalValue (int file, int channel, int index) noexcept
{
    return 0.4f * std::sin (0.013f * (float) (index + 1) * (float) (1 + channel + 4 * file)) + 0.01f * (float) (channel + 1);
}

inline juce::AudioBuffer<float> makeSignal (int file, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, signalValue (file, c, i));

    return b;
}

/** Writes 32-bit float WAV data, which reads back bit for bit. */
inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& data, double sampleRate = 48000.0)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) data.getNumChannels(), 32, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());

    return file;
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

/** The channel's samples from start on, as a vector (for comparisons). */
inline std::vector<float> samplesOf (const juce::AudioBuffer<float>& b, int channel, int start = 0, int num = -1)
{
    if (num < 0)
        num = b.getNumSamples() - start;

    const auto* p = b.getReadPointer (channel, start);
    return std::vector<float> (p, p + num);
}

inline std::vector<float> samplesOf (const juce::VariantBuffer& b)
{
    const auto* p = b.getReadPointer();
    return std::vector<float> (p, p + b.getSize());
}

//==============================================================================
/** The module-script processor that also sees the given objects under their names. */
class ObjectScriptProcessor : public ModuleScriptProcessor
{
public:
    using ModuleScriptProcessor::ModuleScriptProcessor;

    void registerApiClasses() override
    {
        ModuleScriptProcessor::registerApiClasses();

        for (auto& [name, object] : natives)
            getScriptEngine()->addNativeObject (name, object);
    }

    /** Seen by the next compilation on. */
    void addObject (const juce::Identifier& name, ConstScriptingObject* object)
    {
        natives.emplace_back (name, juce::var (static_cast<juce::ReferenceCountedObject*> (object)));
    }

    /** Runs the code as onInit; the recorded values joined by "|". */
    juce::String run (const juce::String& code)
    {
        clearRecords();
        const auto r = ModuleScriptRig::compile (*this, code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return getRecordedValues().joinIntoString ("|");
    }

private:
    std::vector<std::pair<juce::Identifier, juce::var>> natives;
};

/** An object-script processor in the owner's MIDI chain. */
inline ObjectScriptProcessor* addObjectScript (ModuleScriptRig& rig, ModulatorSynth* owner, const juce::String& id = "Objects")
{
    auto* p = new ObjectScriptProcessor (&rig.controller, id, owner);
    owner->getMidiProcessorChain()->getHandler()->add (p, nullptr);
    return p;
}

} // namespace orva::test
