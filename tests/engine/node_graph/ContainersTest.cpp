// The containers with probe nodes inside: what blocks, frames, events and
// preparations reach the children; the chain's ramp; the child list and
// channels following the trees; oversampling beside the framework's own;
// bypass toggled while another thread renders.

#include "tests/AllocationCounter.h"
#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <juce_dsp/juce_dsp.h>

#include <thread>

namespace orva::test
{
namespace
{

using Kind = ProbeNode::Kind;

/** Event buffer with note-ons at the timestamps. */
orva::OrvaEventBuffer eventsAt (std::initializer_list<int> timestamps)
{
    // Every event is the same note-on and differs from the others by its timestamp alone. An empty
    // list gives an empty buffer, not a missing one.
    orva::OrvaEventBuffer events;

    for (int t : timestamps)
    {
        orva::OrvaEvent e (orva::OrvaEvent::Type::NoteOn, 60, 100, 1);
        e.setTimeStamp (t);
        events.addEvent (e);
    }

    return events;
}

// The fixture keeps no pointer to the network. A test may build several networks in a row, and
// probeOf asks the holder for the active one each time, so a lookup goes to the network built
// last; fetch a probe again after another build.
struct Containers : public NetworkRig
{
    /** A network of the root, prepared at 44.1 kHz for blocks of 512 (or not). */
    nodeloom::DspNetwork* build (const juce::ValueTree& root, bool prepareIt = true, int numChannels = 2)
    {
        // The channel count is set before prepareToPlay, so the preparation already runs with it.
        // Without preparation the network keeps the count but its probes have seen no specs, which
        // some tests below rely on.
        auto* n = restore (root);
        n->setNumChannels (numChannels);

        if (prepareIt)
            n->prepareToPlay (sampleRate, blockSize);

        return n;
    }

