#include "test-tools/sample-sets/SoundFontPiano.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orva::samplesets {

SoundFontPianoSpec SoundFontPianoSpec::makeDefault (const juce::File& soundFont)
{
    SoundFontPianoSpec spec;
    spec.soundFont = soundFont;

    // Narrower layers at the top, where the ear hears smaller steps. Each
    // layer is recorded at a velocity inside it (the top one at the loudest),
    // so that the velocities of a layer are on average as loud as played.
    const PianoLayer layers[] = { { 0, 34, 28 },   { 35, 48, 42 },   { 49, 61, 55 },    { 62, 74, 68 },
                                  { 75, 87, 81 },  { 88, 100, 94 },  { 101, 114, 108 }, { 115, 127, 127 } };
    spec.layers.assign (std::begin (layers), std::end (layers));
    return spec;
}

juce::String SoundFontPianoSpec::describe() const
{
    juce::StringArray parts;
    parts.add ("piano recordings 3"); // 3: every layer peaks alike, in phase with the one above
    parts.add (soundFont.getFullPathName());
    parts.add (juce::String (soundFont.getSize()));
    parts.add (juce::String (soundFont.getLastModificationTime().toMilliseconds()));
    parts.add (juce::String (bank) + "/" + juce::String (program));
    parts.add (juce::String (lowKey) + "-" + juce::String (highKey));

    for (const auto& l : layers)
        parts.add (juce::String (l.loVel) + "-" + juce::String (l.hiVel) + "@" + juce::String (l.recordedVelocity));

    parts.add (juce::String (sampleRate));
    parts.add (juce::String (maxSeconds));
    parts.add (juce::String (floorDb));
    parts.add (juce::String (fadeSeconds));
    parts.add (juce::String (cutFadeSeconds));
    parts.add (juce::String (velocityToFilterCents));
    parts.add (juce::String (velocityCrossfade));
    parts.add (juce::String (peakDb));
    parts.add (fluid_version_str());
    return parts.joinIntoString (";");
}

namespace {

/** The offset in frames (within maxLag) at which a recording's start best
    matches another's: the lag at which the channels' sum of the first over
    the first seconds correlates most with the other's. Positive when the
    recording is late against the other. */
int findLag (const SampleFrames& recording, const SampleFrames& other, double sampleRate, double seconds, int maxLag)
{
    const auto n = (int) std::min ({ (size_t) std::lround (seconds * sampleRate), recording[0].size(), other[0].size() });
    const auto mono = [n] (const SampleFrames& f)
    {
        std::vector<double> m ((size_t) n);

        for (const auto& channel : f)
            for (int i = 0; i < n; ++i)
                m[(size_t) i] += channel[(size_t) i];

        return m;
    };

    const auto a = mono (recording), b = mono (other);
    double best = -std::numeric_limits<double>::infinity();
    int bestLag = 0;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = std::max (0, lag); i < std::min (n, n + lag); ++i)
            sum += a[(size_t) i] * b[(size_t) (i - lag)];

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return bestLag;
}

/** Moves a recording earlier (positive frames, dropping its start) or later
    (negative frames, silence before it). */
void shiftRecording (SampleFrames& frames, int numFrames)
{
    for (auto& channel : frames)
    {
        if (numFrames > 0)
            channel.erase (channel.begin(), channel.begin() + std::min ((size_t) numFrames, channel.size()));
        else if (numFrames < 0)
            channel.insert (channel.begin(), (size_t) -numFrames, 0.0f);
    }
}

/** One synthesiser with the sound font loaded, playing one note at a time. */
class SoundFontPlayer
{
public:
    explicit SoundFontPlayer (const SoundFontPianoSpec& s) : spec (s)
    {
        // Only errors reach the console.
        fluid_set_log_function (FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function (FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function (FLUID_DBG, nullptr, nullptr);

        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", spec.sampleRate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth (settings);

        if (synth == nullptr)
            throw std::runtime_error ("cannot create the synthesiser");

        // Softer notes are darker: the velocity lowers the filter cutoff,
        // as the sound font format's own default modulator says.
        if (spec.velocityToFilterCents != 0)
        {
            auto* mod = new_fluid_mod();
            fluid_mod_set_source1 (mod, FLUID_MOD_VELOCITY, FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE);
            fluid_mod_set_source2 (mod, FLUID_MOD_NONE, FLUID_MOD_GC);
            fluid_mod_set_dest (mod, GEN_FILTERFC);
            fluid_mod_set_amount (mod, spec.velocityToFilterCents);
            fluid_synth_add_default_mod (synth, mod, FLUID_SYNTH_ADD);
            delete_fluid_mod (mod);
        }

        if (spec.soundFont.existsAsFile())
            soundFontId = fluid_synth_sfload (synth, spec.soundFont.getFullPathName().toRawUTF8(), 1);

        if (soundFontId == FLUID_FAILED)
            throw std::runtime_error ("cannot read the sound font " + spec.soundFont.getFullPathName().toStdString());

        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_HIGHEST);
    }

    ~SoundFontPlayer()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);

