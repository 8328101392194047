/*
 * Loads and clears presets on a controller whose root records what it renders, then checks the
 * module tree, the messages shown and the state left behind. Presets come from a second engine
 * that builds a small tree and exports it. With no audio running, a load is finished when the call
 * returns, so those tests check straight away. With a Driver thread calling the render entry, the
 * load is asynchronous: the test pumps the message loop until counters move, and stops the driver
 * before reading the recorded blocks. The fixture collects each message window in a list instead
 * of showing it.
 */
#include <gtest/gtest.h>

#include "engine/core/services/MessageWindow.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::test {
namespace {

/** A recording root whose next restore can be made to fail after it built its modules. */
class PresetChain : public RecordingChain
{
public:
    using RecordingChain::RecordingChain;

    // The base restore runs first, so the exception leaves a tree that is already built and that
    // the loader has to clear away. Reading the flag also lowers it, so arming it once fails one
    // restore and the next succeeds.
    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        RecordingChain::restoreFromValueTree (v);

        if (failNextRestore.exchange (false))
            throw juce::String ("Broken module");
    }

    // Atomic because the test thread sets it while the restore may run on the loading thread.
    std::atomic<bool> failNextRestore { false };
};

// A Driver holds a reference to its controller, so declare it after the controller: locals are
// destroyed in reverse order and the thread is joined first.
class PresetController : public ControllerWithRoot<PresetChain>
{
};

/** Calls the render entry like an audio device on its own thread. */
class Driver
{
public:
    explicit Driver (PresetController& c) : mc (c) {}
    // A failed ASSERT returns early from a test, past its own stop() call. Joining here covers
    // that path, since destroying a joinable std::thread terminates the process.
    ~Driver() { stop(); }

    void start()
    {
        // Set before the thread exists, otherwise the loop could see false and end without
        // rendering. Call start() only when no thread is running, as assigning to a joinable
        // std::thread terminates the process.
        running = true;
        thread = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 256);
            juce::MidiBuffer midi;

            while (running)
            {
                // Each block starts from silence, so a magnitude above zero was written by this
                // call and is not left over from the last one.
                buffer.clear();
                mc.processBlock (buffer, midi);
                const bool loud = buffer.getMagnitude (0, 256) > 0.0f;
                ++(loud ? numLoud : numSilent);
                // 256 samples at 44100 Hz last about 5.8 ms, so a 2 ms pause runs the engine
                // faster than real time while still leaving the processor to the other threads.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    // Can be called twice: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing more.
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> numLoud { 0 }, numSilent { 0 };

private:
    PresetController& mc;
    std::atomic<bool> running { false };
    std::thread thread;
};

struct ShownMessage
{
    juce::String title, text;
    int icon = -1;
};

/** A preset of nested containers, made by a second engine: Outer > Inner > Sine. */
juce::ValueTree makeNestedPreset (const juce::String& rootId = "Nested Root")
{
    // This engine is gone when the function returns. The exported tree is reference-counted data
    // and outlives it.
    SynthController source;
    auto& root = source.getChain();
    root.setId (rootId);

    auto* outer = new ModulatorSynthChain (&source, "Outer", 8);
    root.getHandler()->add (outer, nullptr);

    auto* inner = new ModulatorSynthChain (&source, "Inner", 8);
    outer->getHandler()->add (inner, nullptr);

    // The containers are constructed directly, but the Sine comes from its parent's factory, which
    // first turns the type name into an index.
    auto* factory = inner->getFactoryType();
    inner->getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"), nullptr);

    return root.exportAsValueTree();
}

// Lists the ids in the iterator's order, root first and parents before their children, so
// comparing with a flat list also checks the nesting order.
juce::StringArray getIds (Processor* root)
{
    juce::StringArray ids;
    Processor::Iterator<ModulatorSynth> it (root);

    while (auto* p = it.getNextProcessor())
        ids.add (p->getId());

    return ids;
}

// Adds one for each matching event, so two in the same block count as 2. firstIndex receives the
// index of the first block with a match, or -1 if there is none.
int countAllNotesOffBlocks (const std::vector<RecordingChain::Block>& blocks, int& firstIndex)
{
    int count = 0;
    firstIndex = -1;

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        // Looks at no more than the first eight events of a block, even if numEvents is larger.
        for (int e = 0; e < juce::jmin (8, blocks[(size_t) i].numEvents); ++e)
        {
            if (blocks[(size_t) i].events[e].isAllNotesOff())
            {
                if (firstIndex < 0)
                    firstIndex = i;

                ++count;
            }
        }
    }

