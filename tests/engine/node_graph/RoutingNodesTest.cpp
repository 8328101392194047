// The routing nodes: the channel matrix and its stored text (also hostile
// text), send and receive with and without feedback, the mid/side pair and
// mono to stereo; the routing factory's list.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "engine/core/processors/ProcessorState.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/RoutingNodes.h"

namespace orva::test::routing_nodes
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::NodeBase;
using MatrixNode = nodeloom::OrvaDspNodeBase<nodeloom::routing::Matrix>;
using SendNode = nodeloom::OrvaDspNodeBase<nodeloom::routing::SendNode>;
using ReceiveNode = nodeloom::OrvaDspNodeBase<nodeloom::routing::ReceiveNode>;

/** A node tree with "Property" children. */
juce::ValueTree withProperties (juce::ValueTree t, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    for (const auto& [id, value] : properties)
    {
        // Null undo manager throughout: these trees are built as fixtures, so no edit has to be
        // undoable.
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        // Several pairs end up under one shared "Properties" child, because the first append
        // creates it and the later ones find it again.
        t.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    }

    return t;
}

juce::ValueTree propertyTree (NodeBase* n, const char* id)
{
    // A juce::ValueTree is a handle on shared data, so setting ids::Value on the result changes
    // the node's own property and notifies its listeners. If nothing matches, the result is an
    // invalid tree.
    return n->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, id);
}

/** A "RoutingMatrix" tree of two sources: their destinations and sends. */
juce::ValueTree routing (juce::var c0, juce::var c1, juce::var s0 = -1, juce::var s1 = -1)
{
    // The arguments are juce::var rather than int so that a test can also store text or numbers
    // outside the channel range. A destination or send of -1 means not connected.
    juce::ValueTree t ("RoutingMatrix");
    t.setProperty ("NumSourceChannels", 2, nullptr);
    t.setProperty ("Channel0", c0, nullptr);
    t.setProperty ("Send0", s0, nullptr);
    t.setProperty ("Channel1", c1, nullptr);
    t.setProperty ("Send1", s1, nullptr);
    return t;
}

/** The log lines written while it lives. */
struct CapturedLog : public juce::Logger
{
    // The old logger is remembered before this one takes over and is put back by the destructor,
    // so capturing lasts exactly as long as the object's scope. Loggers of this kind have to be
    // nested, not interleaved.
    CapturedLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& m) override { lines.add (m); }

    juce::Logger* previous;
    juce::StringArray lines;
};

// The fixture the tests below share: build() makes and prepares a chain, stereoThrough() drives a
// single node with constant input, and setText() and textOf() reach the matrix's stored routing
// through its property tree.
struct RoutingNodes : public NetworkRig
{
    DspNetwork* build (std::initializer_list<juce::ValueTree> nodes, int blockSize = 64)
    {
        // The restored network takes the place of the rig's previous one, so node pointers from an
        // earlier build() must not be used after the next call.
        auto* n = restore (node ("container.chain", "root", nodes));
        EXPECT_NE (n, nullptr);

        // A failed restore has already been reported by the expectation above; the check only
        // keeps the prepare from dereferencing null, and the caller then receives null.
        if (n != nullptr)
            n->prepareToPlay (sampleRate, blockSize);

        return n;
    }

    /** A stereo block of (left, right) through the node, and the result. */
    static std::pair<float, float> stereoThrough (NodeBase* n, float l, float r)
    {
        // The node is called directly, not through its chain, so other nodes of the network have
        // no part in the result. The input is constant, so the last of the eight samples stands
        // for the block and also shows that the block was processed to its end.
        TestBlock b (2, 8);
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), l, 8);
        juce::FloatVectorOperations::fill (b.buffer.getWritePointer (1), r, 8);
        n->process (b.block);
        return { b.buffer.getSample (0, 7), b.buffer.getSample (1, 7) };
    }

    static void setText (NodeBase* matrix, const juce::String& text)
    {
        // The node reacts to this property change before setProperty returns, which is why the
        // tests can process audio or read the text back on the very next line.
        propertyTree (matrix, "EmbeddedData").setProperty (ids::Value, text, nullptr);
    }

    static juce::String textOf (NodeBase* matrix) { return propertyTree (matrix, "EmbeddedData")[ids::Value].toString(); }
};

//==============================================================================
TEST_F (RoutingNodes, AFreshMatrixPassesStereoAndStoresItsRoutingAfterThePrepare)
{
    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");

    EXPECT_EQ (stereoThrough (m, 0.25f, -0.5f), std::make_pair (0.25f, -0.5f));
    EXPECT_EQ (dynamic_cast<MatrixNode*> (m)->getExtraHeight(), 200);
    EXPECT_EQ (m->getNumParameters(), 0);

    // No text was set here, so what is decoded is what the prepare in build() stored: each of the
    // two sources goes to its own channel and neither has a send.
    const auto stored = orva::compressedBase64ToValueTree (textOf (m));
    ASSERT_TRUE (stored.hasType ("RoutingMatrix"));
    EXPECT_EQ ((int) stored["NumSourceChannels"], 2);
    EXPECT_EQ ((int) stored["Channel0"], 0);
    EXPECT_EQ ((int) stored["Channel1"], 1);
    EXPECT_EQ ((int) stored["Send0"], -1);
    EXPECT_EQ ((int) stored["Send1"], -1);

    // The source level is the block's first input sample, the destination level its first output.
    auto& matrix = dynamic_cast<MatrixNode*> (m)->getObject();
    // The levels come from the block processed above: 0.25 left and -0.5 right went in, and the
    // right one keeps its sign, so the level is a sample value and not a magnitude.
    EXPECT_EQ (matrix.getSourceLevel (1), -0.5f);
    EXPECT_EQ (matrix.getDestinationLevel (0), 0.25f);
}

