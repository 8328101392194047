/*
 * Generates test tones, encodes samples into monolith files, one per mic position, and describes
 * them in a sample map. writeSampleSet renders the tones into memory as reference data and hands
 * them to writeMonolithFiles through a callback. That function sets the sample lengths from the
 * frames it receives and builds the map last, because offsets are running sums of those lengths.
 * makePianoSet only fills in a spec and writes nothing.
 */
#include "test-tools/sample-sets/SampleSetWriter.h"

#include "engine/codec/OrvaLosslessAudioFormat.h"
#include "engine/codec/SampleBuffer.h"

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
    // The channel is part of the seed, so each channel draws its own phases and noise. Phases are
    // drawn first, then the attack noise; an extra draw in between would change the frames that
    // follow.
    std::mt19937 rng (seed * 7919u + (unsigned) key * 31u + (unsigned) channel);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    // Equal temperament: key 69 gives 440 Hz, key 81 gives 880 Hz.
    const double f0 = 440.0 * std::pow (2.0, (key - 69) / 12.0);
    const double nyquist = sampleRate * 0.45;
    const double level = 0.15 + 0.6 * juce::jlimit (0.0f, 1.0f, velocity);
    // Base of the partials' falloff. At velocity 1 it is 0.9, making the second partial 0.45 of
    // the first; at velocity 0 it is 0.3, making it 0.15.
    const double brightness = 0.3 + 0.6 * velocity;
    // Key 21 gives 3.6 s and key 108 gives 0.6 s, the time in which the first partial falls to
    // 1/e.
    const double decay = 0.6 + 3.0 * (108 - juce::jlimit (21, 108, key)) / 87.0; // seconds; low keys ring longer

    struct Partial { double inc, amp, phase, fall; };
    std::vector<Partial> partials;

    for (int n = 1; n <= 12; ++n)
    {
        // The root stretches higher partials: about 1.0002 for the first and 1.028 for the
        // twelfth.
        const double f = f0 * n * std::sqrt (1.0 + 0.0004 * n * n);

        // Frequencies rise with n, so the rest would be too high as well. Key 108 at 48000 Hz
        // keeps five partials below 21600 Hz.
        if (f >= nyquist)
            break;

        // inc is in radians per frame and fall is the decay per frame. The twelfth partial decays
        // 4.85 times as fast as the first.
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

        // Dividing by the summed amplitudes keeps the tone within level, at most 0.75. The lower
        // bound avoids 0 / 0 when no partial fitted below the limit.
        v *= level / juce::jmax (1.0e-9, norm);

        // The tone fades in linearly while the noise fades out. At 48000 Hz this lasts 192 frames,
        // with both at half strength at frame 96.
        if (i < attack)
            v = v * i / attack + (unit (rng) - 0.5) * 0.05 * level * (1.0 - (double) i / attack);

        const double scaled = juce::jlimit (-32767.0, 32767.0, v * 32767.0);
        out[(size_t) i] = (int16_t) std::nearbyint (scaled);
    }

    return out;
}

// A slash in the id would otherwise be taken as a folder in the file name.
static juce::String monolithBaseName (const juce::String& id)
{
    return id.replaceCharacter ('/', '_');
}

