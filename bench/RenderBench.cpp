// Cost of the render entry: host blocks of several sizes, with a steady
// stream of notes, through the block splitter into the engine, which holds
// one sine generator (or, with --piano, the product's piano with its samples).
// The notes fall on the same sample times whatever the block size (one every
// 2048 samples, held for 1280), so every size plays the same voices and the
// cost per sample compares the block sizes alone. The sizes render in turns,
// five times each, and each one's cheapest run counts; the first size is the
// reference of the per-sample ratio.
#include "bench/BenchFrame.h"
#include "bench/SineSetup.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/main_controller/SampleManager.h"
#include "tests/MessageLoop.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 44100.0;
constexpr int seconds = 60;
constexpr int numRuns = 5;

/** One processor rendering the note stream in host blocks of one size. */
struct Case
{
    Case (int size, bool piano)
        : blockSize (size),
          owned (piano ? orva::createProcessorFromEmbeddedData() : new orva::FrontendProcessor()),
          processor (*owned),
          buffer (2, size)
    {
        if (! piano)
            orva::bench::addSineGenerator (processor);

        processor.prepareToPlay (sampleRate, blockSize);
        midi.ensureSize (4096);

        if (piano)
        {
            const auto start = std::chrono::steady_clock::now();

            while (processor.getSampleManager().isPreloading()
                   && std::chrono::steady_clock::now() - start < std::chrono::seconds (60))
                orva::test::pump (1);
        }
    }

    /** Wall-clock seconds of one minute of audio. */
    double render()
    {
        const int numBlocks = (int) (seconds * sampleRate / blockSize);
        constexpr juce::int64 notePeriod = 2048, noteLength = 1280;
        const auto start = std::chrono::steady_clock::now();

        for (int b = 0; b < numBlocks; ++b)
        {
            midi.clear();

            const juce::int64 first = (juce::int64) b * blockSize;
            const juce::int64 end = first + blockSize;

            // Note k starts at k * notePeriod and ends noteLength later.
            for (juce::int64 k = (first - noteLength) / notePeriod; k * notePeriod < end; ++k)
            {
                const int note = 48 + (int) ((4 * k) % 24);
                const juce::int64 on = k * notePeriod, off = on + noteLength;

                if (on >= first && on < end)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (on - first));

                if (off >= first && off < end)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (off - first));
            }

            processor.processBlock (buffer, midi);
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count();
    }

    double nsPerSample() const
    {
        const int numBlocks = (int) (seconds * sampleRate / blockSize);
        return best * 1.0e9 / ((double) numBlocks * blockSize);
    }

    const int blockSize;
    std::unique_ptr<orva::FrontendProcessor> owned;
    orva::FrontendProcessor& processor;
    juce::AudioSampleBuffer buffer;
    juce::MidiBuffer midi;
    double best = 1.0e30;
};

} // namespace

int main (int argc, char** argv)
{
    orva::bench::BenchFrame frame ("render");
    const orva::bench::TemporaryAppData appData;

    // Host block sizes to run: the arguments, else 512, 100, 1100, 96, 32 and 1.
    std::vector<int> blockSizes;
    bool piano = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--piano")
            piano = true;
        else if (const int b = std::atoi (argv[i]); b > 0)
            blockSizes.push_back (b);
    }

    if (blockSizes.empty())
        blockSizes = { 512, 100, 1100, 96, 32, 1 };

    std::vector<std::unique_ptr<Case>> cases;

    if (piano)
        orva::FrontendHandler::setSampleFolder (juce::File (OV_INSTRUMENT_SAMPLES));

    for (int blockSize : blockSizes)
        cases.push_back (std::make_unique<Case> (blockSize, piano));

    for (int run = 0; run < numRuns; ++run)
        for (auto& c : cases)
            c->best = std::min (c->best, c->render());

    const double reference = cases.front()->nsPerSample();

    for (auto& c : cases)
    {
        const double ns = c->nsPerSample();
        frame.report ((piano ? "piano_block" : "block") + std::to_string (c->blockSize),
                      { { "realtime_x", 1.0e9 / sampleRate / ns },
                        { "ns_per_sample", ns },
                        { "per_sample_vs_block" + std::to_string (cases.front()->blockSize), ns / reference } });
    }

    return 0;
}
