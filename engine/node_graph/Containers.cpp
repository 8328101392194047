/*
 * Runs the child nodes of a container in sequence, in parallel on copies or on separate channels,
 * and adapts block length, channel count or sample rate around them. prepare() readies the
 * children under the network's write lock and sizes the scratch buffers, so that process() and
 * processFrame() work with these and with stack arrays. Serial containers hand their blocks to
 * serialProcessor, while split and multi walk through the children themselves. Containers derived
 * from BypassPreparedSerialNode are prepared again when their bypass changes, and their process()
 * goes by the flag stored then. The factory at the end registers each kind under its id.
 */
#include "engine/node_graph/Containers.h"

#include <cmath>

#include "engine/node_graph/DspNetwork.h"

namespace nodeloom
{

namespace
{
using namespace PropertyIds;

/** A block over channels [first, first + n) of another, at an offset. */
SignalBlock subBlock (const SignalBlock& b, float** store, int first, int n, int offset, int numSamples) noexcept
{
    // Sets up pointers and copies no samples: the result works in place on b, and store must
    // outlive it. The events of b aren't taken over.
    for (int c = 0; c < n; ++c)
        store[c] = b.data[first + c] + offset;

    SignalBlock s;
    s.data = store;
    s.numChannels = n;
    s.numSamples = numSamples;
    return s;
}

/** Each frame of the block through the children, width values wide: the
    first present (at most width) from the block, the others silence; the
    present ones written back. width is at most maxChannels. */
void processFrames (DynamicSerialProcessor& children, SignalBlock& block, int width, int present) noexcept
{
    float frame[maxChannels];

    for (int i = 0; i < block.numSamples; ++i)
    {
        for (int c = 0; c < width; ++c)
            frame[c] = c < present ? block.data[c][i] : 0.0f;

        children.processSingle (frame, width);

        for (int c = 0; c < present; ++c)
            block.data[c][i] = frame[c];
    }
}
} // namespace

//==============================================================================
ChainNode::ChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    startListening();
    serialProcessor.initialise (this);
    setDefaultValue (BypassRampTimeMs, defaultRampTimeMs);

    // The stored state holds from the first block: a chain restored bypassed
    // starts bypassed, one restored active doesn't fade in.
    rampBypassed = isBypassed();
    current = target = rampBypassed ? 0.0f : 1.0f;

    rampTimeListener.setCallback (data, { BypassRampTimeMs }, orva::valuetree::AsyncMode::Synchronously,
                                  [this] (const juce::Identifier&, const juce::var& v)
    {
        // Stores the time and leaves the ramp state alone; applyChanges() compares it with
        // appliedRampTimeMs and does the rest on the processing side.
        rampTimeMs.store (juce::jlimit (0.0, maxRampTimeMs, readStoredNumber (v, defaultRampTimeMs)));
    });

    appliedRampTimeMs = rampTimeMs.load();
}

ChainNode::~ChainNode() = default;

void ChainNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    const auto incoming = specs;
    prepareChildren (specs);

    sampleRate = incoming.sampleRate;
    appliedRampTimeMs = rampTimeMs.load();
    // Whole samples, rounded down: 12.5 ms at 44100 Hz give 551. A ramp still running ends here,
    // because current is set to the target below.
    rampLength = (int) std::floor (appliedRampTimeMs * 0.001 * sampleRate);
    rampBypassed = isBypassed();
    target = rampBypassed ? 0.0f : 1.0f;
    current = target;
    countdown = 0;

    const int channels = juce::jlimit (1, maxChannels, incoming.numChannels);
    // At least one sample, because processRamp() steps through a block by this length and a step
    // of 0 wouldn't advance.
    const int samples = juce::jmax (1, incoming.blockSize);

    if (bypassBuffer.getNumChannels() != channels || bypassBuffer.getNumSamples() < samples)
        bypassBuffer.setSize (channels, samples);
}

void ChainNode::reset() noexcept
{
    // A running ramp is finished at once, so after a reset the chain is fully in or fully out.
    current = target;
    countdown = 0;
    serialProcessor.reset();
}

