/*
 * Runs the engine's render path in tests without an audio device. A driver thread calls the
 * controller's processBlock, which passes the buffer to the delayed renderer; the root container
 * notes the size and events of the blocks it is given and adds a sine and an optional constant
 * signal. The driver then sorts each block into loud or silent. Tests steer the container and read
 * the driver through atomics while audio runs, but the recorded blocks are a plain vector, to be
 * read when nothing renders. The driver keeps a reference to the controller and must be stopped
 * before that is destroyed.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "ov_core/MainController.h"
#include "ov_core/ModulatorSynthChain.h"
#include "ov_core/SampleManager.h"
#include "scripting/JavascriptThreadPool.h"

namespace orva::test {

/** A root container that records what the render entry hands it and plays a
    sine per held note, so that splitter and carry-over paths can be compared
    sample by sample. Never allocates while rendering.
*/
class RecordingChain : public ModulatorSynthChain
{
public:
    using ModulatorSynthChain::ModulatorSynthChain;

    // numEvents is the full count, while only the first eight events are copied: with 10 events it
    // reads 10 and the last two are missing.
    struct Block
    {
        int numSamples = 0;
        int numEvents = 0;
        OrvaEvent events[8];
    };

    // Goes straight to Processor, past the direct base class. Reserving here is what lets the
    // render method append without allocating.
    void prepareToPlay (double sr, int blockSize) override
    {
        Processor::prepareToPlay (sr, blockSize);
        blocks.reserve (4096);
    }

    void renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events) override
    {
        // Recording ends silently once the reserved space is full, and nothing is recorded before
        // prepareToPlay; the sound is rendered either way.
        if (blocks.size() < blocks.capacity())
        {
            Block b;
            b.numSamples = output.getNumSamples();
            b.numEvents = events.getNumUsed();

            for (int i = 0; i < juce::jmin (8, events.getNumUsed()); ++i)
                b.events[i] = events.getEvent (i);

            blocks.push_back (b);
        }

        int eventIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // An event takes effect before its own sample is computed: with time stamp 64, samples
            // 0 to 63 keep the old gain. Events must be in time order, since a late one holds back
            // those behind it.
            while (eventIndex < events.getNumUsed() && events.getEvent (eventIndex).getTimeStamp() <= i)
            {
                const auto& e = events.getEvent (eventIndex++);

                // There is a single voice: a new note takes over gain, pitch and phase, and any
                // note-off silences it.
                if (e.isNoteOn())
                {
                    gain = (float) e.getVelocity() / 127.0f;
                    increment = 2.0 * juce::MathConstants<double>::pi * e.getFrequency() / 44100.0;
                    phase = 0.0;
                }
                else if (e.isNoteOff() || e.isAllNotesOff())
                {
                    gain = 0.0f;
                }
            }

            const float v = gain * (float) std::sin (phase);
            phase += increment;

            for (int c = 0; c < output.getNumChannels(); ++c)
                output.addSample (c, i, v);
        }

        renderDrone (output);
    }

    //==============================================================================
    // The drone: a constant signal that plays while rendered, so that silence is
    // observable. killAllVoices() lets it fade for fadeBlocks rendered blocks
    // (needsRendering() stays true meanwhile); resetAllVoices() starts it again.

    void killAllVoices() noexcept override
    {
        ++numKills;

        // Only the first kill starts the fade; repeated calls are counted but do not prolong it.
        // With fadeBlocks at 0 the drone stops at once.
        if (! killed.exchange (true))
            fadeRemaining.store (fadeBlocks.load());
    }

    void resetAllVoices() noexcept override
    {
        ++numResets;
        fadeRemaining.store (0);
        killed.store (false);
    }

    // True only during a fade, not while the drone plays normally.
    bool needsRendering() const noexcept override { return fadeRemaining.load() > 0; }

    std::atomic<bool> droneEnabled { false };
    std::atomic<int> fadeBlocks { 0 };
    std::atomic<int> numKills { 0 }, numResets { 0 }, numRenderedBlocks { 0 };
    std::atomic<bool> killed { false };

    std::vector<Block> blocks;