TEST_F (RoutingNodes, AStoredRoutingHasItsKnownTextAndThatTextRoutesAFreshMatrixAlike)
{
    // A literal rather than a text encoded by the test: if the encoding or the property order
    // changed, a round trip would still succeed, but states saved with the present format would no
    // longer match.
    const juce::String known = "72.3o8BJ+RKIy7R22DKonLqfAFY0uRyM37KsnjS04LRLu7RMmhAJFiLw.CL.kuAf3CjKCAmZdo.ly+ABfJogv3CRR3bX..HkDhj";

    auto* n = build ({ node ("routing.matrix", "a") });
    auto* a = n->findNodeById ("a");
    // Source 0 stays on channel 0 and source 1 goes nowhere, so (1, 2) comes out as (1, 0).
    setText (a, orva::valueTreeToCompressedBase64 (routing (0, -1)));
    EXPECT_EQ (textOf (a), known);
    EXPECT_EQ (stereoThrough (a, 1.0f, 2.0f), std::make_pair (1.0f, 0.0f));

    // Here the text is already in the tree when the node is created, so it is read during the
    // build and not through a later property change. The prepare that follows must keep it as it
    // is.
    auto* fresh = build ({ withProperties (node ("routing.matrix", "b"), { { "EmbeddedData", known } }) })->findNodeById ("b");
    EXPECT_EQ (stereoThrough (fresh, 1.0f, 2.0f), std::make_pair (1.0f, 0.0f));
    EXPECT_EQ (textOf (fresh), known);
}

TEST_F (RoutingNodes, AMatrixSwapsSumsAndDoublesInBlockAndFrameForm)
{
    struct Case
    {
        juce::ValueTree routing;
        std::pair<float, float> out;
    };

    // All cases feed 1.0 left and 2.0 right. With (0, 0) both sources reach channel 0, 1 + 2 = 3,
    // and channel 1 gets nothing. With (0, 1, 0) source 0 reaches channel 0 twice, 1 + 1 = 2,
    // while source 1 keeps its 2.
    const Case cases[] = {
        { routing (1, 0), { 2.0f, 1.0f } },        // swapped
        { routing (0, 0), { 3.0f, 0.0f } },        // summed on 0
        { routing (0, 1, 0), { 2.0f, 2.0f } },     // a connection plus a send to one destination
        { routing (1, -1, 0), { 1.0f, 1.0f } },    // a send to the other side
    };

    // One matrix takes all cases in turn, so each stored text must replace the previous routing
    // completely; a connection left over from the case before would show in the sums.
    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.routing.toXmlString());
        setText (m, orva::valueTreeToCompressedBase64 (k.routing));
        EXPECT_EQ (stereoThrough (m, 1.0f, 2.0f), k.out);

        // The frame form works in place on one sample per channel and must give the same pair as
        // the block form.
        float frame[] = { 1.0f, 2.0f };
        m->processFrame (frame, 2);
        EXPECT_EQ (std::make_pair (frame[0], frame[1]), k.out);
    }
}

