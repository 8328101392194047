// Cost of the disk-streaming sampler against fluidsynth, like with like: both
// render the same MIDI (a dense passage of arpeggios and chords under the
// sustain pedal, or the MIDI file given as argument) at 44.1 kHz in blocks of
// 512 with the same piano: the sampler plays the instrument's recorded piano
// map, fluidsynth (linked in, reverb and chorus off) the sound font those
// recordings were made from. Loading is not timed. The cost of each engine is
// its process CPU time per voice-second actually rendered: the sum over the
// blocks of the active voices times the block duration. The engines render
// the passage in turns, several times each from a fresh start, and each one's
// cheapest run counts, so that other work on the machine disturbs the figure
// less. `bench_sampler --write-midi FILE` writes the built-in passage as a
// MIDI file and renders nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <fluidsynth.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "bench/engine/sampler/DensePassage.h"
#include "bench/MidiBlocks.h"
#include "frontend/FrontendProcessor.h"
#include "engine/files/FileHandler.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StreamingSamplerSound.h"

namespace {

constexpr double sampleRate = 44100.0; // the recordings' rate: no resampling at the root keys
constexpr int blockSize = 512;
constexpr int maxVoices = 256;
constexpr int numRuns = 3; // each engine renders the passage this often; the cheapest run counts

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

bool readMidiFile (const juce::File& f, juce::MidiMessageSequence& seq)
{
    juce::FileInputStream in (f);
    juce::MidiFile mf;

    if (! in.openedOk() || ! mf.readFrom (in))
        return false;

    mf.convertTimestampTicksToSeconds();

    for (int t = 0; t < mf.getNumTracks(); ++t)
        seq.addSequence (*mf.getTrack (t), 0.0);

    seq.sort();
    seq.updateMatchedPairs();
    return true;
}

using orva::bench::BlockEvent;

struct EngineResult
{
    double cpuSeconds = 0.0;
    double voiceSeconds = 0.0;
    int peakVoices = 0;
    bool ok = false;

    double costPerVoiceSecond() const { return voiceSeconds > 0.0 ? cpuSeconds / voiceSeconds : 0.0; }
};

/** The sampler with the instrument's piano map, ready to render the passage. */
class SamplerEngine
{
public:
    SamplerEngine (const juce::File& samples, const juce::File& mapFile)
    {
        using namespace orva;

        FrontendHandler::setSampleFolder (samples);
        sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", maxVoices);
        sampler->prepareToPlay (sampleRate, blockSize);
        sampler->ensureDefaultEnvelope();
        sampler->setAttribute (ModulatorSynth::VoiceLimit, (float) maxVoices, juce::dontSendNotification);

        const auto xml = juce::parseXML (mapFile);

        if (xml == nullptr)
        {
            std::fprintf (stderr, "can't read the sample map %s\n", mapFile.getFullPathName().toRawUTF8());
            return;
        }

        const auto r = sampler->getSampleMap()->loadFromValueTree (juce::ValueTree::fromXml (*xml));

        if (r.failed() || sampler->getNumSounds() == 0)
        {
            std::fprintf (stderr, "can't load the piano: %s\n", r.getErrorMessage().toRawUTF8());
            return;
        }

        // offline rendering: the loaders fill at once, so no block waits for the disk
        sampler->nonRealtimeModeChanged (true);

        for (int i = 0; i < sampler->getNumSounds(); ++i)
            if (auto* s = sampler->getSamplerSound (i))
                for (int m = 0; m < s->getNumMicSounds(); ++m)
                    preloadMb += (double) s->getMicSound (m)->getMemoryUsage() / (1024.0 * 1024.0);

        ok = true;
    }

    ~SamplerEngine() { sampler = nullptr; }