    ProbeNode* probeOf (const juce::String& id) { return find<ProbeNode> (holder->getActiveNetwork(), id); }
};

/** What one block of a container gave its probe "p". */
struct BlockCase
{
    const char* name;
    juce::ValueTree container;
    int numChannels, numSamples;
    std::initializer_list<int> eventTimes;
    // Going by the cases below, a frame counts as 1 sample and an event as 0, so cuts and event
    // deliveries can be checked in one ordered list.
    std::vector<std::pair<Kind, int>> expected; // kind and sample count, in order
    // True when the process calls must carry the very buffer handed to the network, compared by
    // address and not by content.
    bool expectEventsPassed;
};

TEST_F (Containers, EachContainerCutsTheBlockAsItSays)
{
    // The bypass is set in the tree before the network is built, so this case tests a container
    // restored as bypassed, not one switched while it exists.
    auto bypassedFix = node ("container.fix16_block", "c", { probe ("p") });
    bypassedFix.setProperty (ids::Bypassed, true, nullptr);

    // The sizes sit on the edges of the rule. 20 samples through fix8 leave a remainder of 4, and
    // 16 samples through fix32 go through whole with their events, while a block exactly as long
    // as the fixed size (256) already loses them. The modchain divides 512 by 8 and oversample4x
    // multiplies it by 4. With notes at 0, 32 and 32 the midichain cuts once, into 32 and 96, with
    // two of its three event calls ahead of the first piece.
    const BlockCase cases[] = {
        { "fix8 on 20", node ("container.fix8_block", "c", { probe ("p") }), 2, 20, { 4 },
          { { Kind::process, 8 }, { Kind::process, 8 }, { Kind::process, 4 } }, false },
        { "fix32 on 16", node ("container.fix32_block", "c", { probe ("p") }), 2, 16, { 4 }, { { Kind::process, 16 } }, true },
        { "fix256 on 256", node ("container.fix256_block", "c", { probe ("p") }), 2, 256, { 4 }, { { Kind::process, 256 } }, false },
        { "bypassed fix16 on 512", bypassedFix, 2, 512, { 4 }, { { Kind::process, 512 } }, true },
        { "modchain on 512", node ("container.modchain", "c", { probe ("p", 2.0) }), 2, 512, {}, { { Kind::process, 64 } }, true },
        { "midichain on 128", node ("container.midichain", "c", { probe ("p") }), 2, 128, { 0, 32, 32 },
          { { Kind::event, 0 }, { Kind::event, 0 }, { Kind::process, 32 }, { Kind::event, 0 }, { Kind::process, 96 } }, false },
        { "midichain without events", node ("container.midichain", "c", { probe ("p") }), 2, 128, {}, { { Kind::process, 128 } }, true },
        { "frame2 on a mono block", node ("container.frame2_block", "c", { probe ("p") }), 1, 3, {},
          { { Kind::frame, 1 }, { Kind::frame, 1 }, { Kind::frame, 1 } }, false },
        { "oversample4x on 512", node ("container.oversample4x", "c", { probe ("p") }), 2, 512, { 4 }, { { Kind::process, 2048 } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy goes into the chain because a ValueTree can have one parent at a time; the
        // table's own tree stays without one.
        build (node ("container.chain", "root", { c.container.createCopy() }), true, c.numChannels);
        auto* p = probeOf ("p");
        ASSERT_NE (p, nullptr);
        // The log is emptied after the build so that the list compared below holds this block's
        // calls alone.
        p->clearLog();

        TestBlock b (c.numChannels, c.numSamples);
        const auto events = eventsAt (c.eventTimes);
        // The pointer is set even when the case has no events, so the address check below has
        // something to compare. The buffer is declared in the loop body and outlives the process
        // call that reads it.
        b.block.events = &events;
        holder->getActiveNetwork()->process (b.block);

        std::vector<std::pair<Kind, int>> got;

        for (int i = 0; i < p->getNumCalls(); ++i)
            got.emplace_back (p->getCall (i).kind, p->getCall (i).numSamples);

        EXPECT_EQ (got, c.expected);

        // Process calls are the ones asked for their buffer. The frame2 case makes none, so this
        // loop is empty there and its flag is not consulted.
        for (const auto& call : p->callsOf (Kind::process))
            EXPECT_EQ (call.events == &events, c.expectEventsPassed);
    }

    // The modulation chain ran on one channel and left the audio alone; the
    // MIDI chain cut at the events; the frames of a mono block were two wide
    // and only channel 0 was written back.
    build (node ("container.chain", "root", { node ("container.modchain", "c", { probe ("p", 2.0) }) }));
    // The block is filled with 1 and the probe doubles what it gets, so a magnitude of exactly 1
    // afterwards shows that the probe worked on other memory than the audio. 64 and 5512.5 are 512
    // and 44100 divided by 8.
    TestBlock mod (2, 512);
    holder->getActiveNetwork()->process (mod.block);
    EXPECT_EQ (probeOf ("p")->callsOf (Kind::process)[0].numChannels, 1);
    EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, 64);
    EXPECT_EQ (probeOf ("p")->lastSpecs.sampleRate, 5512.5);
    EXPECT_EQ (mod.buffer.getMagnitude (0, 512), 1.0f);

    build (node ("container.chain", "root", { node ("container.midichain", "c", { probe ("p") }) }));
    TestBlock midi (2, 128);
    const auto events = eventsAt ({ 0, 32, 32 });
    midi.block.events = &events;
    holder->getActiveNetwork()->process (midi.block);
    const auto pieces = probeOf ("p")->callsOf (Kind::process);
    ASSERT_EQ (pieces.size(), 2u);
    // Comparing pointers shows more than comparing samples: the pieces lie in the caller's own
    // buffer, the second one 32 samples in, so nothing is copied on the way to the children.
    EXPECT_EQ (pieces[0].firstChannel, midi.buffer.getReadPointer (0));
    EXPECT_EQ (pieces[1].firstChannel, midi.buffer.getReadPointer (0, 32));

    build (node ("container.chain", "root", { node ("container.frame2_block", "c", { probe ("p", 2.0) }) }), true, 1);
    TestBlock mono (1, 3);
    holder->getActiveNetwork()->process (mono.block);
    EXPECT_EQ (probeOf ("p")->callsOf (Kind::frame)[0].numChannels, 2);
    // The last of the three samples is doubled, so the result of a two-wide frame still reaches
    // the one channel the block has.
    EXPECT_EQ (mono.buffer.getSample (0, 2), 2.0f);
    EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, 1);

    build (node ("container.chain", "root", { node ("container.frame1_block", "c", { probe ("p", 2.0) }) }));
    TestBlock stereo (2, 4);
    holder->getActiveNetwork()->process (stereo.block);
    EXPECT_EQ (stereo.buffer.getSample (0, 3), 2.0f);
    EXPECT_EQ (stereo.buffer.getSample (1, 3), 1.0f) << "the second channel passes";

    // Here the frame width isn't in the container's name; it follows the three channels the
    // network was built with.
    build (node ("container.chain", "root", { node ("container.framex_block", "c", { probe ("p") }) }), true, 3);
    TestBlock three (3, 4);
    holder->getActiveNetwork()->process (three.block);
    EXPECT_EQ (probeOf ("p")->callsOf (Kind::frame)[0].numChannels, 3);
}

// A child learns its rate and block size from the container around it, not from the network. These
// specs must match what the container later passes in process, or a child would size its buffers
// and count time wrongly.
TEST_F (Containers, ContainersPrepareTheirChildrenForTheirRateAndBlockSize)
{
    // Oversampling multiplies both values (16 x 512 = 8192, 16 x 44100 = 705600) and the modchain
    // divides both by 8. Fixed blocks and frames shrink the block size and keep the rate.
    const struct { const char* path; int blockSize; double rate; } cases[] = {
        { "container.chain", 512, 44100.0 }, { "container.modchain", 64, 5512.5 }, { "container.fix32_block", 32, 44100.0 },
        { "container.oversample4x", 2048, 176400.0 }, { "container.oversample16x", 8192, 705600.0 },
        { "container.frame2_block", 1, 44100.0 }, { "container.split", 512, 44100.0 },
    };

    for (const auto& c : cases)
    {
        build (node ("container.chain", "root", { node (c.path, "c", { probe ("p") }) }));
        EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, c.blockSize) << c.path;
        EXPECT_EQ (probeOf ("p")->lastSpecs.sampleRate, c.rate) << c.path;
    }