juce::ValueTree createSampleMap (const SampleSetSpec& spec)
{
    const int numMics = spec.getNumMics();

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", spec.id, nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("RRGroupAmount", spec.rrGroupAmount, nullptr);
    map.setProperty ("MonolithReference", spec.id, nullptr);

    if (! spec.micPositions.isEmpty())
        map.setProperty ("MicPositions", spec.micPositions.joinIntoString (";") + ";", nullptr);

    // Counted in frames, and the same for every mic. Lengths 100, 50 and 70 give offsets 0, 100
    // and 150.
    juce::int64 offset = 0;

    for (size_t s = 0; s < spec.samples.size(); ++s)
    {
        const auto& sp = spec.samples[s];
        // The index at the end keeps names unique when samples share root, velocity and group. Id
        // "a/b" with root 60, hiVel 127, group 1 and index 4 gives "a_b_60_v127_rr1_4" after the
        // folder prefix. These .wav names are labels: the audio goes into the monolith files.
        const juce::String name = "{PROJECT_FOLDER}" + monolithBaseName (spec.id) + "_" + juce::String (sp.root)
                                  + "_v" + juce::String (sp.hiVel) + "_rr" + juce::String (sp.rrGroup) + "_" + juce::String ((int) s);

        juce::ValueTree node ("sample");
        // With several mics the node itself carries the first mic's name, and the "file" children
        // repeat it along with the others.
        node.setProperty ("FileName", numMics == 1 ? name + ".wav" : name + "_" + spec.micPositions[0] + ".wav", nullptr);
        node.setProperty ("Root", sp.root, nullptr);
        node.setProperty ("LoKey", sp.loKey, nullptr);
        node.setProperty ("HiKey", sp.hiKey, nullptr);
        node.setProperty ("LoVel", sp.loVel, nullptr);
        node.setProperty ("HiVel", sp.hiVel, nullptr);

        if (sp.lowerVelocityXFade != 0)
            node.setProperty ("LowerVelocityXFade", sp.lowerVelocityXFade, nullptr);

        if (sp.upperVelocityXFade != 0)
            node.setProperty ("UpperVelocityXFade", sp.upperVelocityXFade, nullptr);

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
        offset += sp.length;
    }

    return map;
}

// Runs through all samples once per mic, so the source is asked for sample 0 again after the last
// one. The lengths in spec are final only after the first mic's pass.
juce::ValueTree writeMonolithFiles (SampleSetSpec& spec, const juce::File& folder, const SampleSource& source,
                                    juce::Array<juce::File>* writtenFiles)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());

    const int numMics = spec.getNumMics();
    const int numChannels = juce::jlimit (1, 2, spec.channelsPerMic);

    zorc::OrvaLosslessAudioFormat format;

    // The writer takes whole multiples of 4096 frames but for its last write,
    // so the samples pass through a buffer that is written out in chunks.
    constexpr int chunk = 4096 * 8;

    for (int m = 0; m < numMics; ++m)
    {
        auto file = folder.getChildFile (monolithBaseName (spec.id) + ".ch" + juce::String (m + 1));
        file.deleteFile();

        auto* stream = new juce::FileOutputStream (file);

        if (stream->failedToOpen())
        {
            // No writer exists yet to own the stream. Once created, the writer owns it and closes
            // it.
            delete stream;
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, spec.sampleRate, (unsigned int) numChannels, 16, {}, 0));

        if (writer == nullptr)
            throw std::runtime_error ("no writer for " + file.getFullPathName().toStdString());

        std::vector<std::vector<float>> pending ((size_t) numChannels);

        // Without all, writes whole chunks and keeps the rest for the next sample: of 70000
        // pending frames 65536 go out in two writes and 4464 stay. With all, the remainder goes
        // too, which is allowed once, at the end of the file.
        auto writePending = [&] (bool all)
        {
            const auto available = (int) pending[0].size();
            const int toWrite = all ? available : available - available % chunk;
            int done = 0;

            while (done < toWrite)
            {
                const int n = juce::jmin (chunk, toWrite - done);
                const float* chans[2] = { pending[0].data() + done, numChannels > 1 ? pending[1].data() + done : nullptr };

                // JUCE's write takes int pointers for float data too, so the floats are passed by
                // a cast and not converted.
                if (! writer->write (reinterpret_cast<const int**> (chans), n))
                    throw std::runtime_error ("cannot encode " + file.getFullPathName().toStdString());

                done += n;
            }

            for (auto& c : pending)
                c.erase (c.begin(), c.begin() + done);
        };

        for (size_t s = 0; s < spec.samples.size(); ++s)
        {
            auto frames = source (s, m);

            // Surplus channels are ignored; missing ones, or a sample without frames, stop the
            // writing.
            if ((int) frames.size() < numChannels || frames[0].empty())
                throw std::runtime_error ("no frames for sample " + std::to_string (s));

            for (int c = 0; c < numChannels; ++c)
            {
                if (frames[(size_t) c].size() != frames[0].size())
                    throw std::runtime_error ("channels of unequal length in sample " + std::to_string (s));

                pending[(size_t) c].insert (pending[(size_t) c].end(), frames[(size_t) c].begin(), frames[(size_t) c].end());
            }

            // One offset and length in the map serve all mics, so the first mic sets the length
            // and the others must match it.
            if (m == 0)
                spec.samples[s].length = (int) frames[0].size();
            else if (spec.samples[s].length != (int) frames[0].size())
                throw std::runtime_error ("mics of unequal length in sample " + std::to_string (s));

            writePending (false);
        }

        writePending (true);
        // Destroying the writer completes the file, so this comes before the file is reported as
        // written.
        writer.reset();

        if (writtenFiles != nullptr)
            writtenFiles->add (file);
    }

    return createSampleMap (spec);
}