TEST_F (RoutingNodes, SixteenChannelBlocksRouteAsTheFrameFormDoesToTheBit)
{
    // 37 samples are no multiple of a vector's length, so a vectorised loop also has to deal with
    // a remainder.
    constexpr int numChannels = 16, numSamples = 37;

    /** Channel and send of every source: (s + 1, s) as a ring, sums of three and
        more, kept and silent channels, cycles, and tables drawn at random (-1 included). */
    std::vector<std::pair<std::vector<int>, std::vector<int>>> tables;
    {
        std::vector<int> c (numChannels), s (numChannels);

        for (int i = 0; i < numChannels; ++i)
        {
            // Destination d receives sources d - 1 and d, with source 15 wrapping round to 0.
            // Since processing is in place, a channel written before its source value was read
            // would spoil its neighbour.
            c[(size_t) i] = (i + 1) % numChannels;
            s[(size_t) i] = i;
        }

        tables.push_back ({ c, s });

        for (int i = 0; i < numChannels; ++i)
        {
            // Destination 0 sums sources 0, 1 and 2 and, through the send below, source 9.
            // Destinations 1, 2 and 5 receive nothing and must be silent.
            c[(size_t) i] = i < 3 ? 0 : (i == 5 ? -1 : i);
            s[(size_t) i] = i == 9 ? 0 : -1;
        }

        tables.push_back ({ c, s });

        // 0, 1 and 5 itself on 5 (its own channel third); a ring 2 -> 3 -> 4 -> 2; the rest kept by their sends.
        for (int i = 0; i < numChannels; ++i)
        {
            // The ring term 2 + (i - 1) % 3 gives 3 for i = 2, 4 for i = 3 and 2 for i = 4.
            // Destinations 0 and 1 fall silent because their sources moved to 5.
            c[(size_t) i] = i < 2 || i == 5 ? 5 : (i >= 2 && i <= 4 ? 2 + (i - 1) % 3 : -1);
            s[(size_t) i] = i >= 6 ? i : -1;
        }

        tables.push_back ({ c, s });

        // A fixed seed gives the same tables on each run, so a failing table number in the trace
        // can be reproduced.
        std::mt19937 rng (7);
        // Both bounds are inclusive: -1 leaves a source unconnected and 15 is the last channel.
        std::uniform_int_distribution<int> pick (-1, numChannels - 1);

        for (int k = 0; k < 4; ++k)
        {
            for (int i = 0; i < numChannels; ++i)
            {
                // The two draws are independent, so a source's channel and send may coincide,
                // which must count twice, or both be -1.
                c[(size_t) i] = pick (rng);
                s[(size_t) i] = pick (rng);
            }

            tables.push_back ({ c, s });
        }
    }

    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");
    // build() prepares for stereo, so the node is prepared again for sixteen channels before
    // tables of that size are restored.
    m->prepare ({ numChannels, 64, sampleRate, nullptr });
    auto& matrix = dynamic_cast<MatrixNode*> (m)->getObject();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (size_t t = 0; t < tables.size(); ++t)
    {
        juce::ValueTree r ("RoutingMatrix");
        r.setProperty ("NumSourceChannels", numChannels, nullptr);

        for (int i = 0; i < numChannels; ++i)
        {
            r.setProperty ("Channel" + juce::String (i), tables[t].first[(size_t) i], nullptr);
            r.setProperty ("Send" + juce::String (i), tables[t].second[(size_t) i], nullptr);
        }

        // The table goes straight into the matrix object, without the text property, so this test
        // covers routing alone.
        matrix.getMatrix().restoreFromValueTree (r);

        // All sixteen channels, then five of them (the sources of the other eleven drop out).
        for (int channels : { numChannels, 5 })
        {
            // With five channels only sources 0 to 4 exist, and a destination above 4 must be
            // skipped, not written. In the ring table source 4 then keeps only its send, as its
            // channel 5 is missing.
            SCOPED_TRACE ("table " + std::to_string (t) + ", " + std::to_string (channels) + " channels");
            TestBlock block (channels, numSamples);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    block.buffer.setSample (c, i, noise (rng));

            // The input is copied before processing, because process() writes its output over it
            // and the frame form needs the same samples.
            auto frames = block.buffer;
            m->process (block.block);

            for (int i = 0; i < numSamples; ++i)
            {
                float frame[numChannels];

                for (int c = 0; c < channels; ++c)
                    frame[c] = frames.getSample (c, i);

                m->processFrame (frame, channels);

                // The comparison is exact, without a tolerance. Float addition depends on its
                // order, so for sums of three or more sources both forms have to add them in an
                // order that gives the same result.
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (block.buffer.getSample (c, i), frame[c]) << "channel " << c << ", sample " << i;
            }
        }
    }
}

TEST_F (RoutingNodes, APrepareWithFewerChannelsDropsASourceThatTheNextPrepareRestores)
{
    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");
    // Swapped rather than straight, so that with one channel the remaining source has a
    // destination that does not exist.
    setText (m, orva::valueTreeToCompressedBase64 (routing (1, 0)));

    nodeloom::PrepareSpecs specs;
    specs.sampleRate = sampleRate;
    specs.blockSize = 64;
    specs.numChannels = 1;
    m->prepare (specs);

    TestBlock mono (1, 4, 1.0f);
    m->process (mono.block);
    EXPECT_EQ (mono.buffer.getSample (0, 3), 0.0f);  // source 0 goes to 1, which is not there

    specs.numChannels = 2;
    // No text is set in between: the swap comes back from what the matrix kept, so the narrower
    // prepare must not have erased source 0's destination 1.
    m->prepare (specs);
    EXPECT_EQ (stereoThrough (m, 1.0f, 2.0f), std::make_pair (2.0f, 1.0f));

    // More channels than the matrix can route are limited to its sixteen, not refused.
    specs.numChannels = 20;
    m->prepare (specs);
    EXPECT_EQ (dynamic_cast<MatrixNode*> (m)->getObject().getMatrix().getNumSourceChannels(), 16);
}

/** Counts the changes of one tree's properties. */
struct ChangeCounter : public juce::ValueTree::Listener
{
    // JUCE registers a listener with one ValueTree object, not with the shared data, so the tree
    // is held as a member for as long as the counter listens. Changes made through other handles
    // on the same data are still reported.
    explicit ChangeCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }
    // JUCE sends no notification when a property is set to the value it already has, so the count
    // tells of texts that differ, not of calls to setProperty.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};

TEST_F (RoutingNodes, APrepareStoresTheTextOnlyWhenItChangedAndOffTheMessageThreadLater)
{
    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");
    ChangeCounter counter (propertyTree (m, "EmbeddedData"));

    // The network was already prepared in build(). Neither the same settings nor another block
    // size alters the routing, so the text, and with it the saved state, stays untouched.
    n->prepareToPlay (sampleRate, 64);
    n->prepareToPlay (sampleRate, 512);
    EXPECT_EQ (counter.changes, 0);

    // A prepare on another thread: the tables at once, the text on the message thread.
    const auto before = textOf (m);
    // The channel count drops from two to one, which does change the text. Joining first makes the
    // checks below run after the whole prepare has ended.
    std::thread other ([m] { m->prepare ({ 1, 64, sampleRate, nullptr }); });
    other.join();
    EXPECT_EQ (counter.changes, 0);

    TestBlock mono (1, 4, 1.0f);
    // Source 0 still goes to channel 0, so the 1.0 passes: the new tables are in use although the
    // stored text is still the old one.
    m->process (mono.block);
    EXPECT_EQ (mono.buffer.getSample (0, 3), 1.0f);

    dispatchWaitingMessages();
    // Exactly one change: the posted update arrives once the message queue runs, and it is not
    // stored twice.
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ ((int) orva::compressedBase64ToValueTree (textOf (m))["NumSourceChannels"], 1);
    EXPECT_NE (textOf (m), before);
}