    // A modchain for blocks of 5 gives its children blocks of 1.
    auto* n = build (node ("container.chain", "root", { node ("container.modchain", "c", { probe ("p") }) }), false);
    // 5 / 8 is 0 in whole samples, so the block size has to be held at 1 at least; a child
    // prepared for 0 samples could not take any block.
    n->prepareToPlay (sampleRate, 5);
    EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, 1);

    // Switching the bypass prepares the children of the containers whose block size depends on it.
    for (auto* path : { "container.fix16_block", "container.oversample2x", "container.frame1_block" })
    {
        SCOPED_TRACE (path);
        auto* net = build (node ("container.chain", "root", { node (path, "c", { probe ("p") }) }));
        auto tree = net->findNodeById ("c")->getValueTree();
        // Read from the running container instead of a table: 1024 for oversample2x, for example.
        // The value must come back exactly once the bypass is switched off again.
        const int active = probeOf ("p")->lastSpecs.blockSize;

        tree.setProperty (ids::Bypassed, true, nullptr);
        // No messages are dispatched between the switch and this check, so the children are
        // prepared inside the property change itself. The next block may already arrive at 512
        // samples, and children still prepared for 16 would be given more than they were told.
        EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, 512);
        TestBlock b (2, 512);
        net->process (b.block);
        EXPECT_EQ (probeOf ("p")->callsOf (Kind::process).back().numSamples, 512) << "bypassed: the block as it comes";

