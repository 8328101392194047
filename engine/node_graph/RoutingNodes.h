#pragma once

// The routing nodes: the channel matrix, send and receive (a signal carried
// elsewhere in the network, also backwards for feedback), the mid/side
// encoder and decoder, and the core node that copies channel 0 onto 1.

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/core/processors/RoutableProcessor.h"
#include "engine/core/threads/AudioThreadHandoff.h"
#include "engine/node_graph/NodeProperty.h"
#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace routing
{

/** Registers the routing factory's node types, in the factory's order. */
void registerRoutingNodes (NodeFactory& factory);

/** What a send's and a receive's display shows: the pair's colour while connected. */
class SendBase
{
public:
    virtual ~SendBase() = default;
    virtual juce::Colour connectionColour() const = 0;
    virtual bool hasConnection() const = 0;
};

class SendNode;

//==============================================================================
/** Adds what its sends wrote, times "Feedback" (0..1), to its signal, or
    with "AddToSignal" off replaces the signal with it. Only while at least
    one send is connected. Received samples that are not finite are read as
    0, so a fault never circulates in a feedback loop. Its colour is drawn anew at
    every construction. */
class ReceiveNode : public OrvaDspBase,
                    public SendBase
{
public:
    ReceiveNode();
    ~ReceiveNode() override;

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    int getExtraHeight() const override { return 5; }
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* updater) override;

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept;

    /** Any thread; limited to 0..1. */
    void setFeedback (double v) noexcept { feedback.store ((float) juce::jlimit (0.0, 1.0, v), std::memory_order_relaxed); }
    float getFeedback() const noexcept { return feedback.load (std::memory_order_relaxed); }

    juce::Colour connectionColour() const override { return colour; }
    bool hasConnection() const override { return numSends.load (std::memory_order_acquire) > 0; }
    int getNumSends() const noexcept { return numSends.load (std::memory_order_acquire); }

    /** processSingle() for a run of frames after which its send wrote sent[c][k]
        (frame k's signal): frame 0 takes the frame received before, frame k the
        sent frame k - 1, and the last sent frame is the one received next. Audio thread. */
    void processFrames (float* const* channels, int numChannels, int numFrames, const float* const* sent) noexcept;

    /** What a send writes. Audio thread. */
    void writeBlock (const SignalBlock& b) noexcept;
    void writeFrame (const float* frame, int numChannels) noexcept;

private:
    friend class SendNode;

    /** Message thread. */
    void addSend (SendNode* s);
    void removeSend (SendNode* s);

    std::atomic<float> feedback { 0.0f };
    float receivedFrame[maxChannels] {};
    NodePropertyT<bool> addToSignal;
    juce::AudioBuffer<float> buffer;
    juce::Array<SendNode*> sends;
    std::atomic<int> numSends { 0 };
    const juce::Colour colour;
};

//==============================================================================
/** Copies its signal into the receive whose "ID" its "Connection" names and
    leaves it unchanged. The receive is published atomically: a block uses
    the old or the new one, never half of each. */
class SendNode : public OrvaDspBase,
                 public SendBase
{
public:
    SendNode();
    ~SendNode() override;

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    bool needsReinitialise() const override { return receiver.load (std::memory_order_acquire) == nullptr; }
    int getExtraWidth() const override { return 64; }
    int getExtraHeight() const override { return 5; }
    ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* updater) override;

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept {}

    /** Connects to the receive, or disconnects with null. Message thread. */
    void connectTo (ReceiveNode* r);

    ReceiveNode* getReceiver() const noexcept { return receiver.load (std::memory_order_acquire); }

    juce::Colour connectionColour() const override;
    bool hasConnection() const override { return getReceiver() != nullptr; }

    /** The ids of the receive nodes of the node's network, in the network's order. */
    static juce::StringArray receiveIdChoices (NodeBase* node);

private:
    friend class ReceiveNode;

    void resolve (const juce::String& receiveId);

    NodePropertyT<juce::String> connection;
    juce::WeakReference<NodeBase> parentNode;
    std::atomic<ReceiveNode*> receiver { nullptr };
};

//==============================================================================
/** Left and right to mid (L + R) / 2 and side (L - R) / 2; only a signal of two channels. */
struct MsEncoder : public OrvaDspBase
{
    void createParameters (juce::Array<ParameterData>&) override {}

    static void process (SignalBlock& b) noexcept
    {
        if (b.numChannels != 2)
            return;

        float* l = b.data[0];
        float* r = b.data[1];

        for (int i = 0; i < b.numSamples; ++i)
        {
            const float x0 = l[i], x1 = r[i];
            l[i] = (x0 + x1) * 0.5f;
            r[i] = (x0 - x1) * 0.5f;
        }
    }

    static void processSingle (float* frame, int numChannels) noexcept
    {
        if (numChannels != 2)
            return;

        const float x0 = frame[0], x1 = frame[1];
        frame[0] = (x0 + x1) * 0.5f;
        frame[1] = (x0 - x1) * 0.5f;
    }

    void reset() noexcept {}
};