/** Holds the thread that writes the first log line until the test lets it go on. */
struct HoldingLog : public juce::Logger
{
    HoldingLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~HoldingLog() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String&) override
    {
        // Only the first caller sees false and goes on to be held. Later lines, from whichever
        // thread, return at once; otherwise the message thread could block here and never get to
        // resume the first.
        if (held.exchange (true))
            return;

        reached.signal();
        // The wait ends by itself after ten seconds, so a test that never signals cannot hang the
        // writing thread for ever. A signal given before the wait begins is kept by the event.
        resume.wait (10000);
    }

    juce::Logger* previous;
    std::atomic<bool> held { false };
    juce::WaitableEvent reached, resume;
};

TEST_F (RoutingNodes, ARestoreOffTheMessageThreadKeepsItsRoutingStoredWhateverTheMessageThreadRunsMeanwhile)
{
    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");

    // Source 1 to 0; source 0's "-" reads as not connected with a log line,
    // written while the restore has cleared the routing and read nothing yet.
    const auto text = orva::valueTreeToCompressedBase64 (routing ("-", 0));

    // Declared before the thread that logs into it, and so destroyed after it.
    HoldingLog log;
    juce::String saved;
    std::thread loader ([&]
    {
        // As a loading thread does: a prepare (its text posted), the stored
        // state, then the state saved again (a second restore builds from it).
        m->prepare ({ 2, 64, sampleRate, nullptr });
        // Restores on this thread and stops inside the log call for the "-", so the next line is
        // reached only after the main thread has signalled resume.
        setText (m, text);
        saved = textOf (m);
    });

    // What the message thread has waiting runs while the restore stands half-way.
    ASSERT_TRUE (log.reached.wait (10000));
    dispatchWaitingMessages();
    log.resume.signal();
    loader.join();

    // Equal to the character: the restored text is kept as it was given, its "-" included, and is
    // not replaced by one built from the cleared or the earlier routing.
    EXPECT_EQ (saved, text);
    // Only source 1 is connected, to channel 0: its 2.0 arrives there and channel 1 is silent.
    EXPECT_EQ (stereoThrough (m, 1.0f, 2.0f), std::make_pair (2.0f, 0.0f));

    // Nothing stored later takes the routing away either.
    dispatchWaitingMessages();
    // Compares the one connection and not the whole text, so the check holds whether or not the
    // text has been written anew since.
    EXPECT_EQ ((int) orva::compressedBase64ToValueTree (textOf (m))["Channel1"], 0);
    EXPECT_EQ (stereoThrough (m, 1.0f, 2.0f), std::make_pair (2.0f, 0.0f));

    // The saved state plays the same routing (the rig's network is replaced).
    auto* copy = build ({ withProperties (node ("routing.matrix", "b"), { { "EmbeddedData", saved } }) })->findNodeById ("b");
    EXPECT_EQ (stereoThrough (copy, 1.0f, 2.0f), std::make_pair (2.0f, 0.0f));
}

TEST_F (RoutingNodes, HostileStoredTextLeavesTheMatrixAsItWasWithALoggedReason)
{
    juce::MemoryOutputStream bomb;
    {
        // The compressor lives in its own scope because its destructor flushes the end of the
        // stream; only after that does the memory stream hold complete data.
        juce::GZIPCompressorOutputStream zip (bomb, 9);
        juce::ValueTree big ("RoutingMatrix");
        // A million equal characters shrink to very little, so the stored text is short and only
        // its unpacked size is out of proportion. The tree has the right type, so a check of the
        // type alone would not refuse it.
        big.setProperty ("Padding", juce::String::repeatedString ("0", 1024 * 1024), nullptr);
        big.writeToStream (zip);
    }
    juce::MemoryBlock bombBlock (bomb.getData(), bomb.getDataSize());
    const auto valid = orva::valueTreeToCompressedBase64 (routing (0, 0));

    // The cases fail at different stages: the base 64 text with its leading byte count, the
    // decompression, the tree's type, and last the single values. 16 is the first number past the
    // highest channel, 15, and "left" is text that, unlike "-", does not stand for not connected.
    const std::pair<const char*, juce::String> cases[] = {
        { "Channel0 -5", orva::valueTreeToCompressedBase64 (routing (-5, 1)) },
        { "Channel0 16", orva::valueTreeToCompressedBase64 (routing (16, 1)) },
        { "Channel0 1e9", orva::valueTreeToCompressedBase64 (routing (1.0e9, 1)) },
        { "Send1 text", orva::valueTreeToCompressedBase64 (routing (0, 1, -1, "left")) },
        { "byte count", "999999999." + valid.fromFirstOccurrenceOf (".", false, false) },
        { "zlib bomb", bombBlock.toBase64Encoding() },
        { "truncated", valid.substring (0, valid.length() / 2) },
        { "another tree", orva::valueTreeToCompressedBase64 (juce::ValueTree ("Processor")) },
        { "no base 64", "hello, matrix" },
    };

    auto* n = build ({ node ("routing.matrix", "m") });
    auto* m = n->findNodeById ("m");
    // Starts from a swap, which differs both from a fresh matrix and from the valid routing (0, 0)
    // used above. An output of (2, 1) therefore proves that the old routing was kept, neither
    // reset nor replaced.
    setText (m, orva::valueTreeToCompressedBase64 (routing (1, 0)));
    const auto before = textOf (m);

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        // A new log for each case, so that the single line expected below belongs to this text
        // alone.
        CapturedLog log;
        setText (m, text);

        EXPECT_EQ (stereoThrough (m, 1.0f, 2.0f), std::make_pair (2.0f, 1.0f));
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].contains ("EmbeddedData refused")) << log.lines[0];
        EXPECT_EQ (textOf (m), before);  // the stored text is the routing in use again
    }
}