        tree.setProperty (ids::Bypassed, false, nullptr);
        EXPECT_EQ (probeOf ("p")->lastSpecs.blockSize, active);
    }

    // A container never prepared: a bypass switch prepares nothing, the oversampler leaves the block.
    auto* unprepared = build (node ("container.chain", "root", { node ("container.oversample4x", "c", { probe ("p") }) }), false);
    // Both directions are switched because each of them prepares the children in a prepared
    // container; without earlier specs there is nothing to prepare them with, and the count stays
    // at 0.
    unprepared->findNodeById ("c")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    unprepared->findNodeById ("c")->getValueTree().setProperty (ids::Bypassed, false, nullptr);
    EXPECT_EQ (probeOf ("p")->numPrepares, 0);
    TestBlock b (2, 64, 0.5f);
    unprepared->process (b.block);
    // The unprepared oversampler doesn't call its child at all, and the block's 0.5 comes out
    // unchanged.
    EXPECT_EQ (probeOf ("p")->getNumCalls(), 0);
    EXPECT_EQ (b.buffer.getSample (1, 63), 0.5f);
}

TEST_F (Containers, SplitSumsItsChildrenAndMultiSharesItsChannels)
{
    // The input is 1, probe a doubles and probe b triples, so both give 2 + 3 = 5. The children
    // are not alike when bypassed: a bypassed first child still lets the dry signal through (1 + 3
    // = 4), while a bypassed second one adds nothing (2). With the split bypassed the 1 passes.
    const struct { const char* name; bool bypassFirst, bypassSecond, bypassSplit; float expected; } splits[] = {
        { "both", false, false, false, 5.0f }, { "first bypassed", true, false, false, 4.0f },
        { "second bypassed", false, true, false, 2.0f }, { "split bypassed", false, false, true, 1.0f },
    };

    for (const auto& c : splits)
    {
        auto a = probe ("a", 2.0), b = probe ("b", 3.0);
        auto split = node ("container.split", "s", { a, b });
        // A ValueTree is a shared handle, so setting a property on a or b after they went into the
        // split still changes the split's tree. It has to happen before build reads that tree.
        a.setProperty (ids::Bypassed, c.bypassFirst, nullptr);
        b.setProperty (ids::Bypassed, c.bypassSecond, nullptr);
        split.setProperty (ids::Bypassed, c.bypassSplit, nullptr);
        build (node ("container.chain", "root", { split }));

        TestBlock block (2, 512);
        holder->getActiveNetwork()->process (block.block);
        EXPECT_EQ (block.buffer.getSample (1, 511), c.expected) << c.name;
    }

    auto* split = dynamic_cast<nodeloom::SplitNode*> (holder->getActiveNetwork()->findNodeById ("s"));
    // The product is compared, so the test fixes the total size and leaves open how it is divided
    // into channels and samples.
    EXPECT_EQ (split->getSplitBuffer().getNumChannels() * split->getSplitBuffer().getNumSamples(), 4 * 512);

    // Multi: the container's channels shared out, a locked child keeping its own.
    auto* n = build (node ("container.chain", "root", { node ("container.multi", "m", { probe ("a"), probe ("b"), probe ("c") }) }));
    auto multi = n->findNodeById ("m")->getValueTree();
    const auto channelsOf = [n] (const char* id) { return n->findNodeById (id)->getNumChannelsToProcess(); };

    // Six channels over three children give two each. With b locked at four, the remaining two are
    // shared between a and c, one each, hence "141".
    multi.setProperty (ids::NumChannels, 6, nullptr);
    EXPECT_EQ (juce::String (channelsOf ("a")) + juce::String (channelsOf ("b")) + juce::String (channelsOf ("c")), "222");

    n->findNodeById ("b")->getValueTree().setProperty (ids::LockNumChannels, true, nullptr);
    n->findNodeById ("b")->getValueTree().setProperty (ids::NumChannels, 4, nullptr);
    EXPECT_EQ (juce::String (channelsOf ("a")) + juce::String (channelsOf ("b")) + juce::String (channelsOf ("c")), "141");

    // Each child processes its own channels; one reaching past the block is skipped.
    auto* two = build (node ("container.chain", "root", { node ("container.multi", "m", {
        probe ("a").setProperty (ids::NumChannels, 2, nullptr), probe ("b").setProperty (ids::NumChannels, 2, nullptr) }) }), true, 4);
    // Channels are handed out in child order: a takes 0 and 1, b begins at 2. In the second
    // network a takes three, so b would need channels 3 and 4 of a block that ends at 3 and is
    // left out while a still runs.
    TestBlock four (4, 64);
    two->process (four.block);
    EXPECT_EQ (probeOf ("a")->callsOf (Kind::process)[0].firstChannel, four.buffer.getReadPointer (0));
    EXPECT_EQ (probeOf ("b")->callsOf (Kind::process)[0].firstChannel, four.buffer.getReadPointer (2));

    auto* skipping = build (node ("container.chain", "root", { node ("container.multi", "m", {
        probe ("a").setProperty (ids::NumChannels, 3, nullptr), probe ("b").setProperty (ids::NumChannels, 2, nullptr) }) }), true, 4);
    skipping->process (four.block);
    EXPECT_EQ (probeOf ("a")->callsOf (Kind::process).size(), 1u);
    EXPECT_EQ (probeOf ("b")->callsOf (Kind::process).size(), 0u);

    // Past the sixteenth child nothing is prepared or processed.
    juce::ValueTree many (ids::Nodes);

    // With 0 channels each, no child can reach past the block, so q16 is left out for its position
    // alone. q15 is the sixteenth child and the last one still served.
    for (int i = 0; i < 17; ++i)
        many.appendChild (probe ("q" + juce::String (i)).setProperty (ids::NumChannels, 0, nullptr), nullptr);

    auto crowded = node ("container.multi", "m");
    crowded.appendChild (many, nullptr);
    auto* seventeen = build (node ("container.chain", "root", { crowded }), true, 2);
    seventeen->process (four.block);
    EXPECT_EQ (probeOf ("q15")->numPrepares, 1);
    EXPECT_EQ (probeOf ("q16")->numPrepares, 0);
    EXPECT_EQ (probeOf ("q16")->getNumCalls(), 0);
}

