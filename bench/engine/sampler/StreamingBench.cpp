// bench_streaming: the sampler streaming the instrument's piano map and
// monolith in real time, from a cold and from a warm page cache. Each case
// runs in a fresh process: the monolith's pages are dropped from the cache
// (posix_fadvise DONTNEED on the file alone) or read in first, then the
// render runs paced at the wall clock on one pinned core, the loading thread
// on another, playing a dense passage (pedal down, fast repeats across the
// keyboard, chords) whose density and voice limit are scaled to the case's
// number of voices. Per case: late buffers (voices faded because their next
// chunk was not loaded in time), fills refused because the previous one had
// not run, the loading queue's deepest point, what the process read from the
// disk per second, and the preload the sounds hold. Beside it, the disk's own
// cold sequential and random throughput on the same file.
//
//   bench_streaming [--seconds S] [--preload FRAMES] [--buffer FRAMES]
//                   [--render-core C] [--loader-core C] [--voices N] [--block B]
//
// Cores default to the first two the process may run on (taskset).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "bench/MidiBlocks.h"
#include "frontend/FrontendProcessor.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StreamingSamplerSound.h"

extern char** environ;

namespace {

constexpr double sampleRate = 44100.0; // the recordings' rate

struct Options
{
    double seconds = 12.0;
    int preload = 0; // frames per sample; 0: the sampler's own
    int buffer = -1;  // the sampler's own
    int renderCore = -1, loaderCore = -1;
    int voices = 0, block = 0; // 0: every case
    bool cold = true;
    bool child = false;
};

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    sched_getaffinity (0, sizeof (set), &set);
    std::vector<int> cores;

    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &set))
            cores.push_back (c);

    return cores;
}

bool pinCurrentThread (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
}

long long processReadBytes()
{
    FILE* f = std::fopen ("/proc/self/io", "r");
    long long v = 0;
    char key[64];
    long long value = 0;

    while (f != nullptr && std::fscanf (f, "%63s %lld", key, &value) == 2)
        if (std::strcmp (key, "read_bytes:") == 0)
            v = value;

    if (f != nullptr)
        std::fclose (f);

    return v;
}

bool dropFromCache (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return false;

    ::fdatasync (fd);
    const bool ok = ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close (fd);
    return ok;
}

/** Reads the file once from start to end in 1 MB reads; MB per second. */
double readSequentially (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return 0.0;

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer (1 << 20);
    long long total = 0;
    const auto start = Clock::now();

    for (ssize_t n; (n = ::read (fd, buffer.data(), buffer.size())) > 0;)
        total += n;

    const double s = secondsSince (start);
    ::close (fd);
    return s > 0.0 ? (double) total / (1024.0 * 1024.0) / s : 0.0;
}

/** 64 KB reads at random places for about two seconds, without read-ahead; MB per second. */
double readRandomly (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return 0.0;

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_RANDOM);
    const long long size = file.getSize();
    constexpr int chunk = 64 * 1024;
    std::vector<char> buffer (chunk);
    std::mt19937_64 rng (7);
    long long total = 0;
    const auto start = Clock::now();

    while (secondsSince (start) < 2.0 && size > chunk)
    {
        const auto offset = (long long) (rng() % (unsigned long long) ((size - chunk) / 4096)) * 4096;
        const auto n = ::pread (fd, buffer.data(), chunk, offset);

        if (n <= 0)
            break;

        total += n;
    }

    const double s = secondsSince (start);
    ::close (fd);
    return s > 0.0 ? (double) total / (1024.0 * 1024.0) / s : 0.0;
}

/** Pedal down (taken up and down again every four bars), fast repeats across
    the keyboard and chords, denser the more voices the case holds. */
