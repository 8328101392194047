#pragma once

// The container nodes: serial (chain, modulation chain, MIDI chain),
// parallel (split, multi-channel), fixed-block, oversampling and per-frame
// containers, and the factory that makes them.

#include <memory>
#include <vector>

#include "engine/modules/dsp/HalfBandOversampler.h"
#include "engine/node_graph/NodeContainer.h"
#include "engine/node_graph/NodeFactory.h"

namespace nodeloom
{

//==============================================================================
/** "chain": the children in series, with a bypass that crossfades between
    the dry signal and the children's output over "BypassRampTimeMs"
    (default 20, limited to 0..1000).

    The audio thread takes each bypass and ramp-time change at its next
    block and runs the ramp itself; while a ramp runs the children process a
    copy in the buffer prepare() made, block by block of that size. A block
    with more channels than prepared skips the rest of the ramp.
*/
class ChainNode : public SerialNode
{
public:
    static constexpr double defaultRampTimeMs = 20.0;
    static constexpr double maxRampTimeMs = 1000.0;

    ChainNode (DspNetwork* n, juce::ValueTree t);
    ~ChainNode() override;

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override;
    void handleEvent (orva::OrvaEvent& e) noexcept override { serialProcessor.handleEvent (e); }
    void reset() noexcept override;

    double getRampTimeMs() const noexcept { return rampTimeMs.load(); }

    /** Samples of a bypass ramp at the last prepared rate. */
    int getRampLength() const noexcept { return rampLength; }

    /** True while a ramp runs (audio thread, or while nothing renders). */
    bool isRamping() const noexcept { return countdown > 0; }

private:
    /** The bypass and ramp-time changes since the last block. */
    void takeChanges() noexcept
    {
        if (rampTimeMs.load (std::memory_order_relaxed) != appliedRampTimeMs || isBypassed() != rampBypassed)
            applyChanges();
    }

    void applyChanges() noexcept;
    float nextRampValue() noexcept;
    void processRamp (SignalBlock& block) noexcept;

    std::atomic<double> rampTimeMs { defaultRampTimeMs };
    orva::valuetree::PropertyListener rampTimeListener;

    // The ramp: the audio thread's alone (and prepare()'s, under the write lock).
    juce::AudioSampleBuffer bypassBuffer;
    double sampleRate = 44100.0;
    double appliedRampTimeMs = defaultRampTimeMs;
    bool rampBypassed = false;
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int countdown = 0, rampLength = 0;
};

/** "modchain": the children at an eighth of the rate, on one silent channel
    of an eighth of the block; the block's audio is never changed. */
class ModulationChainNode : public SerialNode
{
public:
    ModulationChainNode (DspNetwork* n, juce::ValueTree t);

    int getChildBlockSize() const override { return juce::jmax (1, incomingBlockSize / 8); }
    double getChildSampleRate() const override { return incomingSampleRate * 0.125; }

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override;
    void handleEvent (orva::OrvaEvent& e) noexcept override { serialProcessor.handleEvent (e); }
    void reset() noexcept override;

    juce::Rectangle<int> getPositionInCanvas (juce::Point<int> topLeft) const override;

private:
    juce::HeapBlock<float> modulationBuffer;
    int modulationBufferSize = 0;
    int frameCountdown = 0;
};

/** "midichain": each block split at its events, every event handed to the
    children before the samples up to its timestamp. */
class MidiChainNode : public SerialNode
{
public:
    MidiChainNode (DspNetwork* n, juce::ValueTree t);

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override { serialProcessor.processSingle (frame, numChannels); }
    void handleEvent (orva::OrvaEvent& e) noexcept override { serialProcessor.handleEvent (e); }
    void reset() noexcept override { serialProcessor.reset(); }
};

//==============================================================================
/** "split": every child gets a copy of the input; the outputs are summed. */
class SplitNode : public ParallelNode
{
public:
    SplitNode (DspNetwork* n, juce::ValueTree t);

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override;
    void handleEvent (orva::OrvaEvent& e) noexcept override;
    void reset() noexcept override { resetChildren(); }

    const juce::AudioSampleBuffer& getSplitBuffer() const noexcept { return splitBuffer; }

private:
    void processPart (SignalBlock& block) noexcept;

    juce::AudioSampleBuffer splitBuffer;
    int preparedChannels = 0;
};

/** "multi": each of the first maxChannels children processes its own range of
    the block's channels ("NumChannels" each, in order); later children are
    never prepared or processed. Changing the channel count of the container
    or of one child shares the channels out again among the unlocked ones. */
class MultiChannelNode : public ParallelNode
{
public:
    MultiChannelNode (DspNetwork* n, juce::ValueTree t);

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override;
    void handleEvent (orva::OrvaEvent& e) noexcept override;