        delete_fluid_settings (settings);
    }

    /** The key held at the velocity until it has decayed to the floor or
        the longest recording is reached, then faded to silence. */
    SampleFrames record (int key, int velocity)
    {
        fluid_synth_system_reset (synth);

        if (fluid_synth_program_select (synth, 0, soundFontId, spec.bank, spec.program) != FLUID_OK
            || fluid_synth_noteon (synth, 0, key, velocity) != FLUID_OK)
            throw std::runtime_error ("the sound font has no piano at bank " + std::to_string (spec.bank)
                                      + ", program " + std::to_string (spec.program));

        const int window = (int) std::lround (spec.sampleRate * 0.05);
        const int maxFrames = (int) std::lround (spec.sampleRate * spec.maxSeconds) / window * window;
        const double floorGain = std::pow (10.0, spec.floorDb / 20.0);

        // Room for the longest recording up front: growing window by window
        // moved the whole recording again and again.
        SampleFrames frames (2);

        for (auto& channel : frames)
            channel.reserve ((size_t) maxFrames);

        double loudest = 0.0;
        bool reachedFloor = false;

        while ((int) frames[0].size() < maxFrames && ! reachedFloor)
        {
            const auto start = frames[0].size();
            frames[0].resize (start + (size_t) window);
            frames[1].resize (start + (size_t) window);

            if (fluid_synth_write_float (synth, window, frames[0].data() + start, 0, 1, frames[1].data() + start, 0, 1) != FLUID_OK)
                throw std::runtime_error ("the synthesiser failed to render");

            double sum = 0.0;

            for (size_t i = start; i < frames[0].size(); ++i)
                sum += (double) frames[0][i] * frames[0][i] + (double) frames[1][i] * frames[1][i];

            const auto rms = std::sqrt (sum / (2.0 * window));
            loudest = std::max (loudest, rms);
            reachedFloor = loudest > 0.0 && rms < loudest * floorGain;
        }

        if (loudest <= 0.0)
            throw std::runtime_error ("key " + std::to_string (key) + " is silent in the sound font");

        // A raised-cosine fade ending on silence.
        const auto length = frames[0].size();
        const auto fade = (size_t) std::lround ((reachedFloor ? spec.fadeSeconds : spec.cutFadeSeconds) * spec.sampleRate);
        const auto fadeStart = length - std::min (fade, length);

        for (auto& channel : frames)
            for (size_t i = fadeStart; i < length; ++i)
                channel[i] *= (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (double) (i - fadeStart + 1) / (double) (length - fadeStart)));

        return frames;
    }

private:
    const SoundFontPianoSpec& spec;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundFontId = FLUID_FAILED;

    JUCE_DECLARE_NON_COPYABLE (SoundFontPlayer)
};

} // namespace

juce::ValueTree writeSoundFontPiano (const SoundFontPianoSpec& spec, const juce::String& id, const juce::File& folder)
{
    if (spec.layers.empty() || spec.lowKey > spec.highKey)
        throw std::runtime_error ("the piano has no keys or no layers");

    const int reach = spec.velocityCrossfade / 2;

    for (size_t l = 1; l < spec.layers.size(); ++l)
        if (spec.layers[l].loVel - reach <= spec.layers[l - 1].loVel || spec.layers[l].loVel + reach >= spec.layers[l].hiVel)
            throw std::runtime_error ("the velocity crossfade is wider than a layer");

    SoundFontPlayer player (spec);

    SampleSetSpec set;
    set.id = id;
    set.sampleRate = spec.sampleRate;
    set.channelsPerMic = 2;

    for (int key = spec.lowKey; key <= spec.highKey; ++key)
    {
        for (size_t l = 0; l < spec.layers.size(); ++l)
        {
            const auto& layer = spec.layers[l];
            SampleSpec s;
            s.root = key;
            // The outermost keys also take the notes beyond the piano's range.
            s.loKey = key == spec.lowKey ? 0 : key;
            s.hiKey = key == spec.highKey ? 127 : key;

            // Both layers of a crossfade answer the velocities within reach
            // of the upper one's lowest: the lower one fades out as the
            // upper one fades in, their gains adding up to one.
            const bool below = l > 0, above = l + 1 < spec.layers.size();
            s.loVel = below ? layer.loVel - reach : layer.loVel;
            s.hiVel = above ? layer.hiVel + 1 + reach : layer.hiVel;
            s.lowerVelocityXFade = below ? 2 * reach : 0;
            s.upperVelocityXFade = above ? 2 * reach : 0;
            s.velocity = (float) layer.recordedVelocity / 127.0f;
            set.samples.push_back (s);
        }
    }

    // The layers of a key are recorded together, when its first is asked for.
    std::vector<SampleFrames> layersOfKey;
    const auto numLayers = spec.layers.size();

    return writeMonolithFiles (set, folder, [&] (size_t index, int)
    {
        const auto layer = index % numLayers;

        if (layer == 0)
        {
            layersOfKey.clear();

            for (size_t l = 0; l < numLayers; ++l)
            {
                const auto& s = set.samples[index + l];
                auto frames = player.record (s.root, juce::roundToInt (s.velocity * 127.0f));
                float peak = 0.0f;

                for (const auto& channel : frames)
                    for (const auto v : channel)
                        peak = std::max (peak, std::abs (v));

                const auto gain = (float) (std::pow (10.0, spec.peakDb / 20.0) / peak);

                for (auto& channel : frames)
                    for (auto& v : channel)
                        v *= gain;

                layersOfKey.push_back (std::move (frames));
            }

            // The filter delays softer notes a little more: each layer is
            // moved onto the one above it, so that a crossfade adds the two
            // in phase.
            for (auto l = numLayers - 1; l-- > 0;)
                shiftRecording (layersOfKey[l], findLag (layersOfKey[l], layersOfKey[l + 1], spec.sampleRate, 0.1, 64));
        }

        return std::move (layersOfKey[layer]);
    });
}

} // namespace orva::samplesets
