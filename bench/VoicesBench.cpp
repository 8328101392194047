// Cost of sounding voices: N held notes of a sine generator (with its default
// envelope) in the frontend processor's root container against
// juce::Synthesiser with an equivalent table-lookup sine voice and a linear
// attack/release envelope, 60 s of audio at 48 kHz, per engine block size.
// One line per case:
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

//==============================================================================
/** CPU seconds of the engine rendering `numVoices` held notes for a minute,
    and the number of voices that actually sounded. */
std::pair<double, int> runEngine (int numVoices, int blockSize)
{
    orva::FrontendProcessor processor;
    auto* sine = orva::bench::addSineGenerator (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto cpu = holdNotesAndTime (processor, numVoices, blockSize, sampleRate, seconds);
    return { cpu, sine->getNumActiveVoices() };
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const orva::bench::TemporaryAppData appData;

    // Block sizes to run: the arguments, else 512 and 64.
    std::vector<int> blockSizes;

    for (int i = 1; i < argc; ++i)
        if (const int b = std::atoi (argv[i]); b > 0)
            blockSizes.push_back (b);

    if (blockSizes.empty())
        blockSizes = { 512, 64 };

    for (int blockSize : blockSizes)
    {
        for (int numVoices : { 16, 64, 256 })
        {
            const auto [engineCpu, sounding] = runEngine (numVoices, blockSize);
            const auto juceCpu = runBaseline (numVoices, blockSize, sampleRate, seconds);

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