    /** Renders the passage from a fresh start; returns the CPU seconds. */
    double renderOnce (const std::vector<std::vector<BlockEvent>>& blocks, EngineResult& result)
    {
        using namespace orva;

        sampler->resetVoices();
        result.voiceSeconds = 0.0;
        const double blockSeconds = blockSize / sampleRate;
        const double start = processCpuSeconds();

        for (const auto& block : blocks)
        {
            writer.write (block, events);

            out.clear();
            sampler->renderNextBlockWithModulators (out, events);

            const int active = sampler->getNumActiveVoices();
            result.voiceSeconds += active * blockSeconds;
            result.peakVoices = juce::jmax (result.peakVoices, active);
        }

        return processCpuSeconds() - start;
    }

    bool ok = false;
    double preloadMb = 0.0;

private:
    orva::FrontendProcessor mc;
    std::unique_ptr<orva::ModulatorSampler> sampler;
    juce::AudioSampleBuffer out { 2, blockSize };
    orva::OrvaEventBuffer events;
    orva::bench::BlockEventWriter writer;
};

/** fluidsynth with the sound font, ready to render the passage. */
class FluidsynthEngine
{
public:
    explicit FluidsynthEngine (const juce::File& soundFont)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", maxVoices);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        fluid_settings_setint (settings, "synth.audio-groups", 1);

        synth = new_fluid_synth (settings);
        font = synth != nullptr ? fluid_synth_sfload (synth, soundFont.getFullPathName().toRawUTF8(), 1) : FLUID_FAILED;

        if (font == FLUID_FAILED || fluid_synth_program_select (synth, 0, font, 0, 0) != FLUID_OK)
        {
            std::fprintf (stderr, "can't load the sound font %s\n", soundFont.getFullPathName().toRawUTF8());
            return;
        }

        ok = true;
    }

    ~FluidsynthEngine()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);

        delete_fluid_settings (settings);
    }

    /** Renders the passage from a fresh start; returns the CPU seconds. */
    double renderOnce (const std::vector<std::vector<BlockEvent>>& blocks, EngineResult& result)
    {
        fluid_synth_system_reset (synth);
        fluid_synth_program_select (synth, 0, font, 0, 0);
        result.voiceSeconds = 0.0;
        const double blockSeconds = blockSize / sampleRate;
        const double start = processCpuSeconds();

        for (const auto& block : blocks)
        {
            // events land on their frame: render up to each, then send it
            int rendered = 0;

            for (const auto& be : block)
            {
                if (be.offset > rendered)
                {
                    fluid_synth_write_float (synth, be.offset - rendered, left.data(), rendered, 1, right.data(), rendered, 1);
                    rendered = be.offset;
                }

                const auto& m = be.message;
                const int channel = m.getChannel() - 1;

                if (m.isNoteOn())
                    fluid_synth_noteon (synth, channel, m.getNoteNumber(), m.getVelocity());
                else if (m.isNoteOff())
                    fluid_synth_noteoff (synth, channel, m.getNoteNumber());
                else if (m.isController())
                    fluid_synth_cc (synth, channel, m.getControllerNumber(), m.getControllerValue());
            }

            if (rendered < blockSize)
                fluid_synth_write_float (synth, blockSize - rendered, left.data(), rendered, 1, right.data(), rendered, 1);

            const int active = fluid_synth_get_active_voice_count (synth);
            result.voiceSeconds += active * blockSeconds;
            result.peakVoices = juce::jmax (result.peakVoices, active);
        }

        return processCpuSeconds() - start;
    }

    bool ok = false;

private:
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int font = FLUID_FAILED;
    std::vector<float> left = std::vector<float> ((size_t) blockSize), right = std::vector<float> ((size_t) blockSize);
};

