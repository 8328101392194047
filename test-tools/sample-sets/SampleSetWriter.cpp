#include "test-tools/sample-sets/SampleSetWriter.h"

#include "codec/OrvaLosslessAudioFormat.h"
#include "codec/SampleBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <random>
#include <stdexcept>

namespace orva::samplesets {

std::vector<float> SampleData::toFloat (int channel) const
{
    const auto& c = channels[(size_t) channel];
    std::vector<float> f (c.size());

    for (size_t i = 0; i < c.size(); ++i)
        f[i] = c[i] * zorc::int16ToFloatGain;

    return f;
}

std::vector<int16_t> generateTone (int key, int length, float velocity, unsigned seed, double sampleRate, int channel)
{
    std::mt19937 rng (seed * 7919u + (unsigned) key * 31u + (unsigned) channel);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    const double f0 = 440.0 * std::pow (2.0, (key - 69) / 12.0);
    const double nyquist = sampleRate * 0.45;
    const double level = 0.15 + 0.6 * juce::jlimit (0.0f, 1.0f, velocity);
    const double brightness = 0.3 + 0.6 * velocity;
    const double decay = 0.6 + 3.0 * (108 - juce::jlimit (21, 108, key)) / 87.0; // seconds; low keys ring longer

    struct Partial { double inc, amp, phase, fall; };
    std::vector<Partial> partials;

    for (int n = 1; n <= 12; ++n)
    {
        const double f = f0 * n * std::sqrt (1.0 + 0.0004 * n * n);

        if (f >= nyquist)
            break;

        partials.push_back ({ 2.0 * juce::MathConstants<double>::pi * f / sampleRate,
                              std::pow (brightness, n - 1) / n,
                              unit (rng) * 6.28 + 0.3 * channel,
                              1.0 / (decay * sampleRate / (1.0 + 0.35 * (n - 1))) });
    }

    double norm = 0.0;

    for (auto& p : partials)
        norm += p.amp;

    std::vector<int16_t> out ((size_t) length);
    const int attack = (int) (0.004 * sampleRate);

    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;

        for (auto& p : partials)
            v += p.amp * std::exp (-i * p.fall) * std::sin (p.phase + p.inc * i);

        v *= level / juce::jmax (1.0e-9, norm);

        if (i < attack)
            v = v * i / attack + (unit (rng) - 0.5) * 0.05 * level * (1.0 - (double) i / attack);

        const double scaled = juce::jlimit (-32767.0, 32767.0, v * 32767.0);
        out[(size_t) i] = (int16_t) std::nearbyint (scaled);
    }

    return out;
}

static juce::String monolithBaseName (const juce::String& id)
{
    return id.replaceCharacter ('/', '_');
}

