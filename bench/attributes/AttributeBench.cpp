// Attribute changes from the audio thread: how long a structural change
// (the analyser's buffer size, learned on a controller) takes to be in effect
// while the audio runs in real time at host blocks of 64 and the message
// thread applies it, and what a change costs the audio thread: a structural
// request (queued) beside a real-time one (applied at once), the same calls
// in the same run.
#include "bench/BenchFrame.h"
#include "frontend/EngineComposition.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace orva;
using Clock = std::chrono::steady_clock;

// Only creates the processor by its type name; the caller still has to add it to the chain through
// the chain's handler.
Processor* createIn (Chain& chain, const char* type, const char* id)
{
    auto* f = chain.getFactoryType();
    return f->createProcessor (f->getProcessorTypeIndex (type), id);
}

// Takes the vector by value, so the sort leaves the caller's order alone. The index is p times the
// size, cut to a whole number and capped at the last element: with 200 values, 0.5 reads index 100
// and 0.99 reads index 198. The vector must not be empty.
double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1.0, p * (double) v.size())];
}

} // namespace

// This thread doubles as the message thread: it builds the modules, starts the audio thread, then
// pumps messages and times each change until the last one is in effect.
int main()
{
    bench::BenchFrame frame ("attributes");
    composeEngineLibraries();

    test::SynthController tc;
    auto* host = dynamic_cast<ModulatorSynth*> (createIn (tc.getChain(), "SineSynth", "host"));
    tc.getChain().getHandler()->add (host, nullptr);
    auto& fxChain = *dynamic_cast<Chain*> (host->getChildProcessor (ModulatorSynth::EffectChain));
    auto* analyser = createIn (fxChain, "Analyser", "analyser");
    fxChain.getHandler()->add (analyser, nullptr);
    auto* gain = createIn (fxChain, "SimpleGain", "gain");
    fxChain.getHandler()->add (gain, nullptr);

    const int bufferSize = findParameterIndex (analyser, "BufferSize");
    const int gainIndex = findParameterIndex (gain, "Gain");
    const auto range = analyser->getAttributeRange (bufferSize);

    auto& automation = *tc.getMacroManager().getMidiControlAutomationHandler();
    // The range is the attribute's full one, and the number assigned next, 20, must match the
    // controller events the audio thread sends.
    automation.addMidiControlledParameter (analyser, bufferSize, { (double) range.minimum, (double) range.maximum }, -1);
    automation.assignPendingLearnToController (20);

    constexpr int block = 64;
    constexpr double rate = 44100.0;
    tc.prepareToPlay (rate, block);

    constexpr int numChanges = 200;
    // Sent in turn, 32 for even change numbers and 96 for odd ones, so no change repeats the value
    // before it.
    const int values[] = { 32, 96 };   // controller values: two buffer sizes
    std::vector<double> latencies;

    // Shared by the two threads: the main thread clears running, the audio thread writes the rest.
    std::atomic<bool> running { true };
    std::atomic<int> changeIndex { -1 };
    std::atomic<Clock::rep> changeTime { 0 };
    std::atomic<double> structuralNs { 0.0 }, realtimeNs { 0.0 };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, block);
        const auto period = std::chrono::duration<double> (block / rate);
        auto next = Clock::now();
        int blockIndex = 0;
        int sent = -1;

        while (running)
        {
            juce::MidiBuffer midi;

            // No note-off follows, so the note is held for the whole run.
            if (blockIndex == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            // A change every 100 ms, once the last one is in effect.
            const bool change = blockIndex % 69 == 10 && changeIndex.load() == sent && sent + 1 < numChanges;

            if (change)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, values[(sent + 1) % 2]), 0);

            const auto blockStart = Clock::now();
            buffer.clear();
            tc.processBlock (buffer, midi);

            if (change)
            {
                // The time is stored before the index, so a reader that sees the new index also
                // gets its time. Both come after processBlock(), so the main thread can't look for
                // a change whose event hasn't been processed yet.
                changeTime = blockStart.time_since_epoch().count();
                changeIndex = ++sent;
            }

            if (blockIndex == 20)
            {
                // The audio thread's own cost of one change of each kind.
                constexpr int n = 20000;
                auto t0 = Clock::now();

                // Alternates 0 and -6, so each call brings a new value; the loop below does the
                // same with 1024 and 2048.
                for (int i = 0; i < n; ++i)
                    gain->setAttribute (gainIndex, (float) (i % 2) * -6.0f, juce::dontSendNotification);

                auto t1 = Clock::now();

                for (int i = 0; i < n; ++i)
                    analyser->setAttribute (bufferSize, (float) (1024 << (i % 2)), juce::dontSendNotification);

                auto t2 = Clock::now();
                realtimeNs = std::chrono::duration<double, std::nano> (t1 - t0).count() / n;
                structuralNs = std::chrono::duration<double, std::nano> (t2 - t1).count() / n;
            }

            ++blockIndex;
            // Counted from the previous deadline rather than from now, so delays don't add up: a
            // block is 64 / 44100 s, about 1.45 ms, and after an overrun the next blocks run
            // without sleeping until they catch up.
            next += std::chrono::duration_cast<Clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    });

    // Index of the newest change timed. If several arrive between two looks, only the newest gets
    // a latency, so the reported number of changes can be below numChanges.
    int measured = -1;

    while (measured + 1 < numChanges)
    {
        orva::test::pump (1);
        const int c = changeIndex.load();

        if (c > measured && ! analyser->isAttributeChangePending (bufferSize))
        {
            const auto sentAt = Clock::time_point (Clock::duration (changeTime.load()));
            latencies.push_back (std::chrono::duration<double, std::milli> (Clock::now() - sentAt).count());
            measured = c;
        }
    }

    running = false;
    // The thread uses this function's locals by reference and must end before they go.
    audio.join();

    frame.report ("structural_change_in_effect", { { "changes", (double) latencies.size() },
                                                   { "p50_ms", percentile (latencies, 0.5) },
                                                   { "p99_ms", percentile (latencies, 0.99) },
                                                   { "max_ms", *std::max_element (latencies.begin(), latencies.end()) },
                                                   { "queue_interval_ms", (double) AttributeChangeQueue::intervalMs },
                                                   { "refused", (double) tc.getAttributeChangeQueue().getNumRefusedChanges() } });
    frame.report ("audio_thread_cost", { { "realtime_ns", realtimeNs.load() },
                                         { "structural_request_ns", structuralNs.load() },
                                         { "ratio", structuralNs.load() / realtimeNs.load() } });
    return 0;
}
