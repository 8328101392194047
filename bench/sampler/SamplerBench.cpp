// Cost of the disk-streaming sampler: a generated piano-like sample set stored
// as monolith files, a dense MIDI performance (arpeggios and chords under the
// sustain pedal) rendered at 48 kHz / 512, compared with fluidsynth rendering
// the same MIDI when it is installed. Pass a MIDI file to render that instead.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "frontend/FrontendProcessor.h"
#include "files/FileHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SampleMap.h"
#include "sampler/StreamingSamplerSound.h"
#include "test-tools/sample-sets/SampleSetWriter.h"
#include "bench/sampler/DensePassage.h"

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The process clock counts the CPU time of all threads, background ones included, but no time
// spent waiting. Only the difference of two calls is meaningful.
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// Merges all tracks into seq with time stamps in seconds. On failure it returns false before
// touching seq.
bool readMidiFile (const juce::File& f, juce::MidiMessageSequence& seq)
{
    juce::FileInputStream in (f);
    juce::MidiFile mf;

    if (! in.openedOk() || ! mf.readFrom (in))
        return false;

    // This has to come before the merge, while the tracks are still together in the file: a tempo
    // event in one track governs the ticks of the others.
    mf.convertTimestampTicksToSeconds();

    for (int t = 0; t < mf.getNumTracks(); ++t)
        seq.addSequence (*mf.getTrack (t), 0.0);

    seq.sort();
    seq.updateMatchedPairs();
    return true;
}

void writeMidiFile (const juce::MidiMessageSequence& seq, const juce::File& f)
{
    // 960 ticks per quarter at 120 bpm: 1920 ticks per second
    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter is 120 bpm. With 960 ticks per quarter, an event at 0.25 s
    // is written at tick 480.
    juce::MidiMessage tempo = juce::MidiMessage::tempoMetaEvent (500000);
    tempo.setTimeStamp (0.0);
    track.addEvent (tempo);

    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        auto m = seq.getEventPointer (i)->message;
        m.setTimeStamp (std::round (m.getTimeStamp() * 1920.0));
        track.addEvent (m);
    }

    track.sort();
    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (960);
    mf.addTrack (track);

    // A FileOutputStream opens an existing file at its end, so an old file would be appended to.
    f.deleteFile();
    juce::FileOutputStream out (f);
    mf.writeTo (out);
}

// Searches the directories in PATH order and returns the first hit, or an empty File, for which
// existsAsFile() is false.
juce::File findOnPath (const juce::String& name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    for (const auto& dir : juce::StringArray::fromTokens (path, ":", {}))
    {
        const juce::File f (juce::File (dir).getChildFile (name));

        if (f.existsAsFile())
            return f;
    }

    return {};
}

/** CPU seconds of a finished child process, -1 when it failed. */
double runChildForCpu (const juce::StringArray& args)
{
    // RUSAGE_CHILDREN sums up all children waited for so far, so one child's share is the
    // difference between a reading before the fork and one after waitpid.
    rusage before {};
    getrusage (RUSAGE_CHILDREN, &before);

    // Text still buffered here would be copied into the child and printed a second time when
    // freopen flushes it.
    std::fflush (stdout);
    const pid_t pid = fork();

    if (pid == 0)
    {
        std::vector<char*> argv;

        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));

        // execv finds the end of the arguments by this null pointer. The other pointers refer to
        // strings owned by args, which stays alive until the call.
        argv.push_back (nullptr);

        if (freopen ("/dev/null", "w", stdout) == nullptr)
            _exit (126);

        // execv doesn't search PATH, so the first argument must be a path to the program. It
        // returns only on failure; _exit then leaves without running the exit handlers inherited
        // from the parent.
        execv (argv[0], argv.data());
        _exit (127);
    }

    int status = 0;
    waitpid (pid, &status, 0);

    // A child ended by a signal counts as failed too, as do the exit codes 126 and 127 used above.
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    rusage after {};
    getrusage (RUSAGE_CHILDREN, &after);

    auto secs = [] (const timeval& tv) { return (double) tv.tv_sec + (double) tv.tv_usec * 1.0e-6; };
    return secs (after.ru_utime) - secs (before.ru_utime) + secs (after.ru_stime) - secs (before.ru_stime);
}

} // namespace

