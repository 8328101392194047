#pragma once

// Node networks for the benchmarks: trees built from factory paths, stereo
// noise, a network or a peer run over a buffer block by block, and both
// sides timed alternately, whole or a chunk at a time.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/BenchFrame.h"
#include "engine/node_graph/DspNetwork.h"

namespace orva::bench::network
{

inline juce::ValueTree node (const juce::String& path, const juce::String& id)
{
    juce::ValueTree t ("Node");
    t.setProperty ("ID", id, nullptr);
    t.setProperty ("FactoryPath", path, nullptr);
    return t;
}

/** A "Network" of that id whose root chain holds the nodes. */
/** A node tree with stored parameter values. */
inline juce::ValueTree withParameters (juce::ValueTree n, std::initializer_list<std::pair<const char*, double>> values)
{
    juce::ValueTree parameters ("Parameters");

    for (const auto& [id, value] : values)
    {
        juce::ValueTree p ("Parameter");
        p.setProperty ("ID", id, nullptr);
        p.setProperty ("Value", value, nullptr);
        parameters.appendChild (p, nullptr);
    }

    n.appendChild (parameters, nullptr);
    return n;
}

inline juce::ValueTree networkOf (const std::vector<juce::ValueTree>& children, const juce::String& id = "bench")
{
    auto root = node ("container.chain", "root");
    juce::ValueTree nodes ("Nodes"), network ("Network");

    for (const auto& c : children)
        nodes.appendChild (c, nullptr);

    root.appendChild (nodes, nullptr);
    network.setProperty ("ID", id, nullptr);
    network.appendChild (root, nullptr);
    return network;
}

inline juce::AudioSampleBuffer noise (int numSamples, int seed = 7)
{
    juce::Random rng (seed);
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, rng.nextFloat() - 0.5f);

    return b;
}

/** The two channels of a stereo buffer from a sample on, pointed to by channels. */
inline nodeloom::SignalBlock stereoBlock (juce::AudioSampleBuffer& b, int offset, int numSamples, float* (&channels)[2])
{
    channels[0] = b.getWritePointer (0, offset);
    channels[1] = b.getWritePointer (1, offset);
    nodeloom::SignalBlock block;
    block.data = channels;
    block.numChannels = 2;
    block.numSamples = numSamples;
    return block;
}

/** The network over the buffer block by block (before: called with the block index first). */
template <class Before>
void runNetwork (nodeloom::DspNetwork& n, juce::AudioSampleBuffer& b, int blockSize, Before&& before, int voice = -2)
{
    float* channels[2];
    const int numBlocks = b.getNumSamples() / blockSize;

    for (int i = 0; i < numBlocks; ++i)
    {
        before (i);
        auto block = stereoBlock (b, i * blockSize, blockSize, channels);

        if (voice >= -1)
            n.processVoice (voice, block);
        else
            n.process (block);
    }
}

template <class PerBlock>
void runPeer (juce::AudioSampleBuffer& b, int blockSize, PerBlock&& perBlock)
{
    juce::dsp::AudioBlock<float> whole (b);
    const int numBlocks = b.getNumSamples() / blockSize;

    for (int i = 0; i < numBlocks; ++i)
    {
        auto part = whole.getSubBlock ((size_t) (i * blockSize), (size_t) blockSize);
        perBlock (i, part);
    }
}

struct Timing
{
    double ours = 1.0e30, theirs = 1.0e30;
};

/** Both sides alternated, each its best run: neither gets a warmer cache. */
template <class Ours, class Theirs>
Timing compare (int repetitions, Ours&& ours, Theirs&& theirs)
{
    Timing t;

    for (int r = 0; r < repetitions; ++r)
    {
        t.ours = juce::jmin (t.ours, BenchFrame::timeBest (1, ours));
        t.theirs = juce::jmin (t.theirs, BenchFrame::timeBest (1, theirs));
    }

    return t;
}

/** compare(), with fresh() called untimed before every run of either side
    (to give both the same input each time). */
template <class Fresh, class Ours, class Theirs>
Timing compareFresh (int repetitions, Fresh&& fresh, Ours&& ours, Theirs&& theirs)
{
    Timing t;

    for (int r = 0; r < repetitions; ++r)
    {
        fresh();
        t.ours = juce::jmin (t.ours, BenchFrame::timeBest (1, ours));
        fresh();
        t.theirs = juce::jmin (t.theirs, BenchFrame::timeBest (1, theirs));
    }

    return t;
}

/** Both sides over the same blocks, timed a few blocks at a time in turn
    (which side goes first alternates), with fresh() before every
    repetition: per chunk the best of the repetitions, summed. Every chunk
    of one side is timed right beside the same chunk of the other, so a
    busy moment of the machine weighs on both alike. The sides are called
    with a range of blocks (first, end) and keep their state from one
    chunk to the next. */
template <class Fresh, class Ours, class Theirs>
Timing compareInChunks (int repetitions, int numBlocks, int blocksPerChunk, Fresh&& fresh, Ours&& ours, Theirs&& theirs)
{
    const int numChunks = (numBlocks + blocksPerChunk - 1) / blocksPerChunk;
    std::vector<double> bestOurs ((size_t) numChunks, 1.0e30), bestTheirs ((size_t) numChunks, 1.0e30);

    const auto timeOf = [] (auto& fn, int first, int end)
    {
        const auto start = std::chrono::steady_clock::now();
        fn (first, end);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    for (int r = 0; r < repetitions; ++r)
    {
        fresh();

        for (int k = 0; k < numChunks; ++k)
        {
            const int first = k * blocksPerChunk, end = std::min (numBlocks, first + blocksPerChunk);
            auto& o = bestOurs[(size_t) k];
            auto& t = bestTheirs[(size_t) k];

            if ((k + r) % 2 == 0)
            {
                o = std::min (o, timeOf (ours, first, end));
                t = std::min (t, timeOf (theirs, first, end));
            }
            else
            {
                t = std::min (t, timeOf (theirs, first, end));
                o = std::min (o, timeOf (ours, first, end));
            }
        }
    }

    Timing sum;
    sum.ours = sum.theirs = 0.0;

    for (int k = 0; k < numChunks; ++k)
    {
        sum.ours += bestOurs[(size_t) k];
        sum.theirs += bestTheirs[(size_t) k];
    }

    return sum;
}

} // namespace orva::bench::network
