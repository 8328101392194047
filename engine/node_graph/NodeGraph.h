#pragma once

// What every part of a node network shares: the limits, the identifiers of
// the network's value trees, the records a node is prepared and processed
// with, and the voice a polyphonic network renders.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

#include "engine/core/events/OrvaEvent.h"

namespace nodeloom
{

/** At most this many channels pass through a block. */
constexpr int maxChannels = 16;

/** A polyphonic network keeps this many voices. */
constexpr int numPolyVoices = 256;

/** What a stored network may hold (Holder::restoreNetworks()). */
namespace Limits
{
constexpr int maxNesting = 32;            ///< node trees inside each other
constexpr int maxNodes = 4096;            ///< nodes in all the networks of one processor
constexpr int maxNetworks = 64;           ///< networks of one processor
constexpr int maxTrees = 65536;           ///< value trees in all the networks of one processor
constexpr int maxTextLength = 1 << 20;    ///< characters of one stored text
constexpr int maxBlockSize = 65536;       ///< a network is prepared for at most this block size
constexpr double maxSampleRate = 4.0e6;
} // namespace Limits

//==============================================================================
/** The identifiers of the network's value trees. */
namespace PropertyIds
{
#define NODELOOM_ID(name) inline const juce::Identifier name (#name);
NODELOOM_ID (Networks)
NODELOOM_ID (Network)
NODELOOM_ID (Node)
NODELOOM_ID (Nodes)
NODELOOM_ID (ID)
NODELOOM_ID (FactoryPath)
NODELOOM_ID (Bypassed)
NODELOOM_ID (NumChannels)
NODELOOM_ID (LockNumChannels)
NODELOOM_ID (NodeColour)
NODELOOM_ID (Comment)
NODELOOM_ID (CommentWidth)
NODELOOM_ID (Folded)
NODELOOM_ID (FreezedId)
NODELOOM_ID (FreezedPath)
NODELOOM_ID (Parameters)
NODELOOM_ID (Parameter)
NODELOOM_ID (Properties)
NODELOOM_ID (Property)
NODELOOM_ID (Value)
NODELOOM_ID (Public)
NODELOOM_ID (Code)
NODELOOM_ID (Connection)
NODELOOM_ID (Connections)
NODELOOM_ID (ModulationTargets)
NODELOOM_ID (ModulationTarget)
NODELOOM_ID (NodeId)
NODELOOM_ID (ParameterId)
NODELOOM_ID (MinValue)
NODELOOM_ID (MaxValue)
NODELOOM_ID (StepSize)
NODELOOM_ID (SkewFactor)
NODELOOM_ID (Inverted)
NODELOOM_ID (LowerLimit)
NODELOOM_ID (UpperLimit)
NODELOOM_ID (Converter)
NODELOOM_ID (OpType)
NODELOOM_ID (BypassRampTimeMs)
NODELOOM_ID (ShowParameters)
NODELOOM_ID (Expression)
NODELOOM_ID (Enabled)
NODELOOM_ID (DynamicBypass)
#undef NODELOOM_ID
} // namespace PropertyIds

/** A stored number: a finite number (or a text of one), else the default. */
double readStoredNumber (const juce::var& value, double defaultValue);

/** The same, truncated and limited to min..max. */
int readStoredInt (const juce::var& value, int defaultValue, int minimum, int maximum);

//==============================================================================
/** A tag of the calling thread, different for every running thread: the
    thread pointer, read inline where the ABI keeps it at %fs:0 (x86-64
    Linux), else the framework's thread id. */
inline const void* currentThreadTag() noexcept
{
#if defined(__x86_64__) && defined(__linux__)
    const void* p;
    asm ("mov %%fs:0, %0" : "=r" (p));
    return p;
#else
    return juce::Thread::getCurrentThreadId();
#endif
}

//==============================================================================
/** The voice a polyphonic network renders, and on which thread.

    Around every call that belongs to one voice the holder opens a Scope on
    the rendering thread. A value asked for on that thread inside the scope
    is the voice's own; asked for anywhere else (the message thread, a
    script's thread, the audio thread between voices) it is no voice (-1),
    and a write then goes to every voice. A mono network always renders
    voice 0. Any thread; lock-free.
*/
class VoiceIndex
{
public:
    explicit VoiceIndex (bool isPolyphonic) noexcept : polyphonic (isPolyphonic), index (isPolyphonic ? -1 : 0) {}

    bool isPolyphonic() const noexcept { return polyphonic; }

    /** The voice the calling thread renders now, 0 in a mono network, -1 outside a voice. */
    forcedinline int getVoiceForCurrentThread() const noexcept
    {
        if (! polyphonic)
            return 0;

        const int i = index.load (std::memory_order_relaxed);

        if (i < 0 || renderingThread.load (std::memory_order_relaxed) != currentThreadTag())
            return -1;

        return i & (numPolyVoices - 1);
    }

    /** The voice last set, whatever the thread (-1 outside a voice). */
    int getRawVoiceIndex() const noexcept { return index.load (std::memory_order_relaxed); }