    /** The prepared children only. */
    void reset() noexcept override;

    void onChannelLayoutChange (NodeBase* changed) override;

private:
    std::array<std::pair<int, int>, maxChannels> channelRanges {};
};

//==============================================================================
/** A serial container whose children are prepared for another block size
    while it is bypassed: every change of "Bypassed" prepares it again, and
    its process() goes by isProcessingBypassed(). */
class BypassPreparedSerialNode : public SerialNode
{
public:
    BypassPreparedSerialNode (DspNetwork* n, juce::ValueTree t);

    void prepare (PrepareSpecs specs) override;
    void handleEvent (orva::OrvaEvent& e) noexcept override { serialProcessor.handleEvent (e); }
    void reset() noexcept override { serialProcessor.reset(); }
};

/** The children never see more than N samples: each block is cut into N
    sample pieces (the last one shorter). Bypassed, the children get the
    block as it comes and are prepared for it. */
template <int N>
class FixedBlockNode : public BypassPreparedSerialNode
{
public:
    FixedBlockNode (DspNetwork* n, juce::ValueTree t);

    static juce::Identifier getStaticId() { return juce::Identifier ("fix" + juce::String (N) + "_block"); }

    int getChildBlockSize() const override { return isBypassed() ? incomingBlockSize : N; }

    void process (SignalBlock& block) noexcept override;
};

/** The children at N times the rate: each block up-sampled through the
    half-band polyphase IIR stages, processed and down-sampled in place.
    The oversampler is built by prepare() (not while bypassed) and swapped in
    under the network's lock; a block longer than prepared goes through in
    pieces of the prepared size. The filters' delay is not compensated. */
template <int N>
class OversampleNode : public BypassPreparedSerialNode
{
public:
    OversampleNode (DspNetwork* n, juce::ValueTree t);
    ~OversampleNode() override;

    static juce::Identifier getStaticId() { return juce::Identifier ("oversample" + juce::String (N) + "x"); }

    int getChildBlockSize() const override { return isBypassed() ? incomingBlockSize : incomingBlockSize * N; }
    double getChildSampleRate() const override { return isBypassed() ? incomingSampleRate : incomingSampleRate * N; }

    void prepare (PrepareSpecs specs) override;
    void process (SignalBlock& block) noexcept override;
    void reset() noexcept override;

    bool hasOversampler() const noexcept { return oversampler != nullptr; }

private:
    /** One oversampler per pair of channels, and the silent partner of a last odd channel. */
    struct Oversampler
    {
        Oversampler (int numChannels, int maxBlockSize);

        std::vector<std::unique_ptr<orva::HalfBandOversampler>> pairs;
        juce::HeapBlock<float> silentInput, discardedOutput;
        int numChannels = 0, maxBlockSize = 0;
    };

    void processPiece (SignalBlock& block, int offset, int numSamples) noexcept;

    std::unique_ptr<Oversampler> oversampler;
};

/** Every sample frame of the first C channels through all children
    (processFrame) before the next; a channel the block lacks enters as
    silence and is not kept. Bypassed, the children get the block as it
    comes and are prepared for it. */
template <int C>
class SingleSampleBlock : public BypassPreparedSerialNode
{
public:
    SingleSampleBlock (DspNetwork* n, juce::ValueTree t);

    static juce::Identifier getStaticId() { return juce::Identifier ("frame" + juce::String (C) + "_block"); }

    int getChildBlockSize() const override { return isBypassed() ? incomingBlockSize : 1; }

    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override;
};

/** The same for every channel the block has. */
class SingleSampleBlockX : public BypassPreparedSerialNode
{
public:
    SingleSampleBlockX (DspNetwork* n, juce::ValueTree t);

    static juce::Identifier getStaticId() { return juce::Identifier ("framex_block"); }

    int getChildBlockSize() const override { return isBypassed() ? incomingBlockSize : 1; }

    void process (SignalBlock& block) noexcept override;
    void processFrame (float* frame, int numChannels) noexcept override { serialProcessor.processSingle (frame, numChannels); }
};

//==============================================================================
/** "container": chain, split, multi, modchain, midichain, frame1_block,
    frame2_block, framex_block, oversample2x to 16x, fix8_block to fix256_block. */
class NodeContainerFactory : public NodeFactory
{
public:
    explicit NodeContainerFactory (DspNetwork* n);
    juce::Identifier getId() const override;
};

} // namespace nodeloom