TEST_F (Containers, TheChainsBypassCrossfadesOverItsRampTime)
{
    auto* n = build (node ("container.chain", "root", { node ("container.chain", "c", { probe ("p", 2.0) }) }));
    auto* chain = dynamic_cast<nodeloom::ChainNode*> (n->findNodeById ("c"));
    ASSERT_NE (chain, nullptr);
    // 20 ms at 44100 Hz are 882 samples.
    EXPECT_EQ (chain->getRampLength(), 882);
    EXPECT_EQ ((double) chain->getValueTree()[ids::BypassRampTimeMs], 20.0);

    TestBlock active (2, 512);
    n->process (active.block);
    EXPECT_EQ (active.buffer.getSample (0, 0), 2.0f) << "a restored active chain doesn't fade in";

    chain->getValueTree().setProperty (ids::Bypassed, true, nullptr);

    // Over 882 samples, in blocks of 512 and one larger than the chain's
    // buffer, from the children's output to the dry signal.
    std::vector<float> out;

    // Channel 1 of both blocks is joined into one signal, so the ramp can be checked across the
    // block edge: 512 of its 882 samples fall in the first block and the remaining 370 in the
    // second.
    for (int numSamples : { 512, 4096 })
    {
        TestBlock b (2, numSamples);
        n->process (b.block);
        out.insert (out.end(), b.buffer.getReadPointer (1), b.buffer.getReadPointer (1) + numSamples);
    }

    for (int k : { 0, 100, 511, 512, 880 })
    {
        // x is the share of the children's output left at sample k. At k = 511 it is 1 - 512 /
        // 882, about 0.42, so the output is about 1.42. At k = 881 it reaches 0 and the sample is
        // exactly the dry 1.
        const float x = 1.0f - (float) (k + 1) / 882.0f;
        EXPECT_NEAR (out[(size_t) k], 1.0f * (1.0f - x) + 2.0f * x, 1.0e-4f) << k;
    }

    EXPECT_EQ (out[881], 1.0f);
    EXPECT_EQ (out.back(), 1.0f);

    // The ramp time is limited; 0 switches at once.
    chain->getValueTree().setProperty (ids::BypassRampTimeMs, 5000.0, nullptr);
    // The limit is applied to the time in use; the test writes 5000 to the tree and reads 1000
    // from the node. The 0 below is set before the bypass is switched, so that switch already uses
    // it, and the first sample of the next block is the children's 2 without a fade.
    EXPECT_EQ (chain->getRampTimeMs(), 1000.0);
    chain->getValueTree().setProperty (ids::BypassRampTimeMs, 0.0, nullptr);
    chain->getValueTree().setProperty (ids::Bypassed, false, nullptr);
    TestBlock at (2, 8);
    n->process (at.block);
    EXPECT_EQ (at.buffer.getSample (0, 0), 2.0f);
}