void ChainNode::applyChanges() noexcept
{
    // The running ramp's step and countdown belong to the old length, so it jumps to its target.
    // The new length applies from the next bypass change.
    if (const auto t = rampTimeMs.load (std::memory_order_relaxed); t != appliedRampTimeMs)
    {
        appliedRampTimeMs = t;
        rampLength = (int) std::floor (t * 0.001 * sampleRate);
        current = target;
        countdown = 0;
    }

    if (const bool b = isBypassed(); b != rampBypassed)
    {
        rampBypassed = b;
        const float newTarget = b ? 0.0f : 1.0f;

        if (newTarget != target)
        {
            target = newTarget;

            if (rampLength > 0)
            {
                countdown = rampLength;
                // The step starts from current, not from the opposite end, so switching back in
                // the middle of a ramp makes no jump: at 0.4 with a length of 100, the way to 0
                // goes in steps of -0.004.
                step = (target - current) / (float) rampLength;
            }
            else
            {
                current = target;
                countdown = 0;
            }
        }
    }
}

float ChainNode::nextRampValue() noexcept
{
    if (countdown > 0)
    {
        // The last step sets the target itself, so the rounding errors of the additions don't
        // remain and the ramp ends at exactly 0 or 1.
        if (--countdown == 0)
            current = target;
        else
            current += step;
    }

    return current;
}

// During a ramp the children's output is mixed with the dry signal. Otherwise an active chain
// works in place, and a bypassed one leaves the block as it is without running its children.
void ChainNode::process (SignalBlock& block) noexcept
{
    takeChanges();

    // A block with more channels than prepared has no room for a copy: the ramp ends.
    if (countdown > 0 && block.numChannels > bypassBuffer.getNumChannels())
    {
        current = target;
        countdown = 0;
    }

    if (countdown > 0)
        processRamp (block);
    else if (! rampBypassed)
        serialProcessor.process (block);
}

// The children work on a copy, so the block keeps the dry signal until both are mixed into it. A
// block longer than the buffer goes in pieces: 1200 samples with a buffer of 512 make 512, 512 and
// 176.
void ChainNode::processRamp (SignalBlock& block) noexcept
{
    const int piece = bypassBuffer.getNumSamples();
    float* wet[maxChannels];

    for (int offset = 0; offset < block.numSamples; offset += piece)
    {
        const int n = juce::jmin (piece, block.numSamples - offset);

        for (int c = 0; c < block.numChannels; ++c)
        {
            wet[c] = bypassBuffer.getWritePointer (c);
            juce::FloatVectorOperations::copy (wet[c], block.data[c] + offset, n);
        }

        SignalBlock copy;
        copy.data = wet;
        copy.numChannels = block.numChannels;
        copy.numSamples = n;
        serialProcessor.process (copy);

        for (int i = 0; i < n; ++i)
        {
            // Taken once per sample, outside the channel loop, so that all channels share one gain
            // and the ramp keeps its length. If it ends within the block, x stays at 0 or 1 for
            // the rest.
            const float x = nextRampValue();

            for (int c = 0; c < block.numChannels; ++c)
            {
                auto& dry = block.data[c][offset + i];
                dry = dry * (1.0f - x) + wet[c][i] * x;
            }
        }
    }
}

void ChainNode::processFrame (float* frame, int numChannels) noexcept
{
    takeChanges();
    const int n = juce::jlimit (0, maxChannels, numChannels);

    if (countdown > 0)
    {
        float wet[maxChannels];
        std::copy (frame, frame + n, wet);
        serialProcessor.processSingle (wet, n);
        // One frame takes one ramp step, as one sample does in processRamp(), so a fade lasts
        // equally long in both.
        const float x = nextRampValue();

        for (int c = 0; c < n; ++c)
            frame[c] = frame[c] * (1.0f - x) + wet[c] * x;
    }
    else if (! rampBypassed)
    {
        serialProcessor.processSingle (frame, n);
    }
}

//==============================================================================
ModulationChainNode::ModulationChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    startListening();
    serialProcessor.initialise (this);
}

void ModulationChainNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    prepareChildren (specs);

    // Made here: a block never allocates.
    const int size = juce::jmax (1, incomingBlockSize / 8);

    // One value stands for 8 samples, so an incoming block of 512 needs 64. The buffer is replaced
    // just when that size changes.
    if (size != modulationBufferSize)
    {
        modulationBuffer.allocate ((size_t) size, true);
        modulationBufferSize = size;
    }
}

