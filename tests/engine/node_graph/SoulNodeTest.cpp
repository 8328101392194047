// The patch node with the test loader libraries (gain patches): no library,
// a library of another version or outside its folder, parameters and their
// ranges, reloads, MIDI events, channel counts, failed loads and their
// texts, render results, and patch references outside the project.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/AllocationCounter.h"

#include <thread>

#include "engine/core/events/OrvaEvent.h"
#include "engine/node_graph/SoulNode.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::SoulNode;

// A juce::ValueTree is a counted handle, so taking it by value still changes the caller's node,
// and returning it lets the calls nest. The child is keyed by the ID "SoulPatch", which
// setReference looks up later.
juce::ValueTree withPatch (juce::ValueTree t, const juce::String& reference)
{
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "SoulPatch", nullptr);
    p.setProperty (ids::Value, reference, nullptr);
    t.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return t;
}

// Each test starts with an empty library folder and an existing patch folder, then picks its
// loader and patches. build makes the network, and the other helpers work on the node it left in
// "soul", so they need a build first.
struct SoulNodes : public NetworkRig
{
    // The member "project" is already constructed when this body runs, so both folders are asked
    // for with the test's project in place.
    SoulNodes()
    {
        dll = nodeloom::SoulPatchLibrary::getLibraryFolder();
        patches = FrontendHandler::getAppDataDirectory().getChildFile ("AdditionalSourceCode/soul");
        EXPECT_TRUE (patches.createDirectory());
    }

    /** The test library of that version as the loader in "dll" (replaced whole, never written over). */
    void installLoader (int version, const juce::File& target = {})
    {
        // Only 4100 picks the library of the other version; any other number gives the standard
        // one. An empty target means the expected file name inside "dll".
        const juce::File source (version == 4100 ? OV_FAKE_SOUL_LOADER_4100 : OV_FAKE_SOUL_LOADER);
        const auto file = target == juce::File() ? dll.getChildFile (SoulNode::fileNameForTests()) : target;
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The copy goes to a neighbour first and is then moved into place. Copying straight over
        // the file could change a library that is still mapped into the process.
        const auto temporary = file.getSiblingFile ("loader.tmp");
        ASSERT_TRUE (source.copyFileTo (temporary));
        ASSERT_TRUE (temporary.moveFileTo (file));
    }

    // An ASSERT in a void helper leaves only the helper, so the test itself goes on after a failed
    // write.
    void writePatch (const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE (patches.getChildFile (name).replaceWithText (text));
    }

    /** chain { the node "soul" } of numChannels, prepared. */
    SoulNode* build (const juce::String& reference = "{PROJECT_FOLDER}soul/patch.soulpatch", int numChannels = 2)
    {
        auto root = node ("container.chain", "root", { withPatch (node ("core.soul", "soul"), reference) });
        network = restore (root);
        EXPECT_NE (network, nullptr);

        // EXPECT does not stop, and ASSERT cannot be used in a function that returns a value, so a
        // failed restore has to leave by hand.
        if (network == nullptr)
            return nullptr;

        // The channel count is set before the prepare because the load compares it with the
        // patch's inputs and outputs.
        network->setNumChannels (numChannels);
        soul = find<SoulNode> (network, "soul");
        EXPECT_NE (soul, nullptr);
        // Restoring the tree loads nothing yet; the patch is loaded by the prepare below, which
        // ends in ready or error.
        EXPECT_EQ (soul->getState(), SoulNode::waitingForPrepare);
        network->prepareToPlay (sampleRate, blockSize);
        return soul;
    }