//==============================================================================
TEST_F (RoutingNodes, MidSideEncodesAndDecodesOnlyPairs)
{
    auto* n = build ({ node ("routing.ms_encode", "enc"), node ("routing.ms_decode", "dec") });
    auto* enc = n->findNodeById ("enc");
    auto* dec = n->findNodeById ("dec");

    struct Case
    {
        NodeBase* node;
        std::pair<float, float> in, out;
    };

    // Encoding gives mid = (l + r) / 2 and side = (l - r) / 2; decoding gives l = mid + side and r
    // = mid - side. So (1, -1) encodes to mid 0 and side 1, and (1, 1) decodes to 2 and 0. These
    // values are exact in float, hence the plain comparison.
    const Case cases[] = {
        { enc, { 1.0f, 0.0f }, { 0.5f, 0.5f } },
        { dec, { 0.5f, 0.5f }, { 1.0f, 0.0f } },
        { enc, { 1.0f, -1.0f }, { 0.0f, 1.0f } },
        { enc, { 0.75f, 0.75f }, { 0.75f, 0.0f } },
        { dec, { 1.0f, 1.0f }, { 2.0f, 0.0f } },
    };

    for (const auto& k : cases)
    {
        // Each case runs one coder directly; through the chain the decoder would undo the encoder
        // at once.
        EXPECT_EQ (stereoThrough (k.node, k.in.first, k.in.second), k.out);

        float frame[] = { k.in.first, k.in.second };
        k.node->processFrame (frame, 2);
        EXPECT_EQ (std::make_pair (frame[0], frame[1]), k.out);
    }

    for (auto* coder : { enc, dec })
    {
        // One channel has no partner and four are not a pair, so both coders must leave the signal
        // as it is, the first two of the four channels included.
        for (int channels : { 1, 4 })
        {
            TestBlock b (channels, 8, 0.5f);
            b.buffer.setSample (0, 3, 1.0f);
            coder->process (b.block);
            EXPECT_EQ (b.buffer.getSample (0, 3), 1.0f) << channels;
            EXPECT_EQ (b.buffer.getSample (channels - 1, 4), 0.5f) << channels;

            // Four values even for one channel, so the check of frame[1] can tell whether the
            // coder touched a value beyond the channel count.
            float frame[] = { 1.0f, 0.5f, 0.25f, 0.125f };
            coder->processFrame (frame, channels);
            EXPECT_EQ (frame[0], 1.0f);
            EXPECT_EQ (frame[1], 0.5f);
        }
    }

    std::mt19937 random (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    // One ulp is the step from scale to the next larger float; for a scale of 0.5 that is 2^-24.
    // The target 2 * scale + 1 lies above scale even when scale is 0, so the step is always
    // upwards.
    const auto withinOneUlpOf = [] (float a, float b, float scale) { return std::abs (a - b) <= std::nextafter (scale, 2.0f * scale + 1.0f) - scale; };

    TestBlock b (2, 4096);

    for (int i = 0; i < 4096; ++i)
    {
        b.buffer.setSample (0, i, sample (random));
        b.buffer.setSample (1, i, sample (random));
    }

    // Keeps the original, since both coders write over the block.
    juce::AudioSampleBuffer input (b.buffer);
    enc->process (b.block);
    dec->process (b.block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
        {
            // The tolerance follows the louder channel: mid and side are rounded at its size, so a
            // quiet channel beside a loud one cannot be recovered to its own last bit.
            const float scale = juce::jmax (std::abs (input.getSample (0, i)), std::abs (input.getSample (1, i)));
            ASSERT_TRUE (withinOneUlpOf (b.buffer.getSample (c, i), input.getSample (c, i), scale)) << c << "/" << i;
        }
}

TEST_F (RoutingNodes, MonoToStereoCopiesChannelZeroOntoOne)
{
    auto* n = build ({ node ("core.mono2stereo", "m2s") });
    auto* m2s = n->findNodeById ("m2s");

    // The right channel's -1 is replaced, not mixed: the result is 0.25 on both sides.
    EXPECT_EQ (stereoThrough (m2s, 0.25f, -1.0f), std::make_pair (0.25f, 0.25f));

    TestBlock four (4, 8, 0.5f);
    // One sample that differs from the rest shows that channel 1 really follows channel 0, while
    // channels 2 and 3 keep their 0.5.
    four.buffer.setSample (0, 2, 1.0f);
    m2s->process (four.block);
    EXPECT_EQ (four.buffer.getSample (1, 2), 1.0f);
    EXPECT_EQ (four.buffer.getSample (2, 2), 0.5f);
    EXPECT_EQ (four.buffer.getSample (3, 2), 0.5f);

    // With a single channel there is nowhere to copy to, and the signal has to pass unchanged.
    TestBlock mono (1, 8, 0.5f);
    m2s->process (mono.block);
    EXPECT_EQ (mono.buffer.getSample (0, 7), 0.5f);

    float frame[] = { 0.75f, 0.0f, 0.5f };
    m2s->processFrame (frame, 3);
    EXPECT_EQ (frame[1], 0.75f);
    EXPECT_EQ (frame[2], 0.5f);
}

//==============================================================================
juce::ValueTree send (const char* id, const char* to) { return withProperties (node ("routing.send", id), { { "Connection", to } }); }

juce::ValueTree receive (const char* id, double feedback, bool addToSignal)
{
    // "AddToSignal" is a node property, while the feedback is a parameter with its own tree; they
    // are stored under different children and so cannot share withProperties().
    auto t = withProperties (node ("routing.receive", id), { { "AddToSignal", addToSignal } });
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, "Feedback", nullptr);
    p.setProperty (ids::Value, feedback, nullptr);
    t.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return t;
}

TEST_F (RoutingNodes, ASendBeforeItsReceiveConnectsOnceBuiltAndTheReceiveReplacesItsSignal)
{
    // The send is created before the node it names exists, so the connection can only be made once
    // the whole chain is there. The probe quarters the signal between the two, so the output tells
    // the sources apart: the sent signal gives x, the receive's own x / 4, and a sum 1.25 x.
    auto* n = build ({ send ("tx", "rx"), probe ("quarter", 0.25), receive ("rx", 1.0, false) });
    auto* tx = find<SendNode> (n, "tx");
    auto* rx = find<ReceiveNode> (n, "rx");
    ASSERT_TRUE (tx->getObject().hasConnection());
    EXPECT_TRUE (rx->getObject().hasConnection());
    // Both ends show one colour, and it is opaque; an unconnected send has the default,
    // transparent one.
    EXPECT_EQ (tx->getObject().connectionColour(), rx->getObject().connectionColour());
    EXPECT_EQ (rx->getObject().connectionColour().getAlpha(), 255);
    EXPECT_EQ (nodeloom::routing::SendNode::receiveIdChoices (tx), juce::StringArray ("rx"));

    TestBlock b (2, 64);

    // A ramp rather than a constant, so that a shift by even one sample would fail; i / 64 is
    // exact in float.
    for (int i = 0; i < 64; ++i)
        b.buffer.setSample (1, i, (float) i / 64.0f);

    juce::AudioSampleBuffer input (b.buffer);
    n->process (b.block);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.buffer.getSample (1, i), input.getSample (1, i)) << i;
}