private:
    void renderDrone (juce::AudioSampleBuffer& output) noexcept
    {
        // Counted before the switch is tested, so blocks count with the drone off too. The fade,
        // however, advances only while the drone is on.
        ++numRenderedBlocks;

        if (! droneEnabled.load())
            return;

        // Decided before the countdown, so a fade of 2 gives exactly two more sounding blocks: 2
        // to 1, 1 to 0, then silence.
        const bool sounding = ! killed.load() || fadeRemaining.load() > 0;

        if (killed.load() && fadeRemaining.load() > 0)
            --fadeRemaining;

        if (sounding)
            for (int c = 0; c < output.getNumChannels(); ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    output.addSample (c, i, droneLevel);
    }

    static constexpr float droneLevel = 0.25f;
    std::atomic<int> fadeRemaining { 0 };
    // Kept between calls, so a sine continues smoothly when a buffer is rendered in several
    // pieces.
    float gain = 0.0f;
    double phase = 0.0, increment = 0.0;
};

/** A main controller with a recording root container and a settable play head. */
class TestController : public juce::AudioProcessor,
                       public MainController
{
public:
    // Both base classes are complete before the chain is built, so it can be given this
    // controller.
    TestController()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          chain (std::make_unique<RecordingChain> (this, "Master Chain", 256))
    {
        setPlayHeadSource (this);
    }

    ~TestController() override
    {
        getKillStateHandler().setState (KillStateHandler::ShuttingDown);
        setIsBeingDeleted();

        // No worker may run on the tree while it is deleted.
        getJavascriptThreadPool().cancelAllJobs();
        getSampleManager().cancelAllJobs();
        // Freed here, while the MainController base still exists for the tree's destructors.
        chain = nullptr;
    }

    ModulatorSynthChain* getMainSynthChain() override { return chain.get(); }
    const ModulatorSynthChain* getMainSynthChain() const override { return chain.get(); }
    RecordingChain& getChain() { return *chain; }

    void prepareToPlay (double sr, int bs) override { getDelayedRenderer().prepareToPlayWrapped (sr, bs); }
    // Enters through the delayed renderer and not the chain, so tests cover what happens to a
    // block on the way.
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer& m) override { getDelayedRenderer().processWrapped (b, m); }

    void releaseResources() override {}
    const juce::String getName() const override { return "Test"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::unique_ptr<RecordingChain> chain;
};

/** Calls the render entry like an audio device: one block every few
    milliseconds on its own thread, recording whether each block was silent.
*/
class AudioDriver
{
public:
    explicit AudioDriver (TestController& controller, int blockSizeToUse = 256, int intervalMsToUse = 3)
        : tc (controller), blockSize (blockSizeToUse), intervalMs (intervalMsToUse)
    {
    }

    ~AudioDriver() { stop(); }

    void start()
    {
        // A thread left from an earlier start must be joined first, since assigning over a
        // joinable std::thread ends the program. The flag is set before the new thread starts, or
        // its loop could exit at once.
        stop();
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    /** Waits (pumping the message thread) until pred() holds; false after timeoutMs. */
    static bool waitFor (const std::function<bool()>& pred, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition is tested before the time, so one that already holds returns true without
        // pumping.
        while (! pred())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        return true;
    }

    /** Waits until n more blocks were rendered. */
    bool waitForBlocks (int n, int timeoutMs = 5000)
    {
        // Counted from now: at 40 blocks, n = 5 waits for 45. Without a running driver this times
        // out.
        const int target = numBlocks.load() + n;
        return waitFor ([&] { return numBlocks.load() >= target; }, timeoutMs);
    }

    std::atomic<int> numBlocks { 0 }, numLoudBlocks { 0 }, numSilentBlocks { 0 };
    std::atomic<bool> lastBlockLoud { false };

    /** While set, every loud block counts in loudWhileWatched. */
    std::atomic<bool> watch { false };
    std::atomic<int> loudWhileWatched { 0 }, silentWhileWatched { 0 };

private:
    void run()
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        while (running)
        {
            // The chain adds to the buffer, so a leftover signal could make a silent block count
            // as loud.
            buffer.clear();
            tc.processBlock (buffer, midi);

            const bool loud = buffer.getMagnitude (0, blockSize) > 0.0f;
            // Read after rendering, so a block under way when watch is set still counts.
            const bool watched = watch.load();

            lastBlockLoud = loud;
            ++(loud ? numLoudBlocks : numSilentBlocks);

            if (watched)
                ++(loud ? loudWhileWatched : silentWhileWatched);

            // Raised last, so whoever sees the new count also finds this block in the other
            // counters.
            ++numBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
        }
    }

    TestController& tc;
    const int blockSize, intervalMs;
    std::atomic<bool> running { false };
    std::thread thread;
};

/** A host play head with a fixed position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    // There is always a position, even if info was never filled in; its fields are then unset.
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

} // namespace orva::test