void ModulationChainNode::process (SignalBlock& block) noexcept
{
    if (isBypassed() || modulationBuffer == nullptr)
        return;

    // Rounded down: 100 samples give 12 values. The jmin holds a block longer than the prepared
    // one within the buffer.
    const int n = juce::jmin (block.numSamples / 8, modulationBufferSize);
    // The children start from silence and write into this buffer instead of the block, so the
    // audio passes through the container unchanged.
    juce::FloatVectorOperations::clear (modulationBuffer.get(), modulationBufferSize);

    float* channel[1] = { modulationBuffer.get() };
    SignalBlock b;
    b.data = channel;
    b.numChannels = 1;
    b.numSamples = n;
    b.events = block.events;
    serialProcessor.process (b);
}

void ModulationChainNode::processFrame (float*, int) noexcept
{
    if (isBypassed())
        return;

    // After a reset the countdown is 0, so the first frame runs the children and then every
    // eighth: frames 1, 9, 17. It stands still while the node is bypassed.
    if (--frameCountdown > 0)
        return;

    frameCountdown = 8;
    float value = 0.0f;
    serialProcessor.processSingle (&value, 1);
}

void ModulationChainNode::reset() noexcept
{
    serialProcessor.reset();
    frameCountdown = 0;
}

juce::Rectangle<int> ModulationChainNode::getPositionInCanvas (juce::Point<int> topLeft) const
{
    return getStackedBounds (topLeft, 128);
}

//==============================================================================
MidiChainNode::MidiChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    startListening();
    serialProcessor.initialise (this);
}

void MidiChainNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    prepareChildren (specs);
}

void MidiChainNode::process (SignalBlock& block) noexcept
{
    // With no events to place, the block needs no splitting and goes through whole. A bypassed
    // container takes the same way: its children still run.
    if (isBypassed() || block.events == nullptr || block.events->isEmpty())
    {
        serialProcessor.process (block);
        return;
    }

    float* channels[maxChannels];
    const int numChannels = juce::jmin (block.numChannels, maxChannels);
    // The pointers are copied because processPiece moves them forward, while block.data has to
    // keep its start positions.
    std::copy (block.data, block.data + numChannels, channels);

    int position = 0, remaining = block.numSamples;

    const auto processPiece = [&] (int n)
    {
        // The piece is given no events, since the loop below hands them to the children itself
        // through handleEvent().
        SignalBlock piece;
        piece.data = channels;
        piece.numChannels = numChannels;
        piece.numSamples = n;
        serialProcessor.process (piece);

        for (int c = 0; c < numChannels; ++c)
            channels[c] += n;

        remaining = juce::jmax (0, remaining - n);
    };

    for (const auto& event : *block.events)
    {
        if (event.isIgnored())
            continue;

        auto e = event;
        serialProcessor.handleEvent (e);

        const int timestamp = event.getTimeStamp();
        // A second event at the same timestamp gives n = 0, so no empty piece is processed. The
        // limit to remaining keeps a timestamp beyond the block from reading past its samples.
        const int n = juce::jmin (timestamp - position, remaining);

        if (n > 0)
        {
            processPiece (n);
            position = timestamp;
        }
    }

    // What lies after the last timestamp: with 512 samples and the last event at 300, these are
    // 212.
    if (remaining > 0)
        processPiece (remaining);
}

//==============================================================================
SplitNode::SplitNode (DspNetwork* n, juce::ValueTree t) : ParallelNode (n, t)
{
    startListening();
}

void SplitNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    prepareChildren (specs);

    preparedChannels = juce::jlimit (1, maxChannels, specs.numChannels);
    const int samples = juce::jmax (1, incomingBlockSize);

    // Room for two copies of the prepared channels: processPart() keeps the untouched input in one
    // and gives each further child a fresh work copy in the other. Stereo takes 4 channels.
    if (splitBuffer.getNumChannels() != 2 * preparedChannels || splitBuffer.getNumSamples() < samples)
        splitBuffer.setSize (2 * preparedChannels, samples);
}

