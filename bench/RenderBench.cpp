// Cost of the render entry: host blocks of several sizes, with a steady
// stream of notes, through the block splitter into the engine, which holds
// one sine generator. The notes fall on the same sample times whatever the
// block size (one every 2048 samples, held for 1280), so every size plays the
// same voices and the cost per sample compares the block sizes alone.
#include "bench/BenchFrame.h"
#include "bench/SineSetup.h"

#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    orva::bench::BenchFrame frame ("render");
    const orva::bench::TemporaryAppData appData;
    const double sampleRate = 44100.0;
    const int seconds = 60;

    // Host block sizes to run: the arguments, else 512, 100, 1100 and 96.
    std::vector<int> blockSizes;

    for (int i = 1; i < argc; ++i)
        if (const int b = std::atoi (argv[i]); b > 0)
            blockSizes.push_back (b);

    if (blockSizes.empty())
        blockSizes = { 512, 100, 1100, 96 };

    for (int blockSize : blockSizes)
    {
        orva::FrontendProcessor processor;
        orva::bench::addSineGenerator (processor);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        const int numBlocks = (int) (seconds * sampleRate / blockSize);
        constexpr juce::int64 notePeriod = 2048, noteLength = 1280;

        const double elapsed = frame.timeBest (3, [&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();

                const juce::int64 start = (juce::int64) b * blockSize;
                const juce::int64 end = start + blockSize;

                // Note k starts at k * notePeriod and ends noteLength later.
                for (juce::int64 k = (start - noteLength) / notePeriod; k * notePeriod < end; ++k)
                {
                    const int note = 48 + (int) ((4 * k) % 24);
                    const juce::int64 on = k * notePeriod, off = on + noteLength;

                    if (on >= start && on < end)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (on - start));

                    if (off >= start && off < end)
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (off - start));
                }

                processor.processBlock (buffer, midi);
            }
        });

        const double samples = (double) numBlocks * blockSize;
        frame.report ("block" + std::to_string (blockSize),
                      { { "realtime_x", samples / sampleRate / elapsed },
                        { "ns_per_sample", elapsed * 1.0e9 / samples } });
    }

    return 0;
}
