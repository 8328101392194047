#include "engine/node_graph/RoutingNodes.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace nodeloom
{
namespace routing
{

namespace
{
/** A sample that is not finite (all exponent bits set) becomes 0; bit
    operations without a branch, so that the loops vectorise. */
inline float finiteOrZero (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t keep = (bits & 0x7f800000u) != 0x7f800000u ? 0xffffffffu : 0u;
    bits &= keep;
    std::memcpy (&x, &bits, sizeof (bits));
    return x;
}

/** What a receive mixes in, channel by channel:
    out[i] = (out[i] if adding) + finiteOrZero (in[i]) * f. */
template <bool add>
inline void mixFinite (float* const* out, const float* const* in, int channels, float f, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* o = out[c];
        const float* x = in[c];

        for (int i = 0; i < n; ++i)
        {
            if constexpr (add)
                o[i] += finiteOrZero (x[i]) * f;
            else
                o[i] = finiteOrZero (x[i]) * f;
        }
    }
}

#if (defined (__x86_64__) || defined (_M_X64)) && defined (__GNUC__)
/** The same loops in 256-bit registers, where the processor has them: the
    same operations without fused multiply-adds, so the same samples. */
template <bool add>
__attribute__ ((target ("avx2"))) void mixFiniteWide (float* const* out, const float* const* in, int channels, float f, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* o = out[c];
        const float* x = in[c];

        for (int i = 0; i < n; ++i)
        {
            if constexpr (add)
                o[i] += finiteOrZero (x[i]) * f;
            else
                o[i] = finiteOrZero (x[i]) * f;
        }
    }
}

const bool cpuHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();

template <bool add>
void mixReceived (float* const* out, const float* const* in, int channels, float f, int n) noexcept
{
    if (cpuHasAvx2)
        mixFiniteWide<add> (out, in, channels, f, n);
    else
        mixFinite<add> (out, in, channels, f, n);
}
#else
template <bool add>
void mixReceived (float* const* out, const float* const* in, int channels, float f, int n) noexcept
{
    mixFinite<add> (out, in, channels, f, n);
}
#endif

juce::Colour randomOpaqueColour()
{
    const auto bits = (std::uint64_t) juce::Random::getSystemRandom().nextInt64();
    return juce::Colour ((juce::uint8) (bits >> 16), (juce::uint8) (bits >> 8), (juce::uint8) bits, (juce::uint8) 255);
}

bool isMessageThread()
{
    // Without a message loop no other thread is the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager();
}

/** The matrix whose change this thread is making (its own callbacks are
    ignored meanwhile). Per thread: the message thread storing a text never
    hides a restore another thread is making. */
thread_local const void* matrixUpdatedHere = nullptr;
} // namespace

//==============================================================================
ReceiveNode::ReceiveNode() : addToSignal ("AddToSignal", true), colour (randomOpaqueColour()) {}

ReceiveNode::~ReceiveNode()
{
    // Destroyed while no block runs (under the network's lock): the sends stop at once.
    for (auto* s : sends)
        s->receiver.store (nullptr, std::memory_order_release);

    sends.clear();
    numSends.store (0);
}

void ReceiveNode::createParameters (juce::Array<ParameterData>& d)
{
    ParameterData p ("Feedback", { 0.0, 1.0, 0.01 }, 0.0);
    p.callback = [this] (double v) { setFeedback (v); };
    d.add (p);
    addToSignal.initialise (nullptr, nullptr);
}

void ReceiveNode::initialise (NodeBase* n)
{
    addToSignal.initialise (n, this);
}

void ReceiveNode::prepare (PrepareSpecs specs)
{
    const int channels = juce::jlimit (1, maxChannels, specs.numChannels);
    const int samples = juce::jmax (1, specs.blockSize);

    if (buffer.getNumChannels() != channels || buffer.getNumSamples() < samples)
        buffer.setSize (channels, samples);

    reset();
}

void ReceiveNode::reset() noexcept
{
    std::fill (std::begin (receivedFrame), std::end (receivedFrame), 0.0f);
    buffer.clear();
}

void ReceiveNode::addSend (SendNode* s)
{
    sends.addIfNotAlreadyThere (s);
    numSends.store (sends.size(), std::memory_order_release);
}

void ReceiveNode::removeSend (SendNode* s)
{
    sends.removeAllInstancesOf (s);
    numSends.store (sends.size(), std::memory_order_release);
}