/** Writes the performance as a MIDI file (one track, 960 ticks per quarter note at 120 bpm). */
bool writeMidiFile (const juce::MidiMessageSequence& performance, const juce::File& f)
{
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;

    for (int i = 0; i < performance.getNumEvents(); ++i)
    {
        auto m = performance.getEventPointer (i)->message;
        m.setTimeStamp (std::round (m.getTimeStamp() * 2.0 * ticksPerQuarter));
        track.addEvent (m);
    }

    track.updateMatchedPairs();

    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (ticksPerQuarter);
    mf.addTrack (track);

    f.deleteFile();
    juce::FileOutputStream out (f);
    return out.openedOk() && mf.writeTo (out);
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench_sampler");
    work.deleteRecursively();
    work.createDirectory();
    setenv ("OV_APP_DATA_DIR", work.getFullPathName().toRawUTF8(), 1);

    juce::MidiMessageSequence performance;

    if (argc > 2 && juce::String (argv[1]) == "--write-midi")
    {
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

        if (! writeMidiFile (orva::bench::makeDensePassage (30.0), f))
        {
            std::fprintf (stderr, "can't write MIDI file %s\n", argv[2]);
            return 1;
        }

        return 0;
    }

    if (argc > 1)
    {
        if (! readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), performance))
        {
            std::fprintf (stderr, "can't read MIDI file %s\n", argv[1]);
            return 1;
        }
    }
    else
    {
        performance = orva::bench::makeDensePassage (30.0);
    }

    int numNotes = 0;

    for (int i = 0; i < performance.getNumEvents(); ++i)
        if (performance.getEventPointer (i)->message.isNoteOn())
            ++numNotes;

    const double duration = performance.getEndTime() + 2.0;
    const int numBlocks = (int) std::ceil (duration * sampleRate / blockSize);
    const auto blocks = orva::bench::splitIntoBlocks (performance, numBlocks, blockSize, sampleRate);

    const juce::File samples (OV_INSTRUMENT_SAMPLES);
    const auto mapFile = samples.getParentDirectory().getChildFile ("pools/SampleMaps/Piano.xml");
    const juce::File soundFont (OV_PIANO_SOUNDFONT);

    SamplerEngine sampler (samples, mapFile);

    if (! sampler.ok)
        return 1;

    FluidsynthEngine fluidsynth (soundFont);

    // the two render in turns, so that other work on the machine disturbs both alike
    EngineResult engine, fluid;
    engine.cpuSeconds = fluid.cpuSeconds = 1.0e30;

    for (int run = 0; run < numRuns; ++run)
    {
        engine.cpuSeconds = juce::jmin (engine.cpuSeconds, sampler.renderOnce (blocks, engine));

        if (fluidsynth.ok)
            fluid.cpuSeconds = juce::jmin (fluid.cpuSeconds, fluidsynth.renderOnce (blocks, fluid));
    }

    std::printf ("engine=sampler cpu_s_per_audio_s=%.5f peak_voices=%d voice_s=%.1f preload_mb=%.2f\n",
                 engine.cpuSeconds / duration, engine.peakVoices, engine.voiceSeconds, sampler.preloadMb);

    if (! fluidsynth.ok)
    {
        std::printf ("engine=fluidsynth unavailable\n");
        std::printf ("cpu_ratio_per_note=unavailable\n");
        std::printf ("cpu_ratio_per_voice_second=unavailable\n");
    }
    else
    {
        std::printf ("engine=fluidsynth cpu_s_per_audio_s=%.5f peak_voices=%d voice_s=%.1f notes=%d\n",
                     fluid.cpuSeconds / duration, fluid.peakVoices, fluid.voiceSeconds, numNotes);

        // both render the same notes, so per note the ratio is that of the totals
        std::printf ("cpu_ratio_per_note=%.3f\n", fluid.cpuSeconds > 0.0 ? engine.cpuSeconds / fluid.cpuSeconds : 0.0);
        std::printf ("cpu_ratio_per_voice_second=%.3f\n",
                     fluid.costPerVoiceSecond() > 0.0 ? engine.costPerVoiceSecond() / fluid.costPerVoiceSecond() : 0.0);
    }

    work.deleteRecursively();
    return 0;
}