TEST_F (RoutingNodes, AReceiveBeforeItsSendFeedsAnImpulseBackOncePerBlockAtTheFeedbackLevel)
{
    // The receive runs before the send has written the current block, so it adds what was sent in
    // the block before.
    auto* n = build ({ receive ("rx", 0.5, true), send ("tx", "rx") });
    std::vector<float> peaks;

    for (int block = 0; block < 4; ++block)
    {
        TestBlock b (2, 64, 0.0f);

        if (block == 0)
            b.buffer.setSample (0, 0, 1.0f);

        n->process (b.block);
        peaks.push_back (b.buffer.getSample (0, 0));
        // The rest of the block stays silent: the echo returns at sample 0 each time, so the delay
        // is exactly one block.
        EXPECT_EQ (b.buffer.getMagnitude (0, 1, 63), 0.0f);
    }

    // The receive's output is sent again, so the level halves on each round: 1, then 0.5 * 1, then
    // 0.5 * 0.5, and so on.
    EXPECT_EQ (peaks, (std::vector<float> { 1.0f, 0.5f, 0.25f, 0.125f }));
}

TEST_F (RoutingNodes, ANonFiniteSampleDoesNotCirculateInAFeedbackLoop)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Each fault at the first, a middle and the last sample of blocks whose
    // length is and is not a multiple of a vector's; the largest finite
    // value and the smallest subnormal beside it pass as they are. Adding,
    // the receive comes first and feeds the block back into the next ones;
    // replacing, it comes after the send and outputs the sent block at once.
    for (bool add : { true, false })
        for (float fault : { nan, -nan, inf, -inf })
            for (int numSamples : { 64, 61 })
                for (int at : { 0, 5, numSamples - 1 })
                {
                    SCOPED_TRACE (juce::String (add ? "adding" : "replacing") + ", fault " + juce::String (fault) + " at " + juce::String (at) + " of "
                                  + juce::String (numSamples));
                    // Built anew for each combination, so no feedback from the previous one
                    // remains in the buffers.
                    auto* n = add ? build ({ receive ("rx", 0.5, true), send ("tx", "rx") }) : build ({ send ("tx", "rx"), receive ("rx", 0.5, false) });
                    ASSERT_NE (n, nullptr);

                    TestBlock first (2, numSamples, 0.0f);

                    for (int i = 0; i < numSamples; ++i)
                        first.buffer.setSample (1, i, (float) (i + 1) / 64.0f);

                    // The modulo wraps the neighbours to the start of the block: with a fault at
                    // 63 of 64 they stand at 0 and 1. They never fall on the fault itself.
                    first.buffer.setSample (1, (at + 1) % numSamples, std::numeric_limits<float>::max());
                    first.buffer.setSample (1, (at + 2) % numSamples, std::numeric_limits<float>::denorm_min());
                    first.buffer.setSample (1, at, fault);
                    // Copied with the fault still in it, before processing changes the block; it
                    // is the reference for all other samples.
                    const juce::AudioSampleBuffer sent (first.buffer);
                    n->process (first.block);

                    const auto expectClean = [&] (const juce::AudioSampleBuffer& out, float gain, const char* which)
                    {
                        for (int i = 0; i < numSamples; ++i)
                        {
                            // Only the faulty sample becomes 0; its neighbours must equal the sent
                            // value times the gain exactly, so clearing a whole vector or limiting
                            // the large value would fail.
                            ASSERT_EQ (out.getSample (1, i), i == at ? 0.0f : sent.getSample (1, i) * gain) << which << ", sample " << i;
                            ASSERT_EQ (out.getSample (0, i), 0.0f) << which << ", sample " << i;
                        }
                    };

                    // Silent inputs: whatever comes out of these blocks was fed back.
                    TestBlock next (2, numSamples, 0.0f), last (2, numSamples, 0.0f);
                    n->process (next.block);
                    n->process (last.block);

                    // Adding, the first output still contains the fault from its own input, so
                    // only the blocks after it are checked: one pass through the receive gives
                    // 0.5, two give 0.25. Replacing, the first block is already the sent one, and
                    // the silence sent next comes out as silence.
                    if (add)
                    {
                        expectClean (next.buffer, 0.5f, "next block");
                        expectClean (last.buffer, 0.25f, "last block");
                    }
                    else
                    {
                        expectClean (first.buffer, 0.5f, "first block");
                        EXPECT_EQ (next.buffer.getMagnitude (0, numSamples), 0.0f);
                    }

                    // The frame form has to clear the fault as well: a NaN or infinity that
                    // entered the loop would still be there in the next, silent frame.
                    float frame[] = { 0.0f, fault };
                    n->getRootNode()->processFrame (frame, 2);
                    float nextFrame[] = { 0.0f, 0.0f };
                    n->getRootNode()->processFrame (nextFrame, 2);
                    EXPECT_EQ (nextFrame[1], 0.0f);
                }
}