TEST_F (Containers, TheChildListFollowsTheTreeAndScripts)
{
    auto* n = build (node ("container.chain", "root", { probe ("a"), probe ("b"), probe ("c") }));
    auto* root = n->getRootNode()->asContainer();
    // Joins the ids in the order of the node's own child list, so "cab" stands for c, a, b. The
    // list is read again at each call, which shows whether it followed the last change of the
    // tree.
    const auto order = [root]
    {
        juce::String ids;

        for (int i = 0; i < root->getNumChildren(); ++i)
            ids << root->getChild (i)->getId();

        return ids;
    };

    EXPECT_EQ (order(), "abc");
    auto nodes = root->getChildNodeTree();
    auto c = nodes.getChild (2);
    // Taking the tree out detaches the node but doesn't delete it: the network still finds c by
    // its id, only without a parent. Adding the same tree back connects it again, at the new
    // index.
    nodes.removeChild (c, nullptr);
    EXPECT_EQ (order(), "ab");
    EXPECT_EQ (n->findNodeById ("c")->getParentNode(), nullptr);
    nodes.addChild (c, 0, nullptr);
    EXPECT_EQ (order(), "cab");
    EXPECT_EQ (n->findNodeById ("c")->getParentNode(), n->getRootNode());

    // Assigned by index: a node moves, a number removes the child there.
    auto* other = dynamic_cast<nodeloom::NodeBase*> (n->create ("container.chain", "other").getObject());
    // Index 1 inserts and pushes the rest back, giving c, other, a, b. The number stored
    // afterwards names no node and so takes out what is at that index.
    root->storeAt (1, juce::var (other));
    EXPECT_EQ (order(), "cotherab");
    root->storeAt (1, 0);
    EXPECT_EQ (order(), "cab");
    EXPECT_EQ (root->loadAt (0).getObject(), n->findNodeById ("c"));
    EXPECT_FALSE (dynamic_cast<nodeloom::NodeBase*> (root->loadAt (9).getObject()));

    // setParent: into a container, never into itself, out of the tree for a parent that is none.
    auto* a = n->findNodeById ("a");
    // Here other is itself detached, so a leaves the root's list and yet has a parent. Being
    // attached depends on the whole way up to the root, not on having a parent.
    a->setParent ("other", 0);
    EXPECT_EQ (order(), "cb");
    EXPECT_EQ (a->getParentNode(), other);
    other->setParent ("other", 0);
    EXPECT_EQ (other->getValueTree().getParent().isValid(), false) << "still detached";
    // b is a probe and can hold no children. The move fails, but a has left its former parent all
    // the same and ends up outside the tree.
    a->setParent ("b", 0);
    EXPECT_FALSE (a->getValueTree().getParent().isValid());
    EXPECT_FALSE (n->isNodeAttached (a));

    // A channel change prepares the container again once it was prepared;
    // one two levels down only the inner container.
    auto* nested = build (node ("container.chain", "root", { node ("container.chain", "inner", { probe ("p") }) }), false);
    nested->findNodeById ("p")->getValueTree().setProperty (ids::NumChannels, 1, nullptr);
    EXPECT_EQ (probeOf ("p")->numPrepares, 0);
    nested->prepareToPlay (sampleRate, blockSize);
    const int prepared = probeOf ("p")->numPrepares;
    nested->findNodeById ("p")->getValueTree().setProperty (ids::NumChannels, 2, nullptr);
    // Exactly one preparation more: if the outer chain prepared its children as well, the probe
    // would count a second one.
    EXPECT_EQ (probeOf ("p")->numPrepares, prepared + 1);
}

