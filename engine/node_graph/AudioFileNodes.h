#pragma once

// The nodes that read an audio file: the base that connects a node to an
// audio file of its own or of its script processor, and the convolution
// node over the file's selected range.

#include <memory>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/modules/effects/convolution_analysis/MultithreadedConvolver.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"
#include "engine/scripting/api/objects/ScriptAudioFile.h"

namespace nodeloom
{

/** The audio file of a node: "SampleIndex" -1 gives the node one of its
    own, n >= 0 shares slot n of the network's script processor; "File" is
    the pool reference loaded into it. Only references into the audio-file
    pool, an expansion or the project folder are taken: an absolute path or
    one with ".." is refused and the file loaded before stays.

    contentChanged() comes on the message thread; the audio thread reads the
    current buffer only while it holds getBufferLock() (tried, never waited
    for), which a swap holds for a pointer exchange. */
class AudioFileNodeBase : public OrvaDspBase,
                          public orva::ScriptingObjects::ScriptAudioFile::Listener
{
public:
    using AudioFile = orva::ScriptingObjects::ScriptAudioFile;

    AudioFileNodeBase();
    ~AudioFileNodeBase() override;

    void createParameters (juce::Array<ParameterData>& data) override;
    void initialise (NodeBase* node) override;
    void contentChanged() override;

    AudioFile* getAudioFile() const noexcept { return audioFile.get(); }

    /** A display of the node's audio file, told when the node uses another one. Message thread; held weakly. */
    class DisplayListener
    {
    public:
        virtual ~DisplayListener() = default;
        virtual void audioFileChanged (AudioFile* newFile) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DisplayListener)
    };

    /** Adds it once and tells it the current file at once. */
    void addDisplayListener (DisplayListener* l);
    void removeDisplayListener (DisplayListener* l);

    /** The waveform of the node's audio file. */
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* u) override
    {
        return NodeDisplays::create (NodeDisplays::Kind::audioFile, *this, u);
    }

    /** True for a reference text a stored network may load (see above). */
    static bool isAllowedReference (const juce::String& text);

protected:
    juce::SpinLock& getBufferLock() noexcept { return bufferLock; }

    /** The buffer in use; read it on the audio thread only under the buffer lock. */
    AudioFile::RefCountedBuffer* getCurrentBuffer() const noexcept { return currentBuffer.get(); }

    /** A reference of the current buffer. Not the audio thread. */
    AudioFile::RefCountedBuffer::Ptr copyCurrentBuffer();

    /** The audio file in use; read it on the audio thread only under the buffer lock. */
    AudioFile* getLockedAudioFile() const noexcept { return lockedAudioFile; }

private:
    void setIndex (int index);
    void setFile (const juce::String& text);

    juce::SpinLock bufferLock;
    AudioFile::RefCountedBuffer::Ptr currentBuffer;
    juce::ReferenceCountedObjectPtr<AudioFile> audioFile;
    AudioFile* lockedAudioFile = nullptr;
    bool ownsFile = false;
    orva::ProcessorWithScriptingContent* processor = nullptr;
    juce::Array<juce::WeakReference<DisplayListener>> displayListeners;
    NodePropertyT<int> sampleIndex { "SampleIndex", -1 };
    NodePropertyT<juce::String> file { "File", juce::String() };
};

namespace core
{

/** Adds the file's selected range, looped, to every channel (file channel
    c mod the file's channels), at the file's own speed by linear
    interpolation; the loop wraps from the last sample of the range to the
    first. A reset restarts at the range's start. The speed follows a new
    file at once. Without a file (or while the file is swapped) the signal
    passes unchanged. The position within the loop (0 ... 1) goes to the
    audio file's playback position. */
class file_player : public AudioFileNodeBase
{
public:
    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 100; }

    void prepare (PrepareSpecs specs) override;
    void contentChanged() override;

    void process (SignalBlock& d) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept { uptime = 0.0; }

    double getUptimeDelta() const noexcept { return uptimeDelta.load(); }

private:
    template <class Fill>
    void withFile (Fill&& fill) noexcept;

    void updateDelta();

    double uptime = 0.0;
    std::atomic<double> uptimeDelta { 1.0 };
    double processingRate = 0.0;
};

} // namespace core

namespace filters
{

/** Convolves channel c with channel c mod 2 of the file's selected range,
    resampled to the prepared rate, with no latency; fully wet. A new
    impulse is partitioned aside and swapped in at the start of a block
    (the audio thread never waits), starting from silence. Without an
    impulse every prepared channel is silent; before prepare the signal
    passes. Frames pass unchanged. */
class convolution : public AudioFileNodeBase
{
public:
    /** The convolvers of one impulse, one per prepared channel. */
    struct Kernel
    {
        std::vector<std::unique_ptr<orva::MultithreadedConvolver>> convolvers;
        int impulseLength = 0;
    };

    ~convolution() override;

    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 100; }

    void prepare (PrepareSpecs specs) override;
    void contentChanged() override;

    void process (SignalBlock& d) noexcept;
    void processSingle (float*, int) noexcept {}
    void reset() noexcept;

    /** The impulse length of the kernel in use (0 without one). */
    int getImpulseLength() const noexcept { return active.impulseLength; }

    /** True once the last built kernel is in use. */
    bool isKernelInUse() const noexcept { return ! handoff.isPending(); }

private:
    std::unique_ptr<Kernel> buildKernel();
    void freeLeftovers();

