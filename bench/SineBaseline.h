#pragma once

// The reference of the voice benchmarks: juce::Synthesiser with a table-lookup
// sine voice and a linear attack/release envelope, and the timing helpers the
// benchmarks share.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orva::bench {

/** CPU time of the calling thread in seconds. */
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

template <typename Fn>
inline double bestCpuSeconds (int repetitions, Fn&& fn)
{
    double best = 1.0e30;

    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = threadCpuSeconds();
        fn();
        best = std::min (best, threadCpuSeconds() - start);
    }

    return best;
}

/** Voice i plays its own key: 64 notes on each of four channels. */
inline int noteFor (int i) { return 36 + i % 64; }
inline int channelFor (int i) { return 1 + i / 64; }

/** Starts numVoices notes on the engine (at most 32 a block, then 50 ms for
    the attacks). */
template <typename Processor>
void holdNotes (Processor& processor, int numVoices, int blockSize, double sampleRate)
{
    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (int i = 0; i < numVoices; i += 32)
    {
        midi.clear();

        for (int j = i; j < std::min (numVoices, i + 32); ++j)
            midi.addEvent (juce::MidiMessage::noteOn (channelFor (j), noteFor (j), (juce::uint8) 100), 0);

        processor.processBlock (buffer, midi);
    }

    midi.clear();

    for (int b = 0; b < (int) (0.05 * sampleRate / blockSize) + 1; ++b)
        processor.processBlock (buffer, midi);
}

/** CPU seconds of the engine rendering what it holds for the given seconds, in blocks of blockSize. */
template <typename Processor>
double renderHeldNotes (Processor& processor, int blockSize, double sampleRate, double seconds)
{
    juce::AudioSampleBuffer buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = (int) (seconds * sampleRate / blockSize);
    const auto start = threadCpuSeconds();

    for (int b = 0; b < numBlocks; ++b)
        processor.processBlock (buffer, midi);

    return threadCpuSeconds() - start;
}

/** holdNotes(), then the best CPU seconds of three renders of the given seconds. */
template <typename Processor>
double holdNotesAndTime (Processor& processor, int numVoices, int blockSize, double sampleRate, double seconds)
{
    holdNotes (processor, numVoices, blockSize, sampleRate);
    return bestCpuSeconds (3, [&] { renderHeldNotes (processor, blockSize, sampleRate, seconds); });
}

//==============================================================================
// The baseline: the same 2048-point table with linear interpolation, and the
// engine envelope's default times (5 ms linear attack, 10 ms release).

struct SineTable
{
    SineTable()
    {
        for (int i = 0; i < 2048; ++i)
            values[i] = std::sin ((float) i * juce::MathConstants<float>::twoPi / 2048.0f);
    }

    float values[2048];
};

struct BaselineSound : public juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class BaselineVoice : public juce::SynthesiserVoice
{
public:
    explicit BaselineVoice (const SineTable& t) : table (t) {}

    bool canPlaySound (juce::SynthesiserSound* s) override { return s != nullptr; }

    void startNote (int note, float, juce::SynthesiserSound*, int) override
    {
        phase = 0.0;
        increment = std::pow (2.0, (note - 69) / 12.0) * 440.0 / getSampleRate() * 2048.0;
        envelope.setSampleRate (getSampleRate());
        envelope.setParameters ({ 0.005f, 0.0f, 1.0f, 0.010f });
        envelope.noteOn();
    }

    void stopNote (float, bool allowTailOff) override
    {
        if (allowTailOff)
        {
            envelope.noteOff();
        }
        else
        {
            envelope.reset();
            clearCurrentNote();
        }
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioSampleBuffer& output, int startSample, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        auto* left = output.getWritePointer (0, startSample);
        auto* right = output.getWritePointer (1, startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto index = (int) phase;
            const auto f = (float) (phase - (double) index);
            const auto v = (1.0f - f) * table.values[index & 2047] + f * table.values[(index + 1) & 2047];
            const auto out = v * envelope.getNextSample();
            left[i] += out;
            right[i] += out;
            phase += increment;
        }

        if (! envelope.isActive())
            clearCurrentNote();
    }

private:
    const SineTable& table;
    juce::ADSR envelope;
    double phase = 0.0, increment = 0.0;
};

/** juce::Synthesiser holding numVoices notes of the baseline voice. */
class BaselineSynth
{
public:
    BaselineSynth (int numVoices, int blockSize, double sampleRate)
        : buffer (2, blockSize), rate (sampleRate)
    {
        static const SineTable table;

        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new BaselineVoice (table));

        synth.addSound (new BaselineSound());
        synth.setCurrentPlaybackSampleRate (sampleRate);

        for (int i = 0; i < numVoices; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (channelFor (i), noteFor (i), (juce::uint8) 100), 0);

        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        midi.clear();
    }

    /** CPU seconds of rendering the given seconds of audio. */
    double render (double seconds)
    {
        const int blockSize = buffer.getNumSamples();
        const int numBlocks = (int) (seconds * rate / blockSize);
        const auto start = threadCpuSeconds();

        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            synth.renderNextBlock (buffer, midi, 0, blockSize);
        }

        return threadCpuSeconds() - start;
    }

private:
    juce::Synthesiser synth;
    juce::AudioSampleBuffer buffer;
    juce::MidiBuffer midi;
    double rate;
};

/** CPU seconds of juce::Synthesiser rendering `numVoices` held notes for `seconds` of audio (best of three). */
inline double runBaseline (int numVoices, int blockSize, double sampleRate, int seconds)
{
    BaselineSynth synth (numVoices, blockSize, sampleRate);
    return bestCpuSeconds (3, [&] { synth.render (seconds); });
}

} // namespace orva::bench
