#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace orva::test {

/** Renders empty stereo blocks of 512 through a processor on a thread of its
    own (the engine's audio thread), 2 ms apart, until stopped; an optional
    step runs on that thread before each block. Stop it before the processor
    goes. */
class BackgroundRenderer
{
public:
    ~BackgroundRenderer() { stop(); }

    void start (juce::AudioProcessor& processor, std::function<void()> beforeBlock = {})
    {
        stop();
        running = true;

        thread = std::thread ([this, &processor, beforeBlock = std::move (beforeBlock)]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (running.load())
            {
                if (beforeBlock)
                    beforeBlock();

                processor.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> running { false };
    std::thread thread;
};

} // namespace orva::test