    return count;
}

class PresetLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int icon)
        {
            shown.push_back ({ title, text, icon });
        });
    }

    void TearDown() override
    {
        // The presenter captured the fixture's address, so it must be replaced before the fixture
        // is destroyed.
        setMessageWindowPresenter ({});
    }

    std::vector<ShownMessage> shown;
};

} // namespace

//==============================================================================
TEST_F (PresetLoadingTest, TreesThatAreNoContainerAreRefusedWithTheMessageWindow)
{
    PresetController mc;
    mc.getChain().getHandler()->add (new ModulatorSynthChain (&mc, "Kept", 8), nullptr);

    juce::ValueTree wrongType ("Processor");
    wrongType.setProperty ("Type", "ModulatorSynthChain", nullptr);

    juce::ValueTree wrongCase ("Processor");
    wrongCase.setProperty ("Type", "synthchain", nullptr);

    // Four ways to be refused: an invalid tree, a different type name, a name in lower case and a
    // node with no Type at all.
    const juce::ValueTree cases[] = { juce::ValueTree(), wrongType, wrongCase, juce::ValueTree ("Processor") };

    for (const auto& tree : cases)
    {
        shown.clear();
        mc.loadPresetFromValueTree (tree);

        // An ASSERT, because the next lines index shown[0]. The message has to arrive within the
        // call, as nothing pumps the loop here.
        ASSERT_EQ (shown.size(), 1u) << tree.toXmlString();
        EXPECT_EQ (shown[0].title, "No valid container");
        EXPECT_EQ (shown[0].text, "This preset is not a container file");
        EXPECT_EQ (shown[0].icon, 3);
        // The refusal must come before any clearing, so the existing child is still there after
        // each case.
        EXPECT_EQ (getIds (&mc.getChain()), juce::StringArray ({ "Master Chain", "Kept" }));
    }
}

TEST_F (PresetLoadingTest, RootIdComesFromThePresetOrIsMainSynthChain)
{
    struct Case
    {
        bool withId;
        const char* expected;
    };

    for (const auto& c : { Case { true, "Nested Root" }, Case { false, "MainSynthChain" } })
    {
        PresetController mc;
        auto preset = makeNestedPreset();

        // Without an ID in the preset, the root is expected to take the fallback name and not keep
        // "Master Chain".
        if (! c.withId)
            preset.removeProperty ("ID", nullptr);

        // No audio has run: the load happens at once.
        mc.loadPresetFromValueTree (preset);

        EXPECT_TRUE (shown.empty());
        EXPECT_EQ (getIds (&mc.getChain()), juce::StringArray ({ c.expected, "Outer", "Inner", "Sine" }));
        EXPECT_FALSE (mc.isLoadingPreset());
        // Never prepared: the last step shown is the compilation.
        EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "Compiling scripts...");
    }
}