    // Changes the property in the live tree. The reload has run by the time this returns: tests
    // read the new state on the next line.
    void setReference (const juce::String& reference)
    {
        soul->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "SoulPatch")
            .setProperty (ids::Value, reference, nullptr);
    }

    // Writes the value into the parameter's tree, not into the node. An id the loaded patch does
    // not have fails the test with that id in the message.
    void setParameter (const char* id, double value)
    {
        auto* p = soul->getParameter (juce::String (id));
        ASSERT_NE (p, nullptr) << id;
        p->getValueTree().setProperty (ids::Value, value, nullptr);
    }

    /** A block of 0.8 through the network: its first two samples of channel 0. */
    std::pair<float, float> render (int numChannels = 2, int numSamples = 64)
    {
        // A patch of gain g turns the constant 0.8 into 0.8 * g, and a node that passes the signal
        // leaves exactly 0.8f. Two samples are returned because a patch that counts MIDI marks
        // only the first.
        TestBlock b (numChannels, numSamples, 0.8f);
        network->process (b.block);
        return { b.buffer.getSample (0, 0), b.buffer.getSample (0, 1) };
    }

    // The ids come in list order, so comparisons with a literal array check the order too.
    juce::StringArray parameterIds() const
    {
        juce::StringArray result;

        for (auto* p : soul->getParameterList())
            result.add (p->getId());

        return result;
    }

    juce::File dll, patches;
    // Both pointers are borrowed and are replaced by each build; neither may be used after the
    // network has been restored to something else.
    DspNetwork* network = nullptr;
    SoulNode* soul = nullptr;
    // Declared last, so it is set up after the rig's controller and goes away before it.
    ScopedProjectHandler project { controller };
};

TEST_F (SoulNodes, WithoutALoaderTheNodeFailsAndPassesTheSignalToTheBit)
{
    // The patch exists, so the missing library is the one reason left for the error.
    writePatch ("patch.soulpatch", "parameters=A");
    ASSERT_NE (build(), nullptr);
    EXPECT_EQ (soul->getState(), SoulNode::error);
    EXPECT_TRUE (soul->getLastError().startsWith ("Can't find Soul DLL at " + dll.getChildFile (SoulNode::fileNameForTests()).getFullPathName()))
        << soul->getLastError();

    const auto [a, b] = render();
    EXPECT_EQ (a, 0.8f);
    EXPECT_EQ (b, 0.8f);
}