WrittenSampleSet writeSampleSet (const SampleSetSpec& spec, const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());

    const int numMics = spec.getNumMics();
    const int numChannels = juce::jlimit (1, 2, spec.channelsPerMic);

    WrittenSampleSet result;
    result.reference.resize ((size_t) numMics);

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", spec.id, nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("RRGroupAmount", spec.rrGroupAmount, nullptr);
    map.setProperty ("MonolithReference", spec.id, nullptr);

    if (! spec.micPositions.isEmpty())
        map.setProperty ("MicPositions", spec.micPositions.joinIntoString (";") + ";", nullptr);

    juce::int64 offset = 0;

    for (size_t s = 0; s < spec.samples.size(); ++s)
    {
        const auto& sp = spec.samples[s];
        const juce::String name = "{PROJECT_FOLDER}" + monolithBaseName (spec.id) + "_" + juce::String (sp.root)
                                  + "_v" + juce::String (sp.hiVel) + "_rr" + juce::String (sp.rrGroup) + "_" + juce::String ((int) s);

        juce::ValueTree node ("sample");
        node.setProperty ("FileName", numMics == 1 ? name + ".wav" : name + "_" + spec.micPositions[0] + ".wav", nullptr);
        node.setProperty ("Root", sp.root, nullptr);
        node.setProperty ("LoKey", sp.loKey, nullptr);
        node.setProperty ("HiKey", sp.hiKey, nullptr);
        node.setProperty ("LoVel", sp.loVel, nullptr);
        node.setProperty ("HiVel", sp.hiVel, nullptr);
        node.setProperty ("RRGroup", sp.rrGroup, nullptr);
        node.setProperty ("SampleRate", spec.sampleRate, nullptr);
        node.setProperty ("MonolithOffset", offset, nullptr);
        node.setProperty ("MonolithLength", (juce::int64) sp.length, nullptr);

        if (sp.loopEnabled)
        {
            node.setProperty ("LoopEnabled", true, nullptr);
            node.setProperty ("LoopStart", sp.loopStart, nullptr);
            node.setProperty ("LoopEnd", sp.loopEnd, nullptr);
            node.setProperty ("LoopXFade", sp.loopXFade, nullptr);
        }

        if (numMics > 1)
        {
            for (int m = 0; m < numMics; ++m)
            {
                juce::ValueTree f ("file");
                f.setProperty ("FileName", name + "_" + spec.micPositions[m] + ".wav", nullptr);
                node.appendChild (f, nullptr);
            }
        }

        map.appendChild (node, nullptr);
        result.offsets.push_back (offset);

        for (int m = 0; m < numMics; ++m)
        {
            SampleData d;

            for (int c = 0; c < numChannels; ++c)
                d.channels.push_back (generateTone (sp.root, sp.length, sp.velocity, sp.seed + 1000u * (unsigned) m,
                                                    spec.sampleRate, c));

            result.reference[(size_t) m].push_back (std::move (d));
        }

        offset += sp.length;
    }

    zorc::OrvaLosslessAudioFormat format;
    constexpr int chunk = 4096 * 8;

    for (int m = 0; m < numMics; ++m)
    {
        auto file = folder.getChildFile (monolithBaseName (spec.id) + ".ch" + juce::String (m + 1));
        file.deleteFile();

        // the whole channel file as float frames, back to back
        std::vector<std::vector<float>> data ((size_t) numChannels, std::vector<float> ((size_t) offset));

        for (size_t s = 0; s < spec.samples.size(); ++s)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto& src = result.reference[(size_t) m][s].channels[(size_t) c];

                for (size_t i = 0; i < src.size(); ++i)
                    data[(size_t) c][(size_t) result.offsets[s] + i] = src[i] * zorc::int16ToFloatGain;
            }

        auto* stream = new juce::FileOutputStream (file);

        if (stream->failedToOpen())
        {
            delete stream;
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, spec.sampleRate, (unsigned int) numChannels, 16, {}, 0));

        if (writer == nullptr)
            throw std::runtime_error ("no writer for " + file.getFullPathName().toStdString());

        for (juce::int64 pos = 0; pos < offset; pos += chunk)
        {
            const float* chans[2] = { data[0].data() + pos, numChannels > 1 ? data[1].data() + pos : nullptr };

            if (! writer->write (reinterpret_cast<const int**> (chans), (int) juce::jmin ((juce::int64) chunk, offset - pos)))
                throw std::runtime_error ("cannot encode " + file.getFullPathName().toStdString());
        }

        writer.reset();
        result.monolithFiles.add (file);
    }

    result.sampleMap = map;
    return result;
}

SampleSetSpec makePianoSet (const juce::String& id, int lowKey, int highKey, int keyStep, int velocityLayers,
                            int length, double sampleRate, const juce::StringArray& micPositions)
{
    SampleSetSpec spec;
    spec.id = id;
    spec.sampleRate = sampleRate;
    spec.micPositions = micPositions;

    keyStep = juce::jmax (1, keyStep);
    velocityLayers = juce::jlimit (1, 127, velocityLayers);
    unsigned seed = 1;

    for (int root = lowKey; root <= highKey; root += keyStep)
    {
        for (int layer = 0; layer < velocityLayers; ++layer)
        {
            SampleSpec s;
            s.root = root;
            s.loKey = root == lowKey ? 0 : root - keyStep / 2;
            s.hiKey = root + keyStep > highKey ? 127 : root - keyStep / 2 + keyStep - 1;
            s.loVel = layer == 0 ? 0 : 128 * layer / velocityLayers;
            s.hiVel = 128 * (layer + 1) / velocityLayers - 1;
            s.length = length;
            s.velocity = (float) (layer + 1) / (float) velocityLayers;
            s.seed = seed++;
            spec.samples.push_back (s);
        }
    }

    return spec;
}

} // namespace orva::samplesets