void SplitNode::process (SignalBlock& block) noexcept
{
    // Before the first preparation the buffer has length 0, and a piece of that length would keep
    // the loop below from advancing.
    if (isBypassed() || splitBuffer.getNumSamples() == 0)
        return;

    // The prepared channels, in pieces of the prepared length.
    const int piece = splitBuffer.getNumSamples();
    // Channels beyond the prepared ones have no room in the buffer and stay as they are.
    const int numChannels = juce::jmin (block.numChannels, preparedChannels);
    float* channels[maxChannels];

    for (int offset = 0; offset < block.numSamples; offset += piece)
    {
        auto part = subBlock (block, channels, 0, numChannels, offset, juce::jmin (piece, block.numSamples - offset));
        part.events = block.events;
        processPart (part);
    }
}

// The first child works in place, so the input is saved before it runs; each other child gets that
// input anew and its result is added. With gains of 0.5 and 0.25 as children, x becomes 0.75x.
void SplitNode::processPart (SignalBlock& block) noexcept
{
    float* inputChannels[maxChannels];
    float* workChannels[maxChannels];
    const auto input = block.copyInto (splitBuffer, 0, inputChannels);
    bool first = true;

    forEachChild ([&] (NodeBase& child)
    {
        if (first)
        {
            // Cleared for a bypassed first child too: the dry input then stays in the block and
            // the others add to it. A bypassed later child adds nothing.
            first = false;

            if (! child.isBypassed())
                child.process (block);

            return;
        }

        if (child.isBypassed())
            return;

        auto work = input.copyInto (splitBuffer, 1, workChannels);
        child.process (work);
        block.add (work);
    });
}

void SplitNode::processFrame (float* frame, int numChannels) noexcept
{
    if (isBypassed())
        return;

    const int n = juce::jlimit (0, maxChannels, numChannels);
    float input[maxChannels], work[maxChannels];
    // The first child writes over frame, so the input is kept here for the children after it.
    std::copy (frame, frame + n, input);
    bool first = true;

    forEachChild ([&] (NodeBase& child)
    {
        if (first)
        {
            first = false;
            child.processFrame (frame, n);
            return;
        }

        std::copy (input, input + n, work);
        child.processFrame (work, n);

        for (int c = 0; c < n; ++c)
            frame[c] += work[c];
    });
}

void SplitNode::handleEvent (orva::OrvaEvent& e) noexcept
{
    forEachChild ([&] (NodeBase& child) { child.handleEvent (e); });
}

//==============================================================================
MultiChannelNode::MultiChannelNode (DspNetwork* n, juce::ValueTree t) : ParallelNode (n, t)
{
    startListening();
}

void MultiChannelNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    rememberSpecs (specs);
    // An empty range marks a place without a prepared child, which processFrame() passes over.
    channelRanges.fill ({ 0, 0 });

    int start = 0;

    for (int i = 0; i < juce::jmin (maxChannels, getNumChildren()); ++i)
    {
        auto* child = getChild (i);

        if (child == nullptr)
            continue;

        // Each child owns a run of neighbouring channels as wide as its own count. Counts of 1, 2
        // and 1 give the ranges 0..1, 1..3 and 3..4, the end not included.
        const int n = child->getNumChannelsToProcess();
        auto childSpecs = specs;
        childSpecs.numChannels = n;

        // As every container prepares its children: their parameters learn the
        // voice, their state starts anew.
        for (int p = 0; p < child->getNumParameters(); ++p)
            child->getParameter (p)->prepare (specs.voiceIndex);

        child->prepare (childSpecs);
        child->reset();
        channelRanges[(size_t) i] = { start, juce::jmax (start, start + n) };
        start += n;
    }
}

void MultiChannelNode::process (SignalBlock& block) noexcept
{
    int start = 0, index = 0;
    float* channels[maxChannels];

    // Only the prepared children: those past the sixteenth never run.
    forEachChild ([&] (NodeBase& child)
    {
        if (index++ >= maxChannels)
            return;

        const int n = child.getNumChannelsToProcess();
        const int end = start + n;

        // A child runs just when its whole range fits. With two children of 2 channels on a block
        // of 3, the second would need 4, so it is passed over and the third channel stays
        // unchanged.
        if (block.numChannels >= end)
        {
            auto part = subBlock (block, channels, start, n, 0, block.numSamples);
            child.process (part);
        }

        start = end;
    });
}