    /** Makes the calling thread render the voice for the scope's lifetime;
        the previous voice comes back afterwards, also on an exception. */
    class Scope
    {
    public:
        forcedinline Scope (VoiceIndex& v, int voice) noexcept
            : owner (v),
              previousIndex (v.index.load (std::memory_order_relaxed)),
              previousThread (v.renderingThread.load (std::memory_order_relaxed))
        {
            if (! owner.polyphonic)
                return;

            owner.renderingThread.store (currentThreadTag(), std::memory_order_relaxed);
            owner.index.store (voice, std::memory_order_relaxed);
        }

        forcedinline ~Scope()
        {
            if (! owner.polyphonic)
                return;

            owner.index.store (previousIndex, std::memory_order_relaxed);
            owner.renderingThread.store (previousThread, std::memory_order_relaxed);
        }

    private:
        VoiceIndex& owner;
        const int previousIndex;
        const void* const previousThread;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

private:
    const bool polyphonic;
    std::atomic<int> index;
    std::atomic<const void*> renderingThread { nullptr };

    JUCE_DECLARE_NON_COPYABLE (VoiceIndex)
};

//==============================================================================
/** NumVoices elements of T, one per voice: get() answers the voice the
    calling thread renders, element 0 outside a voice (and until the owner
    is prepared, when there is no voice index yet). */
template <class T, int NumVoices>
class PolyData
{
public:
    static_assert (NumVoices == 1 || NumVoices == numPolyVoices, "mono or one element per voice");

    void prepare (const VoiceIndex* newVoiceIndex) noexcept { voiceIndex = newVoiceIndex; }

    /** The voice's index into the elements, -1 outside a voice. */
    forcedinline int getCurrentVoice() const noexcept
    {
        if (voiceIndex == nullptr)
            return -1;

        const int v = voiceIndex->getVoiceForCurrentThread();
        return v < 0 ? -1 : (NumVoices == 1 ? 0 : v);
    }

    /** True without a voice index, and in a voice (a mono network is always in one). */
    bool isSingleVoiceWrite() const noexcept { return voiceIndex == nullptr || getCurrentVoice() >= 0; }

    forcedinline T& get() noexcept { return elements[voiceElement()]; }
    forcedinline const T& get() const noexcept { return elements[voiceElement()]; }

    T& getFirst() noexcept { return elements[0]; }
    const T& getFirst() const noexcept { return elements[0]; }

    T* begin() noexcept { return elements.data(); }
    T* end() noexcept { return elements.data() + NumVoices; }
    const T* begin() const noexcept { return elements.data(); }
    const T* end() const noexcept { return elements.data() + NumVoices; }

    const VoiceIndex* getVoiceIndex() const noexcept { return voiceIndex; }

private:
    // A single element needs no voice lookup.
    forcedinline size_t voiceElement() const noexcept
    {
        if constexpr (NumVoices == 1)
            return 0;
        else
            return (size_t) juce::jmax (0, getCurrentVoice());
    }

    std::array<T, (size_t) NumVoices> elements {};
    const VoiceIndex* voiceIndex = nullptr;
};

//==============================================================================
/** What every node's prepare() receives. */
struct PrepareSpecs
{
    int numChannels = 0;
    int blockSize = 0;
    double sampleRate = 0.0;
    VoiceIndex* voiceIndex = nullptr;
};

/** What every node's process() receives: at most maxChannels channels of
    numSamples samples, processed in place, and the block's events (or none).
    A node that renders a voice which has ended sets resetRequested. */
struct SignalBlock
{
    float** data = nullptr;
    int numChannels = 0;
    int numSamples = 0;
    const orva::OrvaEventBuffer* events = nullptr;
    bool resetRequested = false;

    /** Every channel of this block plus the other block's samples, over the smaller size of both. */
    void add (const SignalBlock& other) noexcept
    {
        const int n = juce::jmin (numSamples, other.numSamples);

        for (int c = 0; c < juce::jmin (numChannels, other.numChannels); ++c)
            juce::FloatVectorOperations::add (data[c], other.data[c], n);
    }

    /** The block's samples copied into channels part * numChannels on of the
        buffer; the returned block lies over those buffer channels (pointers
        into channelStore) with the same events and no reset request. */
    SignalBlock copyInto (juce::AudioSampleBuffer& buffer, int part, float** channelStore) const noexcept
    {
        SignalBlock b;
        const int first = part * numChannels;
        const int c = juce::jlimit (0, juce::jmin (numChannels, maxChannels), buffer.getNumChannels() - first);
        const int n = juce::jmin (numSamples, buffer.getNumSamples());

        for (int i = 0; i < c; ++i)
        {
            channelStore[i] = buffer.getWritePointer (first + i);
            juce::FloatVectorOperations::copy (channelStore[i], data[i], n);
        }

        b.data = channelStore;
        b.numChannels = c;
        b.numSamples = n;
        b.events = events;
        return b;
    }
};

/** The record the script processors hand a network's root. */
using ProcessData = SignalBlock;

} // namespace nodeloom