juce::MidiMessageSequence makePassage (double seconds, int voices)
{
    juce::MidiMessageSequence seq;
    const double sixteenth = 60.0 / 140.0 / 4.0;
    const int perStep = std::max (1, voices / 32);
    const int perChord = std::max (2, voices / 16);
    std::mt19937 rng (42);
    const auto random = [&rng] (int lo, int hi) { return lo + (int) (rng() % (unsigned) (hi - lo + 1)); };

    int step = 0;

    for (double t = 0.0; t < seconds; t += sixteenth, ++step)
    {
        if (step % 64 == 0)
        {
            seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), t);
            seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), t + 0.01);
        }

        // repeats: the same keys struck again a few steps later, walking across the keyboard
        for (int j = 0; j < perStep; ++j)
        {
            const int key = 21 + ((step / 3) * 7 + j * 88 / perStep) % 88;
            seq.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) random (50, 120)), t);
            seq.addEvent (juce::MidiMessage::noteOff (1, key), t + sixteenth * 0.8);
        }

        if (step % 4 == 0)
        {
            const int root = 28 + (step / 16 * 5) % 48;

            for (int n = 0; n < perChord; ++n)
            {
                const int key = std::min (108, root + (n % 4) * 4 + (n / 4) * 12 % 60);
                seq.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) random (40, 110)), t);
                seq.addEvent (juce::MidiMessage::noteOff (1, key), t + sixteenth * 3.8);
            }
        }
    }

    seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), seconds);
    seq.updateMatchedPairs();
    seq.sort();
    return seq;
}

using orva::bench::BlockEvent;

/** One case, in this process. */
int runCase (const Options& o, const juce::File& samples, const juce::File& monolith)
{
    using namespace orva;

    const auto cores = allowedCores();
    const int renderCore = o.renderCore >= 0 ? o.renderCore : cores.front();
    const int loaderCore = o.loaderCore >= 0 ? o.loaderCore : cores[std::min<size_t> (1, cores.size() - 1)];
    const auto mapFile = samples.getParentDirectory().getChildFile ("pools/SampleMaps/Piano.xml");

    FrontendHandler::setSampleFolder (samples);
    FrontendProcessor mc;
    auto sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 256);
    sampler->prepareToPlay (sampleRate, o.block);
    sampler->ensureDefaultEnvelope();
    sampler->setAttribute (ModulatorSynth::VoiceLimit, (float) o.voices, juce::dontSendNotification);

    if (o.buffer > 0)
        sampler->setAttribute (ModulatorSampler::BufferSize, (float) o.buffer, juce::dontSendNotification);

    // before the map loads, so that the sounds preload this much from the start
    if (o.preload > 0)
        sampler->setPreloadSize (o.preload);

    const auto xml = juce::parseXML (mapFile);

    if (xml == nullptr || sampler->getSampleMap()->loadFromValueTree (juce::ValueTree::fromXml (*xml)).failed()
        || sampler->getNumSounds() == 0)
    {
        std::fprintf (stderr, "can't load the piano map %s\n", mapFile.getFullPathName().toRawUTF8());
        return 1;
    }

    double preloadMb = 0.0;
    int numMics = 0;

    for (int i = 0; i < sampler->getNumSounds(); ++i)
        if (auto* s = sampler->getSamplerSound (i))
        {
            numMics = std::max (numMics, s->getNumMicSounds());

            for (int m = 0; m < s->getNumMicSounds(); ++m)
                preloadMb += (double) s->getMicSound (m)->getMemoryUsage() / (1024.0 * 1024.0);
        }

    auto& pool = mc.getSampleManager().getGlobalSampleThreadPool();

    // the loading thread pins itself
    struct Pin : SampleThreadPool::Job
    {
        explicit Pin (int c) : Job ("Pin"), core (c) {}
        JobStatus runJob() override { ok = pinCurrentThread (core); done.signal(); return Finished; }
        int core;
        bool ok = false;
        juce::WaitableEvent done;
    } pin (loaderCore);

    pool.addJob (&pin);
    pin.done.wait (10000);
    pinCurrentThread (renderCore);

    if (o.cold)
        dropFromCache (monolith);
    else
        readSequentially (monolith);

    const double duration = o.seconds + 2.0;
    const int numBlocks = (int) std::ceil (duration * sampleRate / o.block);
    const auto blocks = orva::bench::splitIntoBlocks (makePassage (o.seconds, o.voices), numBlocks, o.block, sampleRate);
    juce::AudioSampleBuffer out (2, o.block);
    OrvaEventBuffer events;
    orva::bench::BlockEventWriter writer;

    pool.resetStreamingCounts();
    const long long readBefore = processReadBytes();
    const auto blockDuration = std::chrono::duration<double> (o.block / sampleRate);
    int overruns = 0, peakVoices = 0;
    double voiceBlocks = 0.0;
    const auto start = Clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        // a device asks for block b once b blocks have played
        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (blockDuration * b));
        writer.write (blocks[(size_t) b], events);

        out.clear();
        sampler->renderNextBlockWithModulators (out, events);

        if (Clock::now() > start + std::chrono::duration_cast<Clock::duration> (blockDuration * (b + 1)))
            ++overruns;

        const int active = sampler->getNumActiveVoices();
        peakVoices = std::max (peakVoices, active);
        voiceBlocks += active;
    }

    const double elapsed = secondsSince (start);
    const double readMb = (double) (processReadBytes() - readBefore) / (1024.0 * 1024.0);
    const auto counts = pool.getStreamingCounts();

    std::printf ("streaming/voices=%d block=%d cache=%s late_buffers=%d dropped=%d queue_max=%d read_mb_s=%.1f "
                 "preload_mb=%.1f peak_voices=%d mean_voices=%.0f mics=%d overruns=%d render_core=%d loader_core=%d%s\n",
                 o.voices, o.block, o.cold ? "cold" : "warm", counts.lateBuffers, counts.refusedFills, counts.deepestQueue,
                 readMb / elapsed, preloadMb, peakVoices, voiceBlocks / numBlocks, numMics, overruns, renderCore, loaderCore,
                 pin.ok ? "" : " loader_not_pinned");
    std::fflush (stdout);

    sampler = nullptr;
    return 0;
}