int main (int argc, char** argv)
{
    using namespace orva;

    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench_sampler");
    // Clears what an interrupted earlier run may have left, so the sample set is written into an
    // empty folder.
    work.deleteRecursively();
    work.createDirectory();
    setenv ("OV_APP_DATA_DIR", work.getFullPathName().toRawUTF8(), 1);

    juce::MidiMessageSequence performance;
    juce::File midiFile;

    if (argc > 1)
    {
        // A relative argument is resolved against the working directory, while an absolute path is
        // taken as it is.
        midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

        if (! readMidiFile (midiFile, performance))
        {
            std::fprintf (stderr, "can't read MIDI file %s\n", argv[1]);
            return 1;
        }
    }
    else
    {
        performance = orva::bench::makeDensePassage (30.0);
        // The generated passage is also written to disk because the external renderer takes its
        // notes from a file.
        midiFile = work.getChildFile ("performance.mid");
        writeMidiFile (performance, midiFile);
    }

    int numNotes = 0;

    for (int i = 0; i < performance.getNumEvents(); ++i)
        if (performance.getEventPointer (i)->message.isNoteOn())
            ++numNotes;

    // The extra two seconds let the last notes ring out. With the last event at 30 s, this gives
    // 32 s, or 3000 blocks of 512 at 48 kHz.
    const double duration = performance.getEndTime() + 2.0;

    // the sample set: one tone every 3 semitones, two velocity layers, 4 s each
    const auto samples = work.getChildFile ("Samples");
    samples.createDirectory();
    FrontendHandler::setSampleFolder (samples);

    // 192000 frames at 48 kHz are the 4 s per tone.
    const auto spec = samplesets::makePianoSet ("Bench/Piano", 21, 108, 3, 2, 192000, sampleRate);
    const auto set = samplesets::writeSampleSet (spec, samples);

    double engineCpu = 0.0;
    int peakVoices = 0;
    double preloadMb = 0.0;

    {
        FrontendProcessor mc;
        auto handler = std::make_unique<FrontendHandler> (&mc);
        auto pool = std::make_unique<ModulatorSamplerSoundPool> (&mc, handler.get());
        // The services are registered as raw pointers, so they have to be unregistered before pool
        // and handler are destroyed.
        SampleMap::setProjectServices (&mc, handler.get(), pool.get());

        {
            auto sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 128);
            sampler->prepareToPlay (sampleRate, blockSize);
            sampler->ensureDefaultEnvelope();
            sampler->setAttribute (ModulatorSynth::VoiceLimit, 128.0f, juce::dontSendNotification);

            // ValueTree copies share their data, so a deep copy keeps the sampler's work on the
            // map away from set.
            const auto r = sampler->getSampleMap()->loadFromValueTree (set.sampleMap.createCopy());

            if (r.failed())
            {
                std::fprintf (stderr, "can't load the sample set: %s\n", r.getErrorMessage().toRawUTF8());
                return 1;
            }

            // offline rendering: the loaders fill at once, like a fast render
            sampler->nonRealtimeModeChanged (true);

            for (int i = 0; i < sampler->getNumSounds(); ++i)
                if (auto* s = sampler->getSamplerSound (i))
                    for (int m = 0; m < s->getNumMicSounds(); ++m)
                        preloadMb += (double) s->getMicSound (m)->getMemoryUsage() / (1024.0 * 1024.0);

            juce::AudioSampleBuffer out (2, blockSize);
            OrvaEventBuffer events;
            // Ids start at 1, so a 0 in idOfKey marks a key that hasn't been played yet.
            juce::uint16 nextId = 1;
            juce::uint16 idOfKey[128] {};
            int next = 0;

            const int numBlocks = (int) std::ceil (duration * sampleRate / blockSize);
            // Read after loading and preloading, so the figure covers rendering only.
            const double startCpu = processCpuSeconds();

            for (int b = 0; b < numBlocks; ++b)
            {
                events.clear();
                const double blockEnd = (double) (b + 1) * blockSize / sampleRate;

                while (next < performance.getNumEvents())
                {
                    const auto& m = performance.getEventPointer (next)->message;

                    // An event exactly on the boundary belongs to the next block. Since next
                    // hasn't moved yet, that block picks it up first.
                    if (m.getTimeStamp() >= blockEnd)
                        break;

                    // Advancing before the filter below keeps a skipped event, such as a tempo
                    // change, from being read forever.
                    ++next;

                    if (! (m.isNoteOnOrOff() || m.isController()))
                        continue;

                    OrvaEvent e (m);
                    // Turns seconds into an offset within the block: 0.015625 s is sample 750,
                    // which in block 1 is 750 - 512 = 238. The limit keeps rounding at the edges
                    // from leaving the block.
                    e.setTimeStamp (juce::jlimit (0, blockSize - 1, (int) (m.getTimeStamp() * sampleRate) - b * blockSize));

                    // A note-on stores its new id under the key and the note-off reads it back, so
                    // the two are paired. Striking a key again replaces the id, and the next
                    // note-off takes the newer one.
                    if (m.isNoteOn())
                        e.setEventId (idOfKey[m.getNoteNumber()] = nextId++);
                    else if (m.isNoteOff())
                        e.setEventId (idOfKey[m.getNoteNumber()]);

                    events.addEvent (e);
                }

                out.clear();
                sampler->renderNextBlockWithModulators (out, events);
                // Voices are counted once per block, after rendering, so the peak is that of the
                // block ends.
                peakVoices = juce::jmax (peakVoices, sampler->getNumActiveVoices());
            }

            // Read before the sampler goes out of scope, which keeps its teardown out of the
            // figure.
            engineCpu = processCpuSeconds() - startCpu;
        }

        // The sampler is already gone here. The pool is destroyed before the handler it was given,
        // and mc, which both were given, goes last.
        SampleMap::setProjectServices (&mc, nullptr, nullptr);
        pool.reset();
        handler.reset();
    }

    // CPU seconds per second of audio: 0.32 s spent on 32 s gives 0.01, or one percent of a core.
    const double engineRatio = engineCpu / duration;
    std::printf ("engine=sampler cpu_s_per_audio_s=%.5f peak_voices=%d preload_mb=%.2f\n", engineRatio, peakVoices, preloadMb);

    const auto fluidsynth = findOnPath ("fluidsynth");
    const juce::File soundfont ("/usr/share/sounds/sf2/default-GM.sf2");

    if (! fluidsynth.existsAsFile() || ! soundfont.existsAsFile())
    {
        // Both result lines are printed even without a peer, so the output keeps the same keys.
        std::printf ("engine=fluidsynth unavailable\n");
        std::printf ("cpu_ratio_per_note=unavailable\n");
    }
    else
    {
        const auto wav = work.getChildFile ("fluidsynth.wav");
        // Reverb and chorus are turned off and the rate matches the sampler's, which leaves mainly
        // the voices to compare. Without "-i" the program would wait for commands in its shell.
        // The CPU time covers the child's whole life, including loading the soundfont.
        const double cpu = runChildForCpu ({ fluidsynth.getFullPathName(), "-n", "-i", "-q", "-R", "0", "-C", "0",
                                             "-r", "48000", "-F", wav.getFullPathName(),
                                             soundfont.getFullPathName(), midiFile.getFullPathName() });

        if (cpu < 0.0)
        {
            std::printf ("engine=fluidsynth unavailable\n");
            std::printf ("cpu_ratio_per_note=unavailable\n");
        }
        else
        {
            const double fluidRatio = cpu / duration;
            std::printf ("engine=fluidsynth cpu_s_per_audio_s=%.5f notes=%d\n", fluidRatio, numNotes);
            // both render the same notes, so per note the ratio is that of the totals
            std::printf ("cpu_ratio_per_note=%.3f\n", fluidRatio > 0.0 ? engineRatio / fluidRatio : 0.0);
        }
    }

    // By now the sampler and its pool are destroyed and the child has ended, so nothing started
    // here still uses the files.
    work.deleteRecursively();
    return 0;
}