void ReceiveNode::process (SignalBlock& b) noexcept
{
    if (! hasConnection())
        return;

    const float f = getFeedback();
    const bool add = addToSignal.getValue();
    const int n = juce::jmin (b.numSamples, buffer.getNumSamples());
    const int channels = juce::jmin (b.numChannels, buffer.getNumChannels());

    if (n <= 0 || channels <= 0)
        return;

    if (add)
        mixReceived<true> (b.data, buffer.getArrayOfReadPointers(), channels, f, n);
    else
        mixReceived<false> (b.data, buffer.getArrayOfReadPointers(), channels, f, n);
}

void ReceiveNode::processSingle (float* frame, int numChannels) noexcept
{
    if (! hasConnection())
        return;

    const float f = getFeedback();
    const bool add = addToSignal.getValue();

    for (int c = 0; c < juce::jmin (numChannels, maxChannels); ++c)
        frame[c] = (add ? frame[c] : 0.0f) + finiteOrZero (receivedFrame[c]) * f;
}

void ReceiveNode::processFrames (float* const* channels, int numChannels, int numFrames, const float* const* sent) noexcept
{
    const int n = juce::jmin (numChannels, maxChannels);

    if (numFrames <= 0)
        return;

    if (hasConnection())
    {
        const float f = getFeedback();
        const bool add = addToSignal.getValue();

        for (int c = 0; c < n; ++c)
        {
            float* x = channels[c];
            float previous = receivedFrame[c];

            for (int k = 0; k < numFrames; ++k)
            {
                x[k] = (add ? x[k] : 0.0f) + finiteOrZero (previous) * f;
                previous = sent[c][k];
            }
        }
    }

    for (int c = 0; c < n; ++c)
        receivedFrame[c] = sent[c][numFrames - 1];
}

void ReceiveNode::writeBlock (const SignalBlock& b) noexcept
{
    const int n = juce::jmin (b.numSamples, buffer.getNumSamples());

    if (n <= 0)
        return;

    for (int c = 0; c < juce::jmin (b.numChannels, buffer.getNumChannels()); ++c)
        juce::FloatVectorOperations::copy (buffer.getWritePointer (c), b.data[c], n);
}

void ReceiveNode::writeFrame (const float* frame, int numChannels) noexcept
{
    for (int c = 0; c < juce::jmin (numChannels, maxChannels); ++c)
        receivedFrame[c] = frame[c];
}

ExtraDisplay* ReceiveNode::createExtraComponent (orva::PooledUIUpdater* updater)
{
    return NodeDisplays::create (NodeDisplays::Kind::sendConnection, *this, updater);
}

//==============================================================================
SendNode::SendNode() : connection ("Connection", juce::String()) {}

SendNode::~SendNode()
{
    connectTo (nullptr);
}

void SendNode::createParameters (juce::Array<ParameterData>&)
{
    connection.initialise (nullptr, nullptr);
}

void SendNode::initialise (NodeBase* n)
{
    parentNode = n;
    connection.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) { resolve (v.toString()); });
    connection.initialise (n, this);
    resolve (connection.getValue());
}

void SendNode::resolve (const juce::String& receiveId)
{
    ReceiveNode* found = nullptr;

    if (auto* n = parentNode.get())
        if (auto* network = n->getRootNetwork(); network != nullptr && receiveId.isNotEmpty())
            if (auto* r = dynamic_cast<OrvaDspNodeBase<ReceiveNode>*> (network->findNodeById (receiveId)))
                found = &r->getObject();

    connectTo (found);
}

void SendNode::connectTo (ReceiveNode* r)
{
    auto* old = getReceiver();

    if (old == r)
        return;

    if (old != nullptr)
        old->removeSend (this);

    receiver.store (r, std::memory_order_release);

    if (r != nullptr)
        r->addSend (this);
}

juce::Colour SendNode::connectionColour() const
{
    auto* r = getReceiver();
    return r != nullptr ? r->connectionColour() : juce::Colour();
}

void SendNode::process (SignalBlock& b) noexcept
{
    if (auto* r = getReceiver())
        r->writeBlock (b);
}

void SendNode::processSingle (float* frame, int numChannels) noexcept
{
    if (auto* r = getReceiver())
        r->writeFrame (frame, numChannels);
}

ExtraDisplay* SendNode::createExtraComponent (orva::PooledUIUpdater* updater)
{
    return NodeDisplays::create (NodeDisplays::Kind::sendConnection, *this, updater);
}