TEST_F (RoutingNodes, AReceiveAddsOrReplacesOnlyWhileConnectedAndLimitsItsFeedback)
{
    struct Case
    {
        const char* connection;
        double feedback;
        bool addToSignal;
        float out;  // of 0.5 sent, 0.25 at the receive
    };

    // The send takes 0.5 and the probe halves what goes on, leaving 0.25 at the receive. Adding at
    // full feedback gives 0.25 + 0.5 = 0.75, replacing gives 0.5, and replacing at zero feedback
    // gives silence. With an empty connection the 0.25 passes whichever mode is set.
    const Case cases[] = {
        { "rx", 0.0, true, 0.25f },  { "rx", 0.0, false, 0.0f }, { "", 0.0, false, 0.25f },
        { "rx", 1.0, true, 0.75f },  { "rx", 1.0, false, 0.5f }, { "", 1.0, true, 0.25f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.connection) + " " + juce::String (k.feedback) + " " + (k.addToSignal ? "add" : "replace"));
        auto* n = build ({ send ("tx", k.connection), probe ("half", 0.5), receive ("rx", k.feedback, k.addToSignal) });
        TestBlock b (2, 16, 0.5f);
        n->process (b.block);
        EXPECT_EQ (b.buffer.getSample (1, 15), k.out);
    }

    auto* n = build ({ receive ("rx", 0.0, true) });
    auto* rx = find<ReceiveNode> (n, "rx");
    // The range 0 to 1 is kept on both ways in, through the parameter here and by the direct call
    // below.
    rx->getParameter ("Feedback")->setValue (1.5);
    EXPECT_EQ (rx->getObject().getFeedback(), 1.0f);
    rx->getObject().setFeedback (-2.0);
    EXPECT_EQ (rx->getObject().getFeedback(), 0.0f);
}

TEST_F (RoutingNodes, OfTwoSendsOneLeavingKeepsTheReceiveConnected)
{
    auto* n = build ({ send ("a", "rx"), send ("b", "rx"), receive ("rx", 1.0, true) });
    auto* rx = find<ReceiveNode> (n, "rx");
    ASSERT_EQ (rx->getObject().getNumSends(), 2);

    // No node has this id, so the send drops its old connection and does not keep the last valid
    // one.
    propertyTree (n->findNodeById ("a"), "Connection").setProperty (ids::Value, "nowhere", nullptr);
    EXPECT_FALSE (find<SendNode> (n, "a")->getObject().hasConnection());
    EXPECT_EQ (find<SendNode> (n, "a")->getObject().connectionColour(), juce::Colour());
    EXPECT_TRUE (rx->getObject().hasConnection());

    // Send b still writes; the receive adds it to its own copy of the signal.
    TestBlock b (2, 16, 0.5f);
    // Send b delivers 0.5 and the receive adds it at full feedback to the 0.5 already there,
    // giving 1.0.
    n->process (b.block);
    EXPECT_EQ (b.buffer.getSample (0, 15), 1.0f);

    // The frame form honours the connection too.
    propertyTree (n->findNodeById ("b"), "Connection").setProperty (ids::Value, "", nullptr);
    // The receive counts as connected until its last send has left.
    EXPECT_FALSE (rx->getObject().hasConnection());
    float frame[] = { 0.5f, 0.5f };
    // A receive that was still connected would add the sent 0.5 and raise the frame above its
    // input value.
    n->getRootNode()->processFrame (frame, 2);
    n->getRootNode()->processFrame (frame, 2);
    EXPECT_EQ (frame[0], 0.5f);
}