TEST_F (PresetLoadingTest, LoadWhileAudioRunsFadesOutReplacesTheTreeAndResumesWithOneAllNotesOff)
{
    PresetController mc;
    mc.prepareToPlay (44100.0, 256);
    mc.getChain().getHandler()->add (new ModulatorSynthChain (&mc, "Old", 8), nullptr);
    // The drone gives the root audible output without any notes. The waits below count loud
    // blocks, so they would time out in silence.
    mc.getChain().droneEnabled = true;
    mc.getChain().fadeBlocks = 4;

    const auto preset = makeNestedPreset();

    Driver driver (mc);
    driver.start();
    ASSERT_TRUE (pumpUntil ([&] { return driver.numLoud.load() > 5; }));

    const int killsBefore = mc.getChain().numKills.load();
    mc.loadPresetFromValueTree (preset);

    // The load waits for the fade-out, runs on the loading thread and resumes the audio.
    ASSERT_TRUE (pumpUntil ([&] { return mc.getChain().numKills.load() > killsBefore; }));
    // The kill count is awaited first, so the idle state found here is the one after the load and
    // not the one before it.
    ASSERT_TRUE (pumpUntil ([&] { return mc.getKillStateHandler().hasNoPendingTickets()
                                         && ! mc.getSampleManager().isPreloading(); }, 20000));
    // Counting from this point shows that sound came back after the load, as earlier loud blocks
    // are not included.
    const int loudBefore = driver.numLoud.load();
    ASSERT_TRUE (pumpUntil ([&] { return driver.numLoud.load() > loudBefore + 5; }));
    // Joining the thread first makes it safe to read the plain vector of blocks that rendering
    // fills.
    driver.stop();

    EXPECT_GT (driver.numSilent.load(), 0);
    EXPECT_EQ (getIds (&mc.getChain()), juce::StringArray ({ "Nested Root", "Outer", "Inner", "Sine" }));
    EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "Initialising audio...");

    int first = -1;
    EXPECT_EQ (countAllNotesOffBlocks (mc.getChain().blocks, first), 1);
    // Rules out -1, which would be a bad index below, and also block 0, since several blocks were
    // rendered before the load began.
    ASSERT_GT (first, 0);
    EXPECT_EQ (mc.getChain().blocks[(size_t) first].numEvents, 1);
    EXPECT_TRUE (shown.empty());

    // The old modules are deleted on the message thread once the audio runs again.
    EXPECT_TRUE (pumpUntil ([&] { return findFirstProcessorWithId (&mc.getChain(), "Old") == nullptr; }));
}

TEST_F (PresetLoadingTest, AFailedLoadIsReportedAndLeavesAClearedTree)
{
    // Without audio the restore throws inside the call, with audio it throws during the
    // asynchronous load. Both paths must end in the same report and the same empty tree.
    for (const bool audioRuns : { false, true })
    {
        shown.clear();
        PresetController mc;
        mc.prepareToPlay (44100.0, 256);
        mc.getChain().getHandler()->add (new ModulatorSynthChain (&mc, "Old", 8), nullptr);
        // Arms this root alone. makeNestedPreset() builds its tree in a separate engine, which the
        // flag does not touch.
        mc.getChain().failNextRestore = true;

        Driver driver (mc);

        if (audioRuns)
        {
            driver.start();
            // No drone is enabled here, so silent blocks count as well: the sum only shows that
            // the thread is rendering.
            ASSERT_TRUE (pumpUntil ([&] { return driver.numLoud.load() + driver.numSilent.load() > 5; }));
        }

        mc.loadPresetFromValueTree (makeNestedPreset());

        ASSERT_TRUE (pumpUntil ([&] { return ! shown.empty(); }, 20000)) << "audio runs: " << audioRuns;
        ASSERT_TRUE (pumpUntil ([&] { return mc.getKillStateHandler().hasNoPendingTickets(); }));

        if (audioRuns)
        {
            // At least four more blocks must be rendered, which shows that a failed load does not
            // leave the audio stopped. It also lets the all-notes-off event be recorded before it
            // is counted below.
            const int blocksBefore = mc.getChain().numRenderedBlocks.load();
            ASSERT_TRUE (pumpUntil ([&] { return mc.getChain().numRenderedBlocks.load() > blocksBefore + 3; }));
            driver.stop();
        }

        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0].title, "Preset load failed");
        EXPECT_TRUE (shown[0].text.contains ("Broken module")) << shown[0].text;
        EXPECT_EQ (shown[0].icon, 3);

        // Nothing of the half-built tree is left, and the flag is down again.
        EXPECT_EQ (mc.getChain().getNumChildSynths(), 0);
        EXPECT_EQ (getIds (&mc.getChain()).size(), 1);
        EXPECT_FALSE (mc.isLoadingPreset());

        if (audioRuns)
        {
            int first = -1;
            EXPECT_EQ (countAllNotesOffBlocks (mc.getChain().blocks, first), 1);
        }
    }
}