juce::StringArray SendNode::receiveIdChoices (NodeBase* node)
{
    juce::StringArray ids;
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return ids;

    const auto root = network->getValueTree();

    for (int i = 0; i < network->getNumNodes(); ++i)
    {
        auto* n = network->getNode (i);

        if (dynamic_cast<OrvaDspNodeBase<ReceiveNode>*> (n) != nullptr && n->getValueTree().isAChildOf (root))
            ids.add (n->getValueTree()[PropertyIds::ID].toString());
    }

    return ids;
}

//==============================================================================
namespace
{
/** A channel index the matrix can hold: a whole number from -1 to 15. */
bool isChannelIndex (const juce::var& v, int lowest, int highest)
{
    double d = 0.0;

    if (v.isInt() || v.isInt64() || v.isDouble())
        d = (double) v;
    else if (v.isString() && v.toString().trim().containsOnly ("-0123456789") && v.toString().trim().isNotEmpty())
        d = (double) v.toString().trim().getLargeIntValue();
    else
        return false;

    return std::isfinite (d) && d == std::floor (d) && d >= lowest && d <= highest;
}

/** Why a decoded tree is not a routing the matrix takes; empty when it is. */
juce::String findUnreadableEntry (const juce::ValueTree& v)
{
    if (! v.isValid())
        return "the text does not decode to a stored routing (or unpacks to more than 64 kB)";

    if (! v.hasType ("RoutingMatrix"))
        return "the stored tree is a " + v.getType().toString().quoted() + ", no routing";

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i).toString();
        const auto& value = v.getProperty (v.getPropertyName (i));

        if (name == "NumSourceChannels" && ! isChannelIndex (value, 1, orva::RoutableProcessor::MatrixData::maxNumChannels))
            return "NumSourceChannels " + value.toString().quoted() + " is outside 1 to 16";

        if ((name.startsWith ("Channel") || name.startsWith ("Send")) && ! isChannelIndex (value, -1, maxChannels - 1))
            return name + " " + value.toString().quoted() + " is no channel from -1 to 15";
    }

    return {};
}

Matrix::Tables tablesOf (const orva::RoutableProcessor::MatrixData& m) noexcept
{
    Matrix::Tables t;
    t.channel.fill (-1);
    t.send.fill (-1);

    // The matrix answers -1 for sources and destinations outside its counts.
    for (int s = 0; s < m.getNumSourceChannels(); ++s)
    {
        t.channel[(size_t) s] = (std::int8_t) m.getConnectionForSourceChannel (s);
        t.send[(size_t) s] = (std::int8_t) m.getSendForSourceChannel (s);
    }

    return t;
}
} // namespace

Matrix::Matrix() : embeddedData ("EmbeddedData", juce::String())
{
    tables = tablesOf (getMatrix());
}

Matrix::~Matrix()
{
    masterReference.clear();
}

void Matrix::createParameters (juce::Array<ParameterData>&)
{
    embeddedData.initialise (nullptr, nullptr);
}

void Matrix::initialise (NodeBase* n)
{
    undoManager = n != nullptr ? n->getUndoManager() : nullptr;

    // No owner processor: the audio thread reads only the tables and the
    // levels, so changes of the matrix need not take the audio lock.
    getMatrix().resetConnections();

    embeddedData.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) { embeddedDataChanged (v); });
    embeddedData.initialise (n, this);
    embeddedDataChanged (embeddedData.getValue());

    // From now on the matrix holds the stored routing: its changes are stored.
    textRead.store (true);

    // A node without a stored routing stores the one it starts with.
    if (embeddedData.getValue().isEmpty())
        postText (++textGeneration);
}

void Matrix::prepare (PrepareSpecs specs)
{
    const int channels = juce::jlimit (1, maxChannels, specs.numChannels);
    const int samples = juce::jmax (1, specs.blockSize);

    if (scratch.getNumChannels() != channels || scratch.getNumSamples() < samples)
        scratch.setSize (channels, samples);

    {
        const juce::ScopedValueSetter<const void*> guard (matrixUpdatedHere, this);
        getMatrix().setNumSourceChannels (channels);
        getMatrix().setNumDestinationChannels (channels);
    }

    updateTables (true);

    // Nothing renders the node during a prepare: the tables go in at once.
    takeTables();
    const auto old = handoff.collectReplaced();
}

bool Matrix::isUpdatingHere() const noexcept
{
    return matrixUpdatedHere == this;
}