WrittenSampleSet writeSampleSet (const SampleSetSpec& spec, const juce::File& folder)
{
    const int numMics = spec.getNumMics();
    const int numChannels = juce::jlimit (1, 2, spec.channelsPerMic);

    WrittenSampleSet result;
    result.reference.resize ((size_t) numMics);
    juce::int64 offset = 0;

    for (const auto& sp : spec.samples)
    {
        for (int m = 0; m < numMics; ++m)
        {
            SampleData d;

            // Each mic shifts the seed by 1000, so its recording of the same note differs.
            for (int c = 0; c < numChannels; ++c)
                d.channels.push_back (generateTone (sp.root, sp.length, sp.velocity, sp.seed + 1000u * (unsigned) m,
                                                    spec.sampleRate, c));

            result.reference[(size_t) m].push_back (std::move (d));
        }

        result.offsets.push_back (offset);
        offset += sp.length;
    }

    // writeMonolithFiles sets lengths in the spec it is given, and the caller's is const, so it
    // gets a copy.
    auto written = spec;
    result.sampleMap = writeMonolithFiles (written, folder, [&] (size_t s, int m)
    {
        const auto& d = result.reference[(size_t) m][s];
        SampleFrames frames;

        for (int c = 0; c < numChannels; ++c)
            frames.push_back (d.toFloat (c));

        return frames;
    }, &result.monolithFiles);

    return result;
}

SampleSetSpec makePianoSet (const juce::String& id, int lowKey, int highKey, int keyStep, int velocityLayers,
                            int length, double sampleRate, const juce::StringArray& micPositions)
{
    SampleSetSpec spec;
    spec.id = id;
    spec.sampleRate = sampleRate;
    spec.micPositions = micPositions;

    // A step of 0 would never get past lowKey. At most 127 layers leaves each one at least one
    // velocity.
    keyStep = juce::jmax (1, keyStep);
    velocityLayers = juce::jlimit (1, 127, velocityLayers);
    unsigned seed = 1;

    for (int root = lowKey; root <= highKey; root += keyStep)
    {
        for (int layer = 0; layer < velocityLayers; ++layer)
        {
            SampleSpec s;
            s.root = root;
            // With step 3, root 24 covers keys 23 to 25. The first root reaches down to 0 and the
            // last one up to 127, even when the last lies below highKey.
            s.loKey = root == lowKey ? 0 : root - keyStep / 2;
            s.hiKey = root + keyStep > highKey ? 127 : root - keyStep / 2 + keyStep - 1;
            // Both bounds use the same integer division, so layers meet without gap or overlap:
            // three layers give 0-41, 42-84 and 85-127.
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