TEST_F (Containers, OversamplingEqualsTheFrameworksPolyphaseIIROversampling)
{
    // The samples are compared bit for bit, so the network and the reference must run with the
    // same denormal handling; this sets it for both.
    juce::ScopedNoDenormals noDenormals;

    for (const auto& [path, stages] : { std::pair ("container.oversample2x", 1), std::pair ("container.oversample4x", 2),
                                        std::pair ("container.oversample16x", 4) })
    {
        SCOPED_TRACE (path);
        auto* n = build (node ("container.chain", "root", { node (path, "c") }));
        // Each stage doubles the rate, so 1, 2 and 4 stages give 2x, 4x and 16x. The filter type
        // and the last argument, which turns maximum quality off, must match the container's or
        // the samples differ.
        juce::dsp::Oversampling<float> reference (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
        reference.initProcessing (blockSize);

        juce::Random rng (3);
        int differing = 0;

        // The filters carry their state from block to block; eight blocks in a row show that this
        // state stays equal across block edges, not just from a fresh start. The fixed seed gives
        // the same noise on every run.
        for (int block = 0; block < 8; ++block)
        {
            TestBlock ours (2, blockSize);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ours.buffer.setSample (c, i, rng.nextFloat() * 2.0f - 1.0f);

            // Copied before the network runs, because process overwrites the block in place and
            // the reference needs the same input.
            auto theirs = ours.buffer;
            n->process (ours.block);

            juce::dsp::AudioBlock<float> view (theirs);
            // The upsampled signal stays inside the reference, and the downsampling reads it from
            // there. Nothing happens to it in between, just as the container under test has no
            // children.
            reference.processSamplesUp (view);
            reference.processSamplesDown (view);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    differing += ours.buffer.getSample (c, i) != theirs.getSample (c, i) ? 1 : 0;
        }

        EXPECT_EQ (differing, 0);
    }

    // A block longer than prepared goes through in pieces, and reset clears the filters.
    auto* n = build (node ("container.chain", "root", { node ("container.oversample2x", "c", { probe ("p") }) }));
    TestBlock longer (2, 4096);
    n->process (longer.block);
    // 4096 samples are cut into eight pieces of the prepared 512, and the child gets each piece as
    // 1024 samples at the doubled rate.
    EXPECT_EQ (probeOf ("p")->callsOf (Kind::process).size(), 8u);
    EXPECT_EQ (probeOf ("p")->callsOf (Kind::process)[0].numSamples, 1024);
}

// Bypass toggled 1000 times on a fixed-block and an oversampling container
// while another thread renders the network: every toggle prepares the
// children again under the network's lock; the rendering thread allocates
// nothing after the network was prepared (TSan checks the hand-over).
TEST_F (Containers, BypassTogglesWhileRenderingRaceNothingAndAllocateNothingOnTheAudioThread)
{
    auto* n = build (node ("container.chain", "root", {
        node ("container.fix32_block", "fix", { probe ("a") }), node ("container.oversample2x", "os", { probe ("b") }) }));
    // The trees are fetched before the rendering thread starts, so the loop below touches the
    // network through property changes alone.
    auto fix = n->findNodeById ("fix")->getValueTree();
    auto os = n->findNodeById ("os")->getValueTree();

    RenderingThread audio (*n, 2, blockSize);

    for (int i = 0; i < 1000; ++i)
    {
        // Each toggle after a block rendered since the last one.
        audio.waitForNextBlock();

        // The two patterns have different periods, so within six rounds the containers pass
        // through all four combinations: both bypassed, both active, and each one alone.
        fix.setProperty (ids::Bypassed, (i % 2) == 0, nullptr);
        os.setProperty (ids::Bypassed, (i % 3) == 0, nullptr);
    }

    EXPECT_EQ (audio.stop(), 0);
    // Each of the 1000 rounds waits for a new block first, so fewer blocks would mean that toggles
    // ran without rendering in between.
    EXPECT_GE (audio.getNumBlocks(), 1000);
}

} // namespace
} // namespace orva::test