/** Mid and side back to left M + S and right M - S; only a signal of two channels. */
struct MsDecoder : public OrvaDspBase
{
    void createParameters (juce::Array<ParameterData>&) override {}

    static void process (SignalBlock& b) noexcept
    {
        if (b.numChannels != 2)
            return;

        float* m = b.data[0];
        float* s = b.data[1];

        for (int i = 0; i < b.numSamples; ++i)
        {
            const float x0 = m[i], x1 = s[i];
            m[i] = x0 + x1;
            s[i] = x0 - x1;
        }
    }

    static void processSingle (float* frame, int numChannels) noexcept
    {
        if (numChannels != 2)
            return;

        const float x0 = frame[0], x1 = frame[1];
        frame[0] = x0 + x1;
        frame[1] = x0 - x1;
    }

    void reset() noexcept {}
};

//==============================================================================
/** Routes every source channel to one destination and optionally to one
    send destination; what reaches a destination is summed. The routing is
    the engine's matrix, stored in "EmbeddedData" as its compressed text
    (written on the message thread, only when it changed; a text is made by
    the thread that changed the matrix and never stored over a later state
    or a stored text read since). The audio thread
    routes with tables built aside and swapped in whole; the first frame's
    values of each block are kept for displays. A stored text that does not
    decode, exceeds 64 kB unpacked, is no routing or names no channel is
    refused with a log line and changes nothing. */
class Matrix : public OrvaDspBase,
               public orva::RoutableProcessor
{
public:
    static constexpr size_t maxTextBytes = 64 * 1024;

    Matrix();
    ~Matrix() override;

    void createParameters (juce::Array<ParameterData>& d) override;
    void initialise (NodeBase* n) override;
    void prepare (PrepareSpecs specs) override;
    int getExtraHeight() const override { return 200; }

    void process (SignalBlock& b) noexcept;
    void processSingle (float* frame, int numChannels) noexcept;
    void reset() noexcept {}

    void numSourceChannelsChanged() override { updateTables (true); }
    void numDestinationChannelsChanged() override { updateTables (true); }
    void connectionChanged() override { updateTables (true); }

    /** The first frame's values of the last block. Any thread. */
    float getSourceLevel (int channel) const noexcept;
    float getDestinationLevel (int channel) const noexcept;

    /** Takes a routing in the stored text form ("EmbeddedData"), as a stored node does. Message thread. */
    void restoreRoutingText (const juce::String& text) { embeddedDataChanged (text); }

    /** The reason the last stored text was refused (empty after one that was taken). Message thread. */
    const juce::String& getLastRefusal() const noexcept { return lastRefusal; }

    struct Tables
    {
        std::array<std::int8_t, maxChannels> channel, send;
    };

private:
    /** Publishes the tables; with storeTheText the matrix's text goes into
        "EmbeddedData" too (posted to the message thread from elsewhere). */
    void updateTables (bool storeTheText);
    void postText (std::uint32_t generation);
    void storeText (const juce::String& text, std::uint32_t generation);
    bool isUpdatingHere() const noexcept;
    void embeddedDataChanged (const juce::var& value);
    void takeTables() noexcept;
    void updateSources (int numChannels) noexcept;
    void routeFrame (float* frame, int numChannels) const noexcept;

    /** Counts the matrix's states: a text posted for an older one is not stored. */
    std::atomic<std::uint32_t> textGeneration { 0 };
    std::atomic<bool> textRead { false };
    juce::CriticalSection textLock;
    juce::UndoManager* undoManager = nullptr;
    NodePropertyT<juce::String> embeddedData;
    juce::String lastRefusal;

    Tables tables;
    orva::AudioThreadHandoff<Tables> handoff;

    /** How the tables route a block of numChannels channels in place (-1: to be
        worked out): per destination its sources in the order of the frame routing;
        the channels saved to the scratch first (read from there by every
        destination); the destinations in the order they are written. Audio thread. */
    struct Plan
    {
        int numChannels = -1;
        std::array<std::array<std::int8_t, 2 * maxChannels>, maxChannels> sources {};
        std::array<int, maxChannels> numSources {};
        std::array<std::int8_t, maxChannels> saved {}, steps {};
        std::array<bool, maxChannels> fromCopy {};
        int numSaved = 0, numSteps = 0;
    };

    // Apart from the node: the networks that hold matrices keep their other members close.
    std::unique_ptr<Plan> plan = std::make_unique<Plan>();
    juce::AudioBuffer<float> scratch;
    std::atomic<float> sourceLevels[maxChannels] {}, destinationLevels[maxChannels] {};
};

} // namespace routing

namespace core
{
/** Copies channel 0 onto channel 1; a single channel passes unchanged. */
struct mono2stereo : public OrvaDspBase
{
    void createParameters (juce::Array<ParameterData>&) override {}

    static void process (SignalBlock& b) noexcept
    {
        if (b.numChannels > 1)
            juce::FloatVectorOperations::copy (b.data[1], b.data[0], b.numSamples);
    }

    static void processSingle (float* frame, int numChannels) noexcept
    {
        if (numChannels > 1)
            frame[1] = frame[0];
    }

    void reset() noexcept {}
};
} // namespace core

} // namespace nodeloom