// A library is loaded only as a regular file of "dll" that answers the version.
TEST_F (SoulNodes, ALoaderOfAnotherVersionOrOutsideTheFolderCountsAsMissing)
{
    writePatch ("patch.soulpatch", "parameters=A");
    const auto name = SoulNode::fileNameForTests();

    // Each case puts a file somewhere the node must not accept it from, or puts the wrong version
    // in the right place.
    struct Case { const char* what; std::function<void()> place; };
    const Case cases[] = {
        { "version 4100", [&] { installLoader (4100); } },
        { "beside the folder", [&] { installLoader (4101, dll.getSiblingFile (name)); } },
        { "in a sub-folder", [&] { installLoader (4101, dll.getChildFile ("sub").getChildFile (name)); } },
        { "a link out", [&] { installLoader (4101, dll.getSiblingFile ("elsewhere.so"));
                              // The link has the expected name inside the folder, but the file it
                              // leads to lies outside.
                              ASSERT_TRUE (dll.getSiblingFile ("elsewhere.so").createSymbolicLink (dll.getChildFile (name), true)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes what the last case left in the folder. The file beside it needs its own delete,
        // as the second case puts one there.
        dll.deleteRecursively();
        dll.getSiblingFile (name).deleteFile();
        // installLoader creates only the folder of its target. Without this line the case "beside
        // the folder" would test a missing folder instead of a misplaced file.
        ASSERT_TRUE (dll.createDirectory());
        c.place();
        ASSERT_NE (build(), nullptr);
        EXPECT_EQ (soul->getState(), SoulNode::error);
        EXPECT_TRUE (soul->getLastError().startsWith ("Can't find Soul DLL at ")) << soul->getLastError();
        EXPECT_EQ (render().first, 0.8f);
        // Drops the network, and the node with it, before the next case deletes the files.
        restore ({});
    }

    // The right one in its place plays.
    dll.deleteRecursively();
    installLoader (4101);
    ASSERT_NE (build(), nullptr);
    EXPECT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
}

TEST_F (SoulNodes, APatchsParametersBecomeNodeParametersWithTheirRangesAndAReloadRemovesTheRest)
{
    installLoader (4101);
    writePatch ("ab.soulpatch", "parameters=A,B");
    writePatch ("a.soulpatch", "parameters=A");
    ASSERT_NE (build ("{PROJECT_FOLDER}soul/ab.soulpatch"), nullptr);
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
    EXPECT_EQ (soul->getPatchName(), "ab.soulpatch");
    // After the load the node's own parameter list holds exactly what the patch declares, in the
    // patch's order.
    EXPECT_EQ (parameterIds(), (juce::StringArray { "A", "B" }));
    EXPECT_TRUE (FrontendHandler::getAppDataDirectory().getChildFile ("Binaries/soul_cache/fake_patch.cache").existsAsFile())
        << "the compiled patch is kept";

    const auto a = nodeloom::RangeHelpers::getDoubleRange (soul->getParameter (juce::String ("A"))->getValueTree());
    const auto b = nodeloom::RangeHelpers::getDoubleRange (soul->getParameter (juce::String ("B"))->getValueTree());
    EXPECT_EQ (a.start, 0.0);
    EXPECT_EQ (a.end, 1.0);
    // 0.01 has no exact binary form, so it gets a tolerance; the other limits and B's step of 0.5
    // are exact and compared as such.
    EXPECT_NEAR (a.interval, 0.01, 1.0e-7);
    EXPECT_EQ (b.start, -1.0);
    EXPECT_EQ (b.end, 2.0);
    EXPECT_EQ (b.interval, 0.5);

    // The gain is A * B.
    setParameter ("A", 0.5);
    // With A at 0.5 and B at 1 the gain is 0.5, so 0.8 becomes 0.4. B at 2 brings the gain to 1
    // and the output back to 0.8.
    setParameter ("B", 1.0);
    EXPECT_EQ (render().first, 0.4f);
    setParameter ("B", 2.0);
    EXPECT_EQ (render().first, 0.8f);

    setReference ("{PROJECT_FOLDER}soul/a.soulpatch");
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
    // B has left the node's list, while the check below shows its child still in the parameter
    // tree.
    EXPECT_EQ (parameterIds(), (juce::StringArray { "A" }));
    EXPECT_TRUE (soul->getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, "B").isValid())
        << "the tree stays";
    // A kept its 0.5 across the reload and B's 2 no longer counts: 0.8 * 0.5 is 0.4, where both
    // together would still give 0.8.
    EXPECT_EQ (render().first, 0.4f);
}

TEST_F (SoulNodes, OfTwoHundredEventsInABlockTheFirst128ReachThePatch)
{
    installLoader (4101);
    writePatch ("patch.soulpatch", "parameters=A\ncountMidi=1");
    ASSERT_NE (build(), nullptr);
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
    setParameter ("A", 1.0);

    // More events than one block takes, with time stamps running 0 to 63 again and again so that
    // all lie inside the 64 samples.
    for (int i = 0; i < 200; ++i)
    {
        OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
        e.setTimeStamp (i % 64);
        soul->handleEvent (e);
    }

    const auto [first, second] = render();
    // The test patch adds 0.001 to the first sample for each event it received, so 128 events give
    // 0.128 and all 200 would give 0.2. The sum is rounded, hence the float comparison.
    EXPECT_FLOAT_EQ (first, 0.8f + 0.128f);
    EXPECT_EQ (second, 0.8f);

    // The next block starts empty.
    EXPECT_EQ (render().first, 0.8f);
}

TEST_F (SoulNodes, FailedLoadsKeepTheirReasonAndPassTheSignal)
{
    installLoader (4101);

    struct Case { const char* patch; int numChannels; const char* reason; };
    // The text gives the patch's inputs/outputs first and the network's second, so a patch with
    // one input and two outputs in a mono network reads 1/2 against 1/1. The null entry writes no
    // patch at all.
    const Case cases[] = {
        { "inputs=1\noutputs=2", 1, "Channel mismatch: 1/2. Expected: 1/1" },
        { "inputs=2\noutputs=2", 1, "Channel mismatch: 2/2. Expected: 1/1" },
        { "playable=0", 2, "Can't play soul patch patch.soulpatch" },
        { nullptr, 2, "Can't find soul patch patch.soulpatch" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // Without the delete, the null case would find the patch of the case before it.
        patches.getChildFile ("patch.soulpatch").deleteFile();

        if (c.patch != nullptr)
            writePatch ("patch.soulpatch", c.patch);

        ASSERT_NE (build ("{PROJECT_FOLDER}soul/patch.soulpatch", c.numChannels), nullptr);
        EXPECT_EQ (soul->getState(), SoulNode::error);
        EXPECT_EQ (soul->getLastError(), c.reason);
        EXPECT_EQ (render (c.numChannels).first, 0.8f);
    }

    // The 1-in 2-out patch plays once the network has two channels, and reads only the first.
    writePatch ("patch.soulpatch", "inputs=1\noutputs=2\nparameters=A");
    ASSERT_NE (build ("{PROJECT_FOLDER}soul/patch.soulpatch", 1), nullptr);
    EXPECT_EQ (soul->getState(), SoulNode::error);
    // An error is not final: after the channel count changes, another prepare tries the load
    // again.
    network->setNumChannels (2);
    network->prepareToPlay (sampleRate, blockSize);
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
    setParameter ("A", 1.0);

    TestBlock b (2, 8, 0.8f);
    // The second channel starts at 0.3, so an output of 0.8 there can only have come from the
    // first channel.
    b.buffer.setSample (1, 0, 0.3f);
    network->process (b.block);
    EXPECT_EQ (b.buffer.getSample (0, 0), 0.8f);
    EXPECT_EQ (b.buffer.getSample (1, 0), 0.8f) << "the second channel is the first one's";
}

TEST_F (SoulNodes, ARenderResultOfOneOrTwoStopsThePatch)
{
    installLoader (4101);

    for (const auto& [result, state] : { std::pair<int, SoulNode::State> { 1, SoulNode::idle }, { 2, SoulNode::error } })
    {
        SCOPED_TRACE (result);
        writePatch ("patch.soulpatch", "render=" + juce::String (result));
        ASSERT_NE (build(), nullptr);
        ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
        // The patch returns its result during this block, which changes the state. The signal is
        // checked on the following block, when the patch has stopped.
        render();
        EXPECT_EQ (soul->getState(), state);
        EXPECT_EQ (render().first, 0.8f);
    }
}

TEST_F (SoulNodes, OnlyPatchesOfTheProjectOrAnExpansionAreRead)
{
    installLoader (4101);
    writePatch ("patch.soulpatch", "parameters=A");
    // A valid patch directly in the app data folder, one level above what {PROJECT_FOLDER} stands
    // for. The reference through soul/../../ resolves to it, so the refusal is due to its place
    // and not to a missing file.
    ASSERT_TRUE (patches.getParentDirectory().getSiblingFile ("outside.soulpatch").replaceWithText ("parameters=A"));

    for (const char* reference : { "/etc/hosts", "{PROJECT_FOLDER}../../outside.soulpatch", "{PROJECT_FOLDER}soul/../../outside.soulpatch", "" })
    {
        SCOPED_TRACE (reference);
        ASSERT_NE (build (reference), nullptr);
        EXPECT_EQ (soul->getState(), SoulNode::error);
        // These texts tell a refused reference from a patch that was allowed but not found, which
        // reads "Can't find soul patch".
        EXPECT_TRUE (soul->getLastError().startsWith ("SoulPatch ")) << soul->getLastError();
        EXPECT_TRUE (soul->getLastError().contains ("refused")) << soul->getLastError();
    }

    // The patch reads the project's files through its folder, never above it.
    nodeloom::VirtualOrvaFile file (patches.getChildFile ("patch.soulpatch"), patches.getParentDirectory());
    ASSERT_TRUE (file.hasContent());
    // Each pointer the virtual files hand back goes straight into a Ref, including those expected
    // to be null.
    auto folder = platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (file.getParent());
    ASSERT_TRUE (folder);
    // The folder is soul, so two steps up leave AdditionalSourceCode, the root given to the file
    // above. An absolute path is turned down as well.
    EXPECT_EQ (platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (folder->getChildFile ("../../x")).get(), nullptr);
    EXPECT_EQ (platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (folder->getChildFile ("/etc/hosts")).get(), nullptr);
    auto sibling = platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (folder->getChildFile ("patch.soulpatch"));
    ASSERT_TRUE (sibling);
    // "parameters=A" is 12 bytes, written without a line end.
    EXPECT_EQ (sibling->getSize(), 12);
    // This is the root itself, which can still be reached from soul but has no parent to give.
    auto top = platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (folder->getParent());
    ASSERT_TRUE (top);
    EXPECT_EQ (platform::soulpatch::Ref<platform::soulpatch::VirtualFile>::adopt (top->getParent()).get(), nullptr);
}

// Reloads swap players and parameters while another thread renders and
// sends events: the renderer never waits for a swap and allocates nothing,
// and nothing it uses is freed under it (the sanitizers see that).
TEST_F (SoulNodes, ReloadsWhileAnotherThreadRendersFreeNothingInUse)
{
    installLoader (4101);
    // The two patches differ in their parameters and in MIDI counting, so every swap changes both
    // under the renderer.
    writePatch ("ab.soulpatch", "parameters=A,B\ncountMidi=1");
    writePatch ("a.soulpatch", "parameters=A");
    ASSERT_NE (build ("{PROJECT_FOLDER}soul/ab.soulpatch"), nullptr);
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();

    // The audio thread: events, then the block, as a MIDI chain sends them.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, allocations { 0 };
    std::thread audio ([&]
    {
        // The block's buffer is allocated before the counter starts, so it does not count against
        // the renderer.
        TestBlock b (2, 32);
        const ScopedAllocationCounter counter;

        while (running.load())
        {
            for (int i = 0; i < 3; ++i)
            {
                OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
                soul->handleEvent (e);
            }

            network->process (b.block);
            blocks.fetch_add (1);
        }

        // Read inside the thread after its last block, while the counter still exists.
        allocations = counter.get();
    });

    for (int i = 0; i < 40; ++i)
    {
        setReference (i % 2 == 0 ? "{PROJECT_FOLDER}soul/a.soulpatch" : "{PROJECT_FOLDER}soul/ab.soulpatch");
        // EXPECT and not ASSERT: leaving the test here would destroy a thread that is still
        // joinable, which ends the process.
        EXPECT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();
        setParameter ("A", (i % 10) / 10.0);

        // Waits until at least one more block has ended, so the reloads cannot all slip past
        // between two blocks.
        const int seen = blocks.load();

        while (blocks.load() == seen)
            std::this_thread::yield();
    }

    running = false;
    audio.join();
    EXPECT_EQ (allocations.load(), 0);
    // The last round is i = 39, which is odd and so loads ab.soulpatch.
    EXPECT_EQ (parameterIds(), (juce::StringArray { "A", "B" }));
}

// In a script synthesiser's network every voice gets a player of its own,
// and a parameter set outside the voices reaches all of them.
struct PolySoulNodes : public ScriptModuleRig
{
    ScopedProjectHandler project { controller };
};

TEST_F (PolySoulNodes, EveryVoiceHasAPlayerAndAParameterSetOutsideReachesAll)
{
    const auto dll = nodeloom::SoulPatchLibrary::getLibraryFolder();
    ASSERT_TRUE (dll.createDirectory());
    ASSERT_TRUE (juce::File (OV_FAKE_SOUL_LOADER).copyFileTo (dll.getChildFile (SoulNode::fileNameForTests())));
    const auto patch = FrontendHandler::getAppDataDirectory().getChildFile ("AdditionalSourceCode/soul/patch.soulpatch");
    ASSERT_TRUE (patch.getParentDirectory().createDirectory());
    ASSERT_TRUE (patch.replaceWithText ("parameters=A"));

    auto* synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
    synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", {
        withPatch (node ("core.soul", "soul"), "{PROJECT_FOLDER}soul/patch.soulpatch") })) }));
    auto* network = synth->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    // Only a polyphonic network has separate voices to test, so anything else stops the test here.
    ASSERT_TRUE (network->isPolyphonic());
    network->prepareToPlay (44100.0, 512);
    auto* soul = dynamic_cast<SoulNode*> (network->findNodeById ("soul"));
    ASSERT_NE (soul, nullptr);
    ASSERT_EQ (soul->getState(), SoulNode::ready) << soul->getLastError();

    // Written with no voice active, so the value is meant for every voice and not for a single
    // one.
    soul->getParameter (juce::String ("A"))->getValueTree().setProperty (ids::Value, 0.5, nullptr);

    for (int voice : { 0, 7, 255 })
    {
        SCOPED_TRACE (voice);
        TestBlock b (2, 16, 0.8f);
        network->processVoice (voice, b.block);
        EXPECT_EQ (b.buffer.getSample (0, 0), 0.4f);
        // The last sample of the other channel shows that the new gain holds for the whole block
        // on both channels.
        EXPECT_EQ (b.buffer.getSample (1, 15), 0.4f);
    }
}

} // namespace
} // namespace orva::test