void MultiChannelNode::processFrame (float* frame, int numChannels) noexcept
{
    int index = 0;

    forEachChild ([&] (NodeBase& child)
    {
        if (index >= maxChannels)
            return;

        const auto range = channelRanges[(size_t) index++];

        if (range.first != range.second && range.second <= numChannels)
            child.processFrame (frame + range.first, range.second - range.first);
    });
}

void MultiChannelNode::reset() noexcept
{
    int index = 0;

    forEachChild ([&] (NodeBase& child)
    {
        if (index++ < maxChannels)
            child.reset();
    });
}

void MultiChannelNode::handleEvent (orva::OrvaEvent& e) noexcept
{
    forEachChild ([&] (NodeBase& child)
    {
        // Each child gets its own copy, so a change one makes to the event reaches neither its
        // siblings nor the caller.
        auto copy = e;
        child.handleEvent (copy);
    });
}

void MultiChannelNode::onChannelLayoutChange (NodeBase* changed)
{
    // A stored network keeps the channels its children were given.
    if (network == nullptr || network->isBeingBuilt())
        return;

    // Shares out the channels that fixed children leave over: with 4 channels, one fixed child of
    // 2 and two free ones, each free child gets 1.
    int total = getNumChannelsToProcess();
    int free = getNumChildren();

    forEachChild ([&] (NodeBase& child)
    {
        if (child.hasFixedChannelAmount())
        {
            --free;
            total -= child.getNumChannelsToProcess();
        }
    });

    if (free <= 0)
        return;

    // The rest of an uneven division isn't handed out: 5 channels for 2 free children give 2 each.
    const int share = total / free;

    for (int i = 0; i < getNumChildren(); ++i)
    {
        auto* child = getChild (i);

        if (child == nullptr || child->hasFixedChannelAmount())
            continue;

        // The changed child keeps its count, and the others get the share or what is left. With 4
        // channels for three free children the share is 1; if the first was set to 3, the second
        // gets 1 and the last 0.
        if (child != changed)
        {
            const int n = juce::jmin (share, total);
            child->getValueTree().setProperty (NumChannels, n < 1 ? 0 : n, getUndoManager());
        }

        total -= child->getNumChannelsToProcess();
    }
}

//==============================================================================
BypassPreparedSerialNode::BypassPreparedSerialNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    startListening();
    serialProcessor.initialise (this);
    prepareAgainOnBypassChange();
}

void BypassPreparedSerialNode::prepare (PrepareSpecs specs)
{
    const ScopedNetworkWriteLock sl (network.get());
    prepareChildren (specs);
    // Stored after the children's preparation and under the same lock, so process() changes its
    // mode together with the preparation that belongs to it.
    storeProcessingBypass();
}

template <int N>
FixedBlockNode<N>::FixedBlockNode (DspNetwork* n, juce::ValueTree t) : BypassPreparedSerialNode (n, t) {}

template <int N>
void FixedBlockNode<N>::process (SignalBlock& block) noexcept
{
    // A block shorter than N can't fill one piece and goes through whole, as does every block
    // while bypassed.
    if (isProcessingBypassed() || block.numSamples < N)
    {
        serialProcessor.process (block);
        return;
    }

    float* channels[maxChannels];
    const int numChannels = juce::jmin (block.numChannels, maxChannels);
    std::copy (block.data, block.data + numChannels, channels);

    for (int remaining = block.numSamples; remaining > 0;)
    {
        // The last piece may be shorter than N: 150 samples with N = 64 make 64, 64 and 22.
        const int n = juce::jmin (remaining, N);
        SignalBlock piece;
        piece.data = channels;
        piece.numChannels = numChannels;
        piece.numSamples = n;
        serialProcessor.process (piece);

        for (int c = 0; c < numChannels; ++c)
            channels[c] += n;

        remaining -= n;
    }
}