void Matrix::updateTables (bool storeTheText)
{
    if (isUpdatingHere())
        return;

    const juce::ScopedValueSetter<const void*> guard (matrixUpdatedHere, this);

    auto replaced = handoff.collectReplaced();
    auto unused = handoff.publish (std::make_unique<Tables> (tablesOf (getMatrix())));

    // A text posted for an earlier state is dropped once this one is made.
    const auto generation = ++textGeneration;

    // Before the stored text was read a text would overwrite it.
    if (storeTheText && textRead.load())
        postText (generation);
}

void Matrix::postText (std::uint32_t generation)
{
    // Exported here, by the thread that changed the matrix: the message
    // thread never reads it while another thread restores it.
    auto text = orva::valueTreeToCompressedBase64 (getMatrix().exportAsValueTree());

    if (isMessageThread())
    {
        storeText (text, generation);
        return;
    }

    juce::WeakReference<OrvaDspBase> self (this);

    juce::MessageManager::callAsync ([self, text = std::move (text), generation]
    {
        if (auto* m = dynamic_cast<Matrix*> (self.get()))
            m->storeText (text, generation);
    });
}

void Matrix::storeText (const juce::String& text, std::uint32_t generation)
{
    // Checked and stored in one: a restore that began meanwhile waits or wins.
    const juce::ScopedLock sl (textLock);

    if (generation != textGeneration.load())
        return;

    const juce::ScopedValueSetter<const void*> guard (matrixUpdatedHere, this);

    if (embeddedData.getPropertyTree().isValid() && embeddedData.getValue() != text)
        embeddedData.storeValue (text, undoManager);
}

void Matrix::embeddedDataChanged (const juce::var& value)
{
    if (isUpdatingHere())
        return;

    const auto text = value.toString();

    if (text.isEmpty())
        return;

    // A text posted before this restore is not stored over it.
    {
        const juce::ScopedLock sl (textLock);
        ++textGeneration;
    }

    orva::ParseLimits limits;
    limits.maxBytes = maxTextBytes;
    limits.maxDepth = 4;
    limits.maxTrees = 4;

    const auto tree = text.getNumBytesAsUTF8() > 4 * maxTextBytes ? juce::ValueTree() : orva::compressedBase64ToValueTree (text, limits);
    lastRefusal = findUnreadableEntry (tree);

    if (lastRefusal.isNotEmpty())
    {
        auto* n = embeddedData.getNode();
        juce::Logger::writeToLog ("Matrix " + (n != nullptr ? n->getId() : juce::String()).quoted() + ": EmbeddedData refused, " + lastRefusal);

        // The tree keeps holding the routing in use.
        postText (++textGeneration);
        return;
    }

    // The restore goes through several states: only the last one is
    // published. The tree holds it already: no text is stored.
    {
        const juce::ScopedValueSetter<const void*> guard (matrixUpdatedHere, this);
        getMatrix().restoreFromValueTree (tree);
    }

    updateTables (false);
}

void Matrix::takeTables() noexcept
{
    if (handoff.take ([this] (Tables& next)
        {
            std::swap (tables, next);
            return &next;
        }))
        plan->numChannels = -1;
}

void Matrix::updateSources (int numChannels) noexcept
{
    auto& r = *plan;
    r.numChannels = numChannels;
    r.numSources.fill (0);
    r.numSaved = 0;
    r.numSteps = 0;

    // In the order of the frame routing: by source, its channel before its send.
    const auto addSource = [&r] (int s, int d)
    {
        if (d >= 0 && d < r.numChannels)
            r.sources[(size_t) d][(size_t) r.numSources[(size_t) d]++] = (std::int8_t) s;
    };

    for (int s = 0; s < numChannels; ++s)
    {
        addSource (s, tables.channel[(size_t) s]);
        addSource (s, tables.send[(size_t) s]);
    }

    // The blocks are routed in place: a destination is written once every other
    // destination that reads its channel is written, or after its channel was
    // saved (before any write). A channel that keeps itself alone is not written.
    std::array<bool, maxChannels> saved {};
    std::array<std::uint32_t, maxChannels> readers {};
    std::uint32_t left = 0;

    const auto save = [&] (int c)
    {
        if (! saved[(size_t) c])
        {
            saved[(size_t) c] = true;
            r.saved[(size_t) r.numSaved++] = (std::int8_t) c;
        }
    };

    for (int d = 0; d < numChannels; ++d)
    {
        const int count = r.numSources[(size_t) d];

        if (! (count == 1 && r.sources[(size_t) d][0] == d))
            left |= 1u << d;

        for (int k = 0; k < count; ++k)
        {
            const int c = r.sources[(size_t) d][(size_t) k];

            if (c != d)
                readers[(size_t) c] |= 1u << d;
            else if (k >= 2)
                save (d);  // added after the first sums overwrote it: read from the copy
        }
    }

    while (left != 0)
    {
        int next = -1;

        for (int d = 0; d < numChannels && next < 0; ++d)
            if ((left & (1u << d)) != 0 && (saved[(size_t) d] || (readers[(size_t) d] & left) == 0))
                next = d;

        // Only cycles left: the first channel left is saved, which frees it.
        if (next < 0)
        {
            next = juce::findHighestSetBit (left & (~left + 1u));
            save (next);
        }

        left &= ~(1u << next);
        r.steps[(size_t) r.numSteps++] = (std::int8_t) next;
    }

    r.fromCopy = saved;
}