int runChild (const char* self, const Options& o, int voices, int block, bool cold)
{
    std::vector<std::string> args = { self, "--child", "--voices", std::to_string (voices), "--block", std::to_string (block),
                                       "--cache", cold ? "cold" : "warm", "--seconds", std::to_string (o.seconds),
                                       "--preload", std::to_string (o.preload), "--buffer", std::to_string (o.buffer),
                                       "--render-core", std::to_string (o.renderCore), "--loader-core", std::to_string (o.loaderCore) };
    std::vector<char*> argv;

    for (auto& a : args)
        argv.push_back (a.data());

    argv.push_back (nullptr);
    pid_t pid = 0;

    if (posix_spawn (&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return 1;

    int status = 0;
    waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 1;
}

} // namespace

int main (int argc, char** argv)
{
    Options o;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (a == "--child") o.child = true;
        else if (a == "--seconds") o.seconds = std::clamp (std::atof (next().c_str()), 1.0, 600.0);
        else if (a == "--preload") o.preload = std::clamp (std::atoi (next().c_str()), 0, orva::ModulatorSampler::maxPreloadSize);
        else if (a == "--buffer") o.buffer = std::clamp (std::atoi (next().c_str()), -1, orva::ModulatorSampler::maxBufferSize);
        else if (a == "--render-core") o.renderCore = std::clamp (std::atoi (next().c_str()), -1, CPU_SETSIZE - 1);
        else if (a == "--loader-core") o.loaderCore = std::clamp (std::atoi (next().c_str()), -1, CPU_SETSIZE - 1);
        else if (a == "--voices") o.voices = std::clamp (std::atoi (next().c_str()), 0, 256);
        else if (a == "--block") o.block = std::clamp (std::atoi (next().c_str()), 0, 4096);
        else if (a == "--cache") o.cold = next() != "warm";
        else
        {
            std::fprintf (stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }

    const juce::File samples (OV_INSTRUMENT_SAMPLES);
    const auto monolith = samples.getChildFile ("Piano.ch1");

    if (! monolith.existsAsFile())
    {
        std::fprintf (stderr, "no monolith at %s\n", monolith.getFullPathName().toRawUTF8());
        return 1;
    }

    if (o.child)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        const auto work = juce::File::createTempFile ("bench_streaming");
        work.createDirectory();
        setenv ("OV_APP_DATA_DIR", work.getFullPathName().toRawUTF8(), 1);
        const int rc = runCase (o, samples, monolith);
        work.deleteRecursively();
        return rc;
    }

    dropFromCache (monolith);
    const double seq = readSequentially (monolith);
    dropFromCache (monolith);
    const double random = readRandomly (monolith);
    std::printf ("disk/cold_seq_mb_s=%.1f cold_random_mb_s=%.1f file_mb=%.1f random_read_kb=64\n", seq, random,
                 (double) monolith.getSize() / (1024.0 * 1024.0));
    std::fflush (stdout);

    int rc = 0;

    for (const int block : { 64, 512 })
        for (const int voices : { 32, 64, 128, 256 })
            for (const bool cold : { true, false })
                if ((o.block == 0 || o.block == block) && (o.voices == 0 || o.voices == voices))
                    rc |= runChild (argv[0], o, voices, block, cold);

    return rc;
}