//==============================================================================
template <int N>
OversampleNode<N>::Oversampler::Oversampler (int channels, int blockSize)
    : numChannels (channels), maxBlockSize (blockSize)
{
    // Each half-band stage doubles the rate, so N = 8 takes 3 stages; N has to be a power of two.
    const int stages = (int) std::log2 ((double) N);

    // One oversampler serves two channels. Three channels make two of them, and the second gets
    // silence as its right input and a spare buffer for its right output.
    for (int c = 0; c < numChannels; c += 2)
    {
        auto& o = pairs.emplace_back (std::make_unique<orva::HalfBandOversampler> (stages));

        if (maxBlockSize > 0)
            o->prepare (maxBlockSize);
    }

    if ((numChannels % 2) != 0 && maxBlockSize > 0)
    {
        silentInput.allocate ((size_t) maxBlockSize, true);
        discardedOutput.allocate ((size_t) maxBlockSize, true);
    }
}

template <int N>
OversampleNode<N>::OversampleNode (DspNetwork* n, juce::ValueTree t) : BypassPreparedSerialNode (n, t) {}

template <int N>
OversampleNode<N>::~OversampleNode() = default;

template <int N>
void OversampleNode<N>::prepare (PrepareSpecs specs)
{
    // While bypassed the children get the block as it comes, so no oversampler is built and an
    // earlier one is kept. Leaving the bypass prepares again and builds one then.
    if (isBypassed())
    {
        BypassPreparedSerialNode::prepare (specs);
        return;
    }

    // Built outside the lock, swapped in under it with the children's new
    // preparation, the old one freed outside it.
    auto next = std::make_unique<Oversampler> (juce::jlimit (1, maxChannels, specs.numChannels), juce::jmax (0, specs.blockSize));

    {
        const ScopedNetworkWriteLock sl (network.get());
        prepareChildren (specs);
        next.swap (oversampler);
        storeProcessingBypass();
    }
}

template <int N>
void OversampleNode<N>::reset() noexcept
{
    // Null until the first preparation that wasn't bypassed.
    if (oversampler != nullptr)
        for (auto& p : oversampler->pairs)
            p->reset();

    serialProcessor.reset();
}

template <int N>
void OversampleNode<N>::process (SignalBlock& block) noexcept
{
    if (isProcessingBypassed())
    {
        serialProcessor.process (block);
        return;
    }

    // Without a positive block size the oversamplers weren't prepared, so the block passes
    // unchanged.
    if (oversampler == nullptr || oversampler->maxBlockSize <= 0)
        return;

    const int piece = oversampler->maxBlockSize;

    for (int offset = 0; offset < block.numSamples; offset += piece)
        processPiece (block, offset, juce::jmin (piece, block.numSamples - offset));
}

template <int N>
void OversampleNode<N>::processPiece (SignalBlock& block, int offset, int numSamples) noexcept
{
    auto& o = *oversampler;
    const int numChannels = juce::jmin (block.numChannels, o.numChannels);
    float* up[maxChannels];

    for (int c = 0, p = 0; c < numChannels; c += 2, ++p)
    {
        auto& pair = *o.pairs[(size_t) p];
        const bool hasRight = c + 1 < numChannels;
        const float* right = hasRight ? block.data[c + 1] + offset : o.silentInput.get();

        // silentInput exists just for an odd prepared channel count. A mono block after a stereo
        // preparation leaves here, before anything has been written to it.
        if (right == nullptr)
            return;

        pair.processUp (block.data[c] + offset, right, numSamples);
        // up points into the oversamplers' own buffers: the children work there in place, and
        // processDown() brings the result back to the block.
        up[c] = pair.getUpsampled (0);

        if (hasRight)
            up[c + 1] = pair.getUpsampled (1);
    }

    SignalBlock children;
    children.data = up;
    children.numChannels = numChannels;
    // The children see N times the samples: a piece of 64 with N = 4 becomes 256.
    children.numSamples = numSamples * N;
    serialProcessor.process (children);

    for (int c = 0, p = 0; c < numChannels; c += 2, ++p)
    {
        const bool hasRight = c + 1 < numChannels;
        o.pairs[(size_t) p]->processDown (block.data[c] + offset, hasRight ? block.data[c + 1] + offset : o.discardedOutput.get(),
                                          numSamples);
    }
}