void Matrix::routeFrame (float* frame, int numChannels) const noexcept
{
    float in[maxChannels];
    const int n = juce::jmin (numChannels, maxChannels);

    for (int c = 0; c < n; ++c)
    {
        in[c] = frame[c];
        frame[c] = 0.0f;
    }

    for (int s = 0; s < n; ++s)
    {
        if (const int d = tables.channel[(size_t) s]; d >= 0 && d < n)
            frame[d] += in[s];

        if (const int d = tables.send[(size_t) s]; d >= 0 && d < n)
            frame[d] += in[s];
    }
}

void Matrix::processSingle (float* frame, int numChannels) noexcept
{
    takeTables();
    routeFrame (frame, numChannels);
}

void Matrix::process (SignalBlock& b) noexcept
{
    takeTables();

    const int n = juce::jmin (b.numChannels, maxChannels);

    if (b.numSamples <= 0 || n <= 0)
        return;

    for (int c = 0; c < maxChannels; ++c)
        sourceLevels[c].store (c < n ? b.data[c][0] : 0.0f, std::memory_order_relaxed);

    if (n <= scratch.getNumChannels() && b.numSamples <= scratch.getNumSamples())
    {
        if (plan->numChannels != n)
            updateSources (n);

        // Destination by destination in the planned order, its sources summed in
        // the order of the frame routing: the same sums.
        const auto& r = *plan;

        for (int k = 0; k < r.numSaved; ++k)
            juce::FloatVectorOperations::copy (scratch.getWritePointer (r.saved[(size_t) k]), b.data[r.saved[(size_t) k]], b.numSamples);

        const auto source = [&] (int s) -> const float* { return r.fromCopy[(size_t) s] ? scratch.getReadPointer (s) : b.data[s]; };

        for (int k = 0; k < r.numSteps; ++k)
        {
            const int d = r.steps[(size_t) k];
            const int count = r.numSources[(size_t) d];
            const auto* from = r.sources[(size_t) d].data();
            auto* to = b.data[d];

            if (count == 0)
                juce::FloatVectorOperations::clear (to, b.numSamples);
            else if (count == 1)
                juce::FloatVectorOperations::copy (to, source (from[0]), b.numSamples);
            else
            {
                // Sample by sample: a source that is the destination itself is read before it is written.
                juce::FloatVectorOperations::add (to, source (from[0]), source (from[1]), b.numSamples);

                for (int i = 2; i < count; ++i)
                    juce::FloatVectorOperations::add (to, source (from[i]), b.numSamples);
            }
        }
    }
    else
    {
        for (int i = 0; i < b.numSamples; ++i)
        {
            float frame[maxChannels];

            for (int c = 0; c < n; ++c)
                frame[c] = b.data[c][i];

            routeFrame (frame, n);

            for (int c = 0; c < n; ++c)
                b.data[c][i] = frame[c];
        }
    }

    for (int c = 0; c < maxChannels; ++c)
        destinationLevels[c].store (c < n ? b.data[c][0] : 0.0f, std::memory_order_relaxed);
}

float Matrix::getSourceLevel (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxChannels) ? sourceLevels[channel].load (std::memory_order_relaxed) : 0.0f;
}

float Matrix::getDestinationLevel (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxChannels) ? destinationLevels[channel].load (std::memory_order_relaxed) : 0.0f;
}

//==============================================================================
void registerRoutingNodes (NodeFactory& f)
{
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<SendNode>> ("send"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<ReceiveNode>> ("receive"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<MsEncoder>> ("ms_encode"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<MsDecoder>> ("ms_decode"));
    f.registerNode (NodeFactory::makeItem<OrvaDspNodeBase<Matrix>> ("matrix"));
}

} // namespace routing
} // namespace nodeloom