    Kernel active;
    orva::AudioThreadHandoff<Kernel> handoff;
    int numChannels = 0, blockSize = 0;
    double sampleRate = 44100.0;
};

//==============================================================================
/** Filters channels 0 and 1 with the first (at most 128) samples of the
    file's selected range, channel 0 and 1 (a mono file: 0 for both), taken
    as they are; further channels pass. The 256-voice form keeps a history
    per voice, all voices sharing the taps.

    New taps come with filters whose histories are sized and cleared, built
    aside and swapped in at the start of a block: the audio thread neither
    waits nor allocates. Before the first taps the signal passes; an empty
    range keeps the taps in use. */
template <int NV>
class fir_impl : public AudioFileNodeBase
{
public:
    static constexpr int maxTaps = 128;

    using Filter = juce::dsp::FIR::Filter<float>;

    /** One set of taps with the filters that use them. */
    struct FilterSet
    {
        PolyData<Filter, NV> left, right;
        int numTaps = 0;
    };

    ~fir_impl() override { freeLeftovers(); }

    int getExtraWidth() const override { return 256; }
    int getExtraHeight() const override { return 100; }
    bool isPolyphonic() const override { return NV > 1; }

    void prepare (PrepareSpecs specs) override
    {
        voiceIndex = specs.voiceIndex;

        // Nothing renders while the network prepares: the filters go in at once.
        freeLeftovers();

        if (auto next = buildFilters())
            active = std::move (next);
        else if (active != nullptr)
            active = rebuild (*active);
    }

    void contentChanged() override
    {
        AudioFileNodeBase::contentChanged();

        if (auto next = buildFilters())
        {
            auto replaced = handoff.collectReplaced();
            auto superseded = handoff.publish (std::move (next));
        }
    }

    void process (SignalBlock& d) noexcept
    {
        takeNewFilters();

        if (active == nullptr || d.numChannels < 1)
            return;

        filterChannel (active->left.get(), d.data[0], d.numSamples);

        if (d.numChannels > 1)
            filterChannel (active->right.get(), d.data[1], d.numSamples);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        takeNewFilters();

        if (active == nullptr || numChannels < 1)
            return;

        frame[0] = active->left.get().processSample (frame[0]);

        if (numChannels > 1)
            frame[1] = active->right.get().processSample (frame[1]);
    }

    void reset() noexcept
    {
        takeNewFilters();

        if (active == nullptr)
            return;

        if (NV == 1 || active->left.getCurrentVoice() >= 0)
        {
            active->left.get().reset();
            active->right.get().reset();
        }
        else
        {
            for (auto& f : active->left)
                f.reset();

            for (auto& f : active->right)
                f.reset();
        }
    }

    /** The taps of the filters in use (0 before the first). */
    int getNumTaps() const noexcept { return active != nullptr ? active->numTaps : 0; }

    /** True once the last built filters are in use. */
    bool areFiltersInUse() const noexcept { return ! handoff.isPending(); }

private:
    static void filterChannel (Filter& f, float* data, int numSamples) noexcept
    {
        float* channels[1] = { data };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
        f.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    void takeNewFilters() noexcept
    {
        handoff.take ([this] (FilterSet& next) noexcept
        {
            auto* old = active.release();
            active.reset (&next);
            return old;
        });
    }

    void freeLeftovers()
    {
        auto replaced = handoff.collectReplaced();
        auto withdrawn = handoff.withdraw();
    }

    /** Filters with the taps of the current range; null for an empty range. */
    std::unique_ptr<FilterSet> buildFilters()
    {
        auto buffer = copyCurrentBuffer();

        if (buffer == nullptr || buffer->empty || buffer->rangeBuffer.getNumChannels() == 0 || buffer->rangeBuffer.getNumSamples() == 0)
            return nullptr;

        const auto& range = buffer->rangeBuffer;
        const int taps = juce::jmin (range.getNumSamples(), maxTaps);
        auto coefficientsOf = [&] (int channel)
        {
            juce::dsp::FIR::Coefficients<float>::Ptr c (new juce::dsp::FIR::Coefficients<float> ((size_t) taps));
            juce::FloatVectorOperations::copy (c->getRawCoefficients(), range.getReadPointer (channel), taps);
            return c;
        };

        const auto left = coefficientsOf (0);
        const auto right = range.getNumChannels() > 1 ? coefficientsOf (1) : left;
        auto set = std::make_unique<FilterSet>();
        set->numTaps = taps;
        install (*set, left, right);
        return set;
    }

    /** The same taps with fresh histories. */
    std::unique_ptr<FilterSet> rebuild (FilterSet& from)
    {
        auto set = std::make_unique<FilterSet>();
        set->numTaps = from.numTaps;
        install (*set, from.left.getFirst().coefficients, from.right.getFirst().coefficients);
        return set;
    }

    void install (FilterSet& set, juce::dsp::FIR::Coefficients<float>::Ptr left, juce::dsp::FIR::Coefficients<float>::Ptr right)
    {
        set.left.prepare (voiceIndex);
        set.right.prepare (voiceIndex);

        // The histories are sized here, off the audio thread.
        for (auto& f : set.left)
        {
            f.coefficients = left;
            f.reset();
        }

        for (auto& f : set.right)
        {
            f.coefficients = right;
            f.reset();
        }
    }

    std::unique_ptr<FilterSet> active;
    orva::AudioThreadHandoff<FilterSet> handoff;
    const VoiceIndex* voiceIndex = nullptr;
};

} // namespace filters
} // namespace nodeloom
