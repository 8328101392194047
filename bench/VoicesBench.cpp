// Cost of sounding voices: N held notes of a sine generator (with its default
// envelope) in the frontend processor's root container against
// juce::Synthesiser with an equivalent table-lookup sine voice and a linear
// attack/release envelope, 60 s of audio at 48 kHz, per host block size. The
// two render in turns, five times each, and each side's cheapest run counts,
// so that other work on the machine disturbs both alike. One line per case:
// voices=N block=B engine_us_per_voice_s=... juce_us_per_voice_s=... ratio=...
#include <juce_events/juce_events.h>
#include "bench/SineBaseline.h"
#include "bench/SineSetup.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using namespace orva::bench;

constexpr double sampleRate = 48000.0;
constexpr int seconds = 60;
constexpr int numRuns = 5;

/** CPU seconds per run of the engine and of the baseline rendering
    `numVoices` held notes for a minute, and the number of voices that
    actually sounded in the engine. */
struct Result
{
    double engineCpu = 1.0e30, juceCpu = 1.0e30;
    int sounding = 0;
};

Result run (int numVoices, int blockSize)
{
    orva::FrontendProcessor processor;
    auto* sine = orva::bench::addSineGenerator (processor);
    processor.prepareToPlay (sampleRate, blockSize);
    holdNotes (processor, numVoices, blockSize, sampleRate);

    BaselineSynth baseline (numVoices, blockSize, sampleRate);
    Result r;

    for (int i = 0; i < numRuns; ++i)
    {
        r.engineCpu = std::min (r.engineCpu, renderHeldNotes (processor, blockSize, sampleRate, seconds));
        r.juceCpu = std::min (r.juceCpu, baseline.render (seconds));
    }

    r.sounding = sine->getNumActiveVoices();
    return r;
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const orva::bench::TemporaryAppData appData;

    // Block sizes to run: the arguments, else 512, 100, 96, 64, 32 and 1.
    std::vector<int> blockSizes;

    for (int i = 1; i < argc; ++i)
        if (const int b = std::atoi (argv[i]); b > 0)
            blockSizes.push_back (b);

    if (blockSizes.empty())
        blockSizes = { 512, 100, 96, 64, 32, 1 };

    for (int blockSize : blockSizes)
    {
        for (int numVoices : { 16, 64, 256 })
        {
            const auto [engineCpu, juceCpu, sounding] = run (numVoices, blockSize);

            // Per voice that actually sounded: the engine keeps one slot of
            // its 256 free, so 256 note-ons leave 255 voices playing.
            const auto engineUs = engineCpu * 1.0e6 / seconds / std::max (1, sounding);
            const auto juceUs = juceCpu * 1.0e6 / seconds / numVoices;

            std::printf ("voices=%d block=%d engine_us_per_voice_s=%.2f juce_us_per_voice_s=%.2f ratio=%.3f\n",
                         numVoices, blockSize, engineUs, juceUs, engineUs / juceUs);
            std::fflush (stdout);
        }
    }

    return 0;
}