TEST_F (PresetLoadingTest, LoadingPreparesWithTheHostRateUnderOversampling)
{
    PresetController mc;
    mc.prepareToPlay (44100.0, 512);
    mc.setMinimumSampleRate (88200.0);
    ASSERT_EQ (mc.getOversamplingFactor(), 2);

    mc.loadPresetFromValueTree (makeNestedPreset());

    // The factor of 2 must be applied once to the host values: 44100 * 2 = 88200 and 512 * 2 =
    // 1024. Starting from the already doubled block size would give 2048.
    EXPECT_EQ (mc.getMainSampleRate(), 88200.0);
    EXPECT_EQ (mc.getMaximumBlockSize(), 1024);
    EXPECT_EQ (mc.getChain().getSampleRate(), 88200.0);
    EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "Initialising audio...");
}

TEST_F (PresetLoadingTest, MacrosAreRestoredWithTheirValues)
{
    auto preset = makeNestedPreset();
    {
        SynthController source;
        source.getChain().restoreFromValueTree (preset);
        auto* macro = source.getChain().getMacroControlData (2);
        macro->setMacroName ("Brightness");
        source.getChain().setMacroControl (2, 64.0f, juce::dontSendNotification);
        // Replaces the preset with one that also carries the macro. The inner scope then destroys
        // the source engine, so the values checked below can only come from the tree.
        preset = source.getChain().exportAsValueTree();
    }

    PresetController mc;
    mc.loadPresetFromValueTree (preset);

    auto* macro = mc.getChain().getMacroControlData (2);
    ASSERT_NE (macro, nullptr);
    EXPECT_EQ (macro->getMacroName(), "Brightness");
    EXPECT_EQ (macro->getCurrentValue(), 64.0f);
}

TEST_F (PresetLoadingTest, ClearPresetResetsTheTreeAndThePresetState)
{
    // Everything is first moved away from its cleared state, otherwise the checks after
    // clearPreset() would pass without any reset.
    PresetController mc;
    auto& chain = mc.getChain();
    chain.restoreFromValueTree (makeNestedPreset());
    chain.getMatrix().setNumSourceChannels (4);
    chain.setIconColour (0xff00ff00);
    chain.setInternalAttribute (0, 0.5f);
    mc.getKeyboardState().setColourForSingleKey (60, juce::Colours::red);
    mc.getGlobalVariableObject()->setProperty ("x", 1);
    juce::ValueTree undoable ("Undoable");
    // Setting the property through the undo manager gives it a step to undo, which the ASSERT
    // confirms before the history is cleared.
    undoable.setProperty ("v", 1, mc.getControlUndoManager());
    ASSERT_TRUE (mc.getControlUndoManager()->canUndo());

    mc.clearPreset();

    EXPECT_EQ (chain.getNumChildSynths(), 0);
    EXPECT_EQ (chain.getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (chain.getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (chain.getIconColour(), 0u);
    EXPECT_EQ (chain.getAttribute (0), chain.getDefaultValue (0));
    EXPECT_EQ (mc.getKeyboardState().getColourForSingleKey (60), juce::Colour (0x00000000));
    EXPECT_TRUE (mc.getGlobalVariableObject()->getProperties().isEmpty());
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());

    // The internal chains are the root's first children, so these indices stay valid after the
    // child synths have been removed.
    for (int i = 0; i < ModulatorSynth::numInternalChains; ++i)
        EXPECT_FALSE (chain.getChildProcessor (i)->getEditorState (Processor::Visible)) << i;

    // The removed modules go on the message thread.
    EXPECT_TRUE (pumpUntil ([&] { return findFirstProcessorWithId (&chain, "Outer") == nullptr; }));
}

} // namespace orva::test
