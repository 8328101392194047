// Cost of the render entry: host blocks of several sizes, with a steady
// stream of notes, through the block splitter into the engine, which holds
// one sine generator.
#include "bench/BenchFrame.h"
#include "bench/SineSetup.h"

int main()
{
    orva::bench::BenchFrame frame ("render");
    const orva::bench::TemporaryAppData appData;
    const double sampleRate = 44100.0;
    const int seconds = 60;

    for (int blockSize : { 512, 100, 1100, 96 })
    {
        orva::FrontendProcessor processor;
        orva::bench::addSineGenerator (processor);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        const int numBlocks = (int) (seconds * sampleRate / blockSize);

        const double elapsed = frame.timeBest (3, [&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();

                if (b % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 100), 0);

                if (b % 4 == 2)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 2) % 24), blockSize / 2);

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
