// CPU cost of the convolution reverb's engine (two stages, tail optionally on
// background threads) beside juce::dsp::Convolution (uniform partitions) and
// zita-convolver (non-uniform partitions), with the same stereo impulse and
// block size. CPU time is the whole process's (every thread), per second of
// audio. With the background thread, the tail results that came late or
// were dropped are counted (both channels; the most of any run).
//
// Ours and zita-convolver run alternately, several times each, and the best
// run of each counts. With the background thread on, ours is paced in real
// time (its thread needs the time an audio device gives it), and so are the
// others in that line: waking from the pacing's sleeps costs every side
// alike (caches gone cold), so that a side run flat out would be measured
// under easier conditions.

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <juce_dsp/juce_dsp.h>
#include <zita-convolver.h>

#include "bench/BenchFrame.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"

namespace {

constexpr double sampleRate = 48000.0;
constexpr int repetitions = 3;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** A decaying noise tail, different per channel, like a hall's response. */
juce::AudioBuffer<float> makeImpulse (int length)
{
    juce::AudioBuffer<float> ir (2, length);
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i, 0.1f * dist (rng) * std::exp (-5.0f * (float) i / (float) length));

    return ir;
}

juce::AudioBuffer<float> makeInput (int length)
{
    juce::AudioBuffer<float> in (2, length);
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            in.setSample (c, i, dist (rng));

    return in;
}

/** Runs process (offset, numSamples) over the input in blocks; paced in real
    time when asked (a background thread then has its tail period to work in,
    as it has on an audio device). The pacing sleeps every 4096 samples, so
    that waking up costs next to nothing. CPU seconds per second of audio.
*/
template <typename Fn>
double measure (int totalSamples, int block, bool realTime, Fn&& process)
{
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();

    for (int s = 0; s + block <= totalSamples; s += block)
    {
        process (s, block);

        if (realTime && (s + block) % 4096 == 0)
            std::this_thread::sleep_until (wallStart + std::chrono::duration<double> ((double) (s + block) / sampleRate));
    }

    return (processCpuSeconds() - cpuStart) / ((double) totalSamples / sampleRate);
}

struct OrvaResult
{
    double cpu = 0.0;
    int lateTails = 0, droppedTails = 0;
};

OrvaResult measureOrva (const juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& input, int block, bool background, int totalSamples)
{
    const int length = ir.getNumSamples();
    const int head = (int) orva::nextPowerOfTwo ((size_t) block);
    const int tail = length <= head ? 0 : (int) juce::jmin (orva::nextPowerOfTwo ((size_t) (length - head)), (size_t) 8192);

    orva::MultithreadedConvolver left (0), right (0);
    left.init ((size_t) head, (size_t) tail, ir.getReadPointer (0), (size_t) length);
    right.init ((size_t) head, (size_t) tail, ir.getReadPointer (1), (size_t) length);
    // As the effect does: a late tail result is waited for a quarter block at most.
    left.setMaxWaitMilliseconds (0.25 * 1000.0 * block / sampleRate);
    right.setMaxWaitMilliseconds (0.25 * 1000.0 * block / sampleRate);
    left.setUseBackgroundThread (background);
    right.setUseBackgroundThread (background);

    std::vector<float> outL ((size_t) block), outR ((size_t) block);

    OrvaResult result;
    result.cpu = measure (totalSamples, block, background, [&] (int s, int n)
    {
        left.process (input.getReadPointer (0, s % (input.getNumSamples() - n)), outL.data(), (size_t) n);
        right.process (input.getReadPointer (1, s % (input.getNumSamples() - n)), outR.data(), (size_t) n);
    });

    result.lateTails = left.getNumLateTailBlocks() + right.getNumLateTailBlocks();
    result.droppedTails = left.getNumDroppedTailBlocks() + right.getNumDroppedTailBlocks();
    return result;
}

double measureJuce (const juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& input, int block, bool realTime, int totalSamples)
{
    juce::dsp::Convolution conv;
    conv.prepare ({ sampleRate, (juce::uint32) block, 2 });

    juce::AudioBuffer<float> irCopy (ir);
    conv.loadImpulseResponse (std::move (irCopy), sampleRate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> work (2, block);

    const auto run = [&] (int s, int n)
    {
        for (int c = 0; c < 2; ++c)
            work.copyFrom (c, 0, input, c, s % (input.getNumSamples() - n), n);

        juce::dsp::AudioBlock<float> b (work);
        conv.process (juce::dsp::ProcessContextReplacing<float> (b));
    };

    // The impulse is prepared on the convolution's own thread, then crossfaded in.
    while (conv.getCurrentIRSize() != ir.getNumSamples())
    {
        run (0, block);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (int s = 0; s < (int) sampleRate; s += block)
        run (s, block);

    return measure (totalSamples, block, realTime, run);
}

double measureZita (const juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& input, int block, bool realTime, int totalSamples)
{
    Convproc conv;
    const int minPart = juce::jmax ((int) Convproc::MINPART, block);

    if (conv.configure (2, 2, (uint32_t) ir.getNumSamples(), (uint32_t) block, (uint32_t) minPart, Convproc::MAXPART, 0.5f) != 0)
        return -1.0;

    for (int c = 0; c < 2; ++c)
        conv.impdata_create ((uint32_t) c, (uint32_t) c, 1, const_cast<float*> (ir.getReadPointer (c)), 0, ir.getNumSamples());

    if (conv.start_process (0, SCHED_OTHER) != 0)
        return -1.0;

    // Synchronous: the caller waits (sleeping) for the longer partitions
    // instead of dropping them when it runs ahead of real time.
    const double cpu = measure (totalSamples, block, realTime, [&] (int s, int n)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (input.getReadPointer (c, s % (input.getNumSamples() - n)),
                       input.getReadPointer (c, s % (input.getNumSamples() - n)) + n, conv.inpdata ((uint32_t) c));

        conv.process (true);
    });

    conv.stop_process();

    while (! conv.check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    conv.cleanup();
    return cpu;
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("convolution");
    const auto input = makeInput ((int) sampleRate * 4);

    for (const int seconds : { 2, 5 })
    {
        const auto ir = makeImpulse ((int) sampleRate * seconds);

        for (const int block : { 64, 512 })
        {
            for (const bool background : { false, true })
            {
                // Paced in real time with the background thread: 3 s of audio.
                // The framework's convolution, by far the slowest, runs once.
                const int total = (int) sampleRate * (background ? 3 : 6);
                const double juce = measureJuce (ir, input, block, background, total);

                double ours = 1.0e30, zita = 1.0e30;
                OrvaResult orva;

                for (int r = 0; r < repetitions; ++r)
                {
                    const auto run = measureOrva (ir, input, block, background, total);
                    ours = juce::jmin (ours, run.cpu);
                    orva.lateTails = juce::jmax (orva.lateTails, run.lateTails);
                    orva.droppedTails = juce::jmax (orva.droppedTails, run.droppedTails);
                    zita = juce::jmin (zita, measureZita (ir, input, block, background, total));
                }

                frame.report ("ir=" + std::to_string (seconds) + "s_block=" + std::to_string (block)
                                  + (background ? "_background=on" : "_background=off"),
                              { { "cpu_s_per_s", ours },
                                { "juce_cpu_s_per_s", juce },
                                { "zita_cpu_s_per_s", zita },
                                { "ratio_vs_juce", ours / juce },
                                { "ratio_vs_zita", ours / zita },
                                { "late_tails", (double) orva.lateTails },
                                { "dropped_tails", (double) orva.droppedTails } });
            }
        }
    }

    return 0;
}