//==============================================================================
template <int C>
SingleSampleBlock<C>::SingleSampleBlock (DspNetwork* n, juce::ValueTree t) : BypassPreparedSerialNode (n, t) {}

template <int C>
void SingleSampleBlock<C>::process (SignalBlock& block) noexcept
{
    if (isProcessingBypassed())
    {
        serialProcessor.process (block);
        return;
    }

    // A channel the block lacks enters each frame as silence and is dropped after it.
    static_assert (C <= maxChannels);
    processFrames (serialProcessor, block, C, juce::jmin (block.numChannels, C));
}

template <int C>
void SingleSampleBlock<C>::processFrame (float* frame, int numChannels) noexcept
{
    if (numChannels >= C)
    {
        serialProcessor.processSingle (frame, C);
        return;
    }

    // A shorter frame: its missing values are silence, as for a block.
    float padded[C] = {};
    std::copy (frame, frame + juce::jmax (0, numChannels), padded);
    serialProcessor.processSingle (padded, C);
    // Just the values the caller handed in are written back, since frame has no room for the
    // padded ones.
    std::copy (padded, padded + juce::jmax (0, numChannels), frame);
}

SingleSampleBlockX::SingleSampleBlockX (DspNetwork* n, juce::ValueTree t) : BypassPreparedSerialNode (n, t) {}

void SingleSampleBlockX::process (SignalBlock& block) noexcept
{
    if (isProcessingBypassed())
    {
        serialProcessor.process (block);
        return;
    }

    // The frame is as wide as the block itself, so no channel is padded with silence.
    const int n = juce::jmin (block.numChannels, maxChannels);
    processFrames (serialProcessor, block, n, n);
}

//==============================================================================
namespace
{
template <class T>
NodeFactory::Item containerItem()
{
    return { [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new T (n, t); }, [] { return T::getStaticId(); }, {} };
}

template <class T>
NodeFactory::Item namedItem (const char* id)
{
    // The lambda keeps the bare pointer, so id must outlive the factory; the string literals
    // passed below do.
    return { [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new T (n, t); },
             [id] { return juce::Identifier (id); }, {} };
}
} // namespace

NodeContainerFactory::NodeContainerFactory (DspNetwork* n) : NodeFactory (n)
{
    registerNode (namedItem<ChainNode> ("chain"));
    registerNode (namedItem<SplitNode> ("split"));
    registerNode (namedItem<MultiChannelNode> ("multi"));
    registerNode (namedItem<ModulationChainNode> ("modchain"));
    registerNode (namedItem<MidiChainNode> ("midichain"));
    registerNode (containerItem<SingleSampleBlock<1>>());
    registerNode (containerItem<SingleSampleBlock<2>>());
    registerNode (containerItem<SingleSampleBlockX>());
    registerNode (containerItem<OversampleNode<2>>());
    registerNode (containerItem<OversampleNode<4>>());
    registerNode (containerItem<OversampleNode<8>>());
    registerNode (containerItem<OversampleNode<16>>());
    registerNode (containerItem<FixedBlockNode<8>>());
    registerNode (containerItem<FixedBlockNode<16>>());
    registerNode (containerItem<FixedBlockNode<32>>());
    registerNode (containerItem<FixedBlockNode<64>>());
    registerNode (containerItem<FixedBlockNode<128>>());
    registerNode (containerItem<FixedBlockNode<256>>());
}

juce::Identifier NodeContainerFactory::getId() const
{
    static const juce::Identifier id ("container");
    return id;
}

// The member bodies of these templates stand in this source file, so other files can link just to
// the sizes instantiated here. A size added to the factory's list belongs here as well.
template class FixedBlockNode<8>;
template class FixedBlockNode<16>;
template class FixedBlockNode<32>;
template class FixedBlockNode<64>;
template class FixedBlockNode<128>;
template class FixedBlockNode<256>;
template class OversampleNode<2>;
template class OversampleNode<4>;
template class OversampleNode<8>;
template class OversampleNode<16>;
template class SingleSampleBlock<1>;
template class SingleSampleBlock<2>;

} // namespace nodeloom