TEST_F (RoutingNodes, AfterItsReceiveIsDestroyedASendWritesNothingAndAsksToBeInitialisedAgain)
{
    auto* n = build ({ send ("tx", "") });
    auto& tx = find<SendNode> (n, "tx")->getObject();
    nodeloom::routing::Factory f (n);

    {
        // Made by a factory and owned by the test, not placed in the chain, so it can be destroyed
        // while the send lives on in the network.
        std::unique_ptr<NodeBase> rx (f.createNode (receive ("rx", 1.0, false), false, n));
        ASSERT_NE (rx, nullptr);
        // Prepared before it is connected, with the stereo layout and block size that the send's
        // network has.
        rx->prepare ({ 2, 64, sampleRate, nullptr });
        tx.connectTo (&dynamic_cast<ReceiveNode*> (rx.get())->getObject());
        EXPECT_TRUE (tx.hasConnection());
        EXPECT_FALSE (tx.needsReinitialise());
    }

    // The receive's destruction alone ended the connection; nobody told the send to disconnect. It
    // also asks for a new initialisation, which the explicit connection above did not need.
    EXPECT_FALSE (tx.hasConnection());
    EXPECT_TRUE (tx.needsReinitialise());

    TestBlock b (2, 64, 0.5f);
    // Both forms run once the receive is gone: the send must no longer write to it and must let
    // its input pass.
    n->process (b.block);
    float frame[] = { 0.5f, 0.5f };
    n->getRootNode()->processFrame (frame, 2);
    EXPECT_EQ (b.buffer.getSample (1, 63), 0.5f);
}

TEST_F (RoutingNodes, TheFactoriesListTheRoutingNodesInOrderAndMonoToStereoAfterTheRamp)
{
    auto* n = build ({});
    nodeloom::routing::Factory f (n);
    EXPECT_EQ (f.getFactoryPaths().joinIntoString (","), "routing.send,routing.receive,routing.ms_encode,routing.ms_decode,routing.matrix");

    // A polyphonic node is asked for, yet the send is made in its monophonic form and not refused.
    std::unique_ptr<NodeBase> polySend (f.createNode (node ("routing.send", "s"), true, n));
    ASSERT_NE (polySend, nullptr);
    EXPECT_FALSE (polySend->isPolyphonic());
    EXPECT_EQ (dynamic_cast<SendNode*> (polySend.get())->getExtraWidth(), 64);
    EXPECT_EQ (dynamic_cast<SendNode*> (polySend.get())->getExtraHeight(), 5);
    // An id the factory does not list gives null and no placeholder node.
    EXPECT_EQ (std::unique_ptr<NodeBase> (f.createNode (node ("routing.gain", "g"), false, n)), nullptr);

    std::unique_ptr<NodeBase> rx (f.createNode (node ("routing.receive", "r"), false, n));
    ASSERT_EQ (rx->getNumParameters(), 1);
    EXPECT_EQ (rx->getParameter (0)->getId(), "Feedback");
    EXPECT_EQ ((bool) propertyTree (rx.get(), "AddToSignal")[ids::Value], true);

    nodeloom::core::Factory core (n);
    auto paths = core.getFactoryPaths();

    // The code nodes stand between the two.
    paths.removeString ("core.jit");
    paths.removeString ("core.simple_jit");
    // With the code nodes taken out, the two paths must be direct neighbours.
    EXPECT_EQ (paths.indexOf ("core.mono2stereo"), paths.indexOf ("core.ramp") + 1);
}

//==============================================================================
struct RoutingThreads : public RoutingNodes {};

TEST_F (RoutingThreads, RePointingASendWhileRenderingRacesNothingAndAllocatesNothing)
{
    // Two receives with different modes and levels give the send real targets to move between; the
    // matrix is there as a node that exists but is not a receive.
    auto* n = build ({ send ("tx", "rx1"), receive ("rx1", 1.0, true), receive ("rx2", 0.5, false), node ("routing.matrix", "m") }, blockSize);
    // Looked up once, before rendering starts; the loop then only sets the value.
    auto connection = propertyTree (n->findNodeById ("tx"), "Connection");
    auto* rx1 = find<ReceiveNode> (n, "rx1");
    auto* rx2 = find<ReceiveNode> (n, "rx2");

    // Rendering starts in this constructor, so from here on each change of the connection meets a
    // running process(). The thread's allocation count begins only after it has made its own
    // block.
    RenderingThread audio (*n, 2, blockSize);
    const char* targets[] = { "rx2", "", "rx1", "m" };

    for (int i = 0; i < 400; ++i)
    {
        connection.setProperty (ids::Value, targets[i % 4], nullptr);

        // 400 changes with a wait on every eighth make 50 waits, and each sees at least one new
        // block. That is where the lower limit of 50 blocks below comes from; without the waits
        // the loop could end before much was rendered.
        if (i % 8 == 0)
            audio.waitForNextBlock();
    }

    // Ends on a known target, since the loop's last one is the matrix, and lets a block run with
    // it before stopping.
    connection.setProperty (ids::Value, "rx2", nullptr);
    audio.waitForNextBlock();
    // stop() joins the thread before it returns the count, so the checks after it no longer run
    // beside the renderer. Zero also shows that the thread got to its end, as the count stays at
    // -1 until then.
    EXPECT_EQ (audio.stop(), 0);
    EXPECT_GE (audio.getNumBlocks(), 50);
    EXPECT_FALSE (rx1->getObject().hasConnection());
    EXPECT_TRUE (rx2->getObject().hasConnection());
}

} // namespace
} // namespace orva::test::routing_nodes
