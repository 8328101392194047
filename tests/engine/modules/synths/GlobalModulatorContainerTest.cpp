/*
 * Renders a global modulator container by hand, one block at a time, and reads back what it stored
 * for each modulator. Modulators go in through the container's modulator chain, which rebuilds the
 * container's lists; a render call then fills the values, which are looked up by modulator pointer
 * and by note or offset. The container has to be prepared before the first render, which the
 * fixture does. One case moves rendering to a second thread, where the audio lock guards each
 * block while the test thread edits the chain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/TestHelpers.h"

namespace orva {
namespace {

// Time-variant values come one per 8 samples, so a block of 256 samples holds 32 of them.
constexpr int containerBlock = 256;

// Velocity is fixed at 100, which a modulator that takes velocity turns into 100/127; a test that
// needs another sets it on the returned event.
OrvaEvent containerNoteOn (int note, int id)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, 100, 1);
    e.setEventId ((uint16_t) id);
    return e;
}

class GlobalModulatorContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container = std::make_unique<GlobalModulatorContainer> (&mc, "Global", 8);
        container->prepareToPlay (44100.0, containerBlock);
        out.setSize (2, containerBlock);
    }

    // Runs one block with the given events, or with none to let held notes continue. Clearing the
    // output first means a magnitude measured afterwards covers this block alone.
    void render (std::initializer_list<OrvaEvent> events = {})
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        out.clear();
        container->renderNextBlockWithModulators (out, buffer);
    }

    // Hands the modulator to the chain and returns the same pointer with its concrete type, so a
    // test can set its fields and use it as the lookup key later.
    template <typename T>
    T* add (T* m)
    {
        container->getModulatorChain()->getHandler()->add (m, nullptr);
        return m;
    }

    // Declared before the container, which is built on its address: members are destroyed in
    // reverse order, so the container goes first.
    test::SynthController mc;
    std::unique_ptr<GlobalModulatorContainer> container;
    juce::AudioSampleBuffer out;
};

TEST_F (GlobalModulatorContainerTest, ChainIdentityAndSetup)
{
    EXPECT_EQ (container->getType().toString(), "GlobalModulatorContainer");
    EXPECT_EQ (container->getName(), "Global Modulator Container");
    EXPECT_EQ (container->getNumChildProcessors(), 4);

    auto* chain = container->getModulatorChain();
    EXPECT_EQ (container->getChildProcessor (1), chain);
    EXPECT_EQ (chain->getId(), "Global Modulators");
    EXPECT_EQ (chain->getColour().getARGB(), 0xFF88A3A8u);
    EXPECT_EQ (chain->getModulatorHandler().valueToTextConverter (0.3f), "Not assigned");

    // Global modulators can't live inside the container.
    EXPECT_FALSE (chain->getFactoryType()->allowType ("GlobalTimeVariantModulator"));
    EXPECT_TRUE (chain->getFactoryType()->allowType ("LFO"));

    EXPECT_TRUE (container->isChainDisabled (ModulatorSynth::PitchModulation));
    EXPECT_TRUE (container->isChainDisabled (ModulatorSynth::EffectChain));
    EXPECT_FALSE (container->isChainDisabled (ModulatorSynth::GainModulation));

    // No default envelope is added.
    container->ensureDefaultEnvelope();
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 0);
}

TEST_F (GlobalModulatorContainerTest, StoresVoiceStartValuesPerNoteAndStaysSilent)
{
    auto* vs = add (new test::TestVoiceStartModulator (&mc, "vs", 8, Modulation::GainMode));
    // The start value now follows the note's velocity: 127 gives 1.0 and 100 gives about 0.787.
    vs->takeVelocity = true;

    EXPECT_EQ (container->getNumVoiceStartEntries(), 1);

    // Never played since the rebuild: 0; not in the container: 1.
    EXPECT_EQ (container->getVoiceStartValue (vs, 60), 0.0f);
    test::TestVoiceStartModulator stranger (&mc, "x", 8, Modulation::GainMode);
    EXPECT_EQ (container->getVoiceStartValue (&stranger, 60), 1.0f);
    // Keys outside 0 to 127 get the same neutral 1.0 as an unknown modulator, although this
    // modulator is in the list.
    EXPECT_EQ (container->getVoiceStartValue (vs, 128), 1.0f);
    EXPECT_EQ (container->getVoiceStartValue (vs, -1), 1.0f);

    // Two notes in one block with different velocities show that each key keeps its own value; key
    // 65, which was not played, stays at 0.
    auto e = containerNoteOn (60, 1);
    e.setVelocity (127);
    render ({ e, containerNoteOn (64, 2) });

    EXPECT_FLOAT_EQ (container->getVoiceStartValue (vs, 60), 1.0f);
    EXPECT_FLOAT_EQ (container->getVoiceStartValue (vs, 64), 100.0f / 127.0f);
    EXPECT_EQ (container->getVoiceStartValue (vs, 65), 0.0f);

    // Silent and never counted as sounding, however many notes are held.
    EXPECT_EQ (out.getMagnitude (0, containerBlock), 0.0f);
    EXPECT_EQ (container->getNumActiveVoices(), 0);
    render();
    EXPECT_EQ (container->getNumActiveVoices(), 0);

    // Adding a modulator rebuilds the lists and resets the stored notes.
    add (new test::TestStream (&mc, "tv", Modulation::GainMode));
    // The new modulator is of the other kind, yet the voice-start values are dropped too: key 60
    // goes from 1.0 back to 0.
    EXPECT_EQ (container->getNumTimeVariantEntries(), 1);
    EXPECT_EQ (container->getVoiceStartValue (vs, 60), 0.0f);

    // A removed modulator leaves the lists at once.
    container->getModulatorChain()->getHandler()->remove (vs);
    EXPECT_EQ (container->getNumVoiceStartEntries(), 0);
}

TEST_F (GlobalModulatorContainerTest, RunsTimeVariantModulatorsEveryBlock)
{
    auto* tv = add (new test::TestStream (&mc, "tv", Modulation::GainMode));
    tv->value = 0.25f;
    tv->slope = 0.001f;

    test::TestStream stranger (&mc, "x", Modulation::GainMode);
    EXPECT_EQ (container->getTimeVariantValues (&stranger, 0), nullptr);

    // past the modulator's intensity ramp
    for (int i = 0; i < 20; ++i)
        render();

    // With value 0.25 and slope 0.001 the block is a ramp from 0.25 at index 0 to 0.281 at index
    // 31.
    const auto* values = container->getTimeVariantValues (tv, 0);
    ASSERT_NE (values, nullptr);

    for (int i = 0; i < containerBlock / 8; ++i)
        EXPECT_FLOAT_EQ (values[i], 0.25f + 0.001f * (float) i) << i;

    // The constant value matches the ramp's first entry, not its last.
    EXPECT_FLOAT_EQ (tv->getLastConstantValue(), 0.25f);
    // The second argument counts stored values, not samples: 3 points at the fourth entry of the
    // same block.
    EXPECT_EQ (container->getTimeVariantValues (tv, 3), values + 3);

    // A bypassed modulator gives a block of 1.0.
    tv->setBypassed (true);
    render();
    values = container->getTimeVariantValues (tv, 0);
    ASSERT_NE (values, nullptr);

    for (int i = 0; i < containerBlock / 8; ++i)
        EXPECT_EQ (values[i], 1.0f) << i;
}

// Global modulators added and removed while the audio thread renders the
// container: the render never reads an entry of the list being replaced.
TEST_F (GlobalModulatorContainerTest, ModulatorsComeAndGoWhileAudioRenders)
{
    container->setLive (true);
    container->getModulatorChain()->setLive (true);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        OrvaEventBuffer events;
        juce::AudioSampleBuffer b (2, containerBlock);
        auto& audioLock = LockHelpers::getLockForType (&mc, LockHelpers::AudioLock);

        while (running.load())
        {
            {
                // The lock covers only the render and is released before the yield, which leaves
                // the test thread a gap in which to change the chain.
                const juce::ScopedLock sl (audioLock);
                b.clear();
                container->renderNextBlockWithModulators (b, events);
            }

            // Counted after the render returns, so the count stands for finished blocks.
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    auto* handler = container->getModulatorChain()->getHandler();

    // The pattern repeats every six steps: 0 stays, 1 is removed on its own, 2 clears the list, 3
    // is removed, 4 stays, 5 clears again. Removal thus meets both short and longer lists, and the
    // last step, 299, leaves the chain empty.
    for (int i = 0; i < 300; ++i)
    {
        auto* m = new test::TestStream (&mc, "tv" + juce::String (i), Modulation::GainMode);
        m->value = 0.5f;
        handler->add (m, nullptr);

        if (i % 3 == 2)
            handler->clear();
        else if (i % 2 == 1)
            handler->remove (m, true);
    }

    // The 300 edits can be over before the audio thread has done much, so wait for 10 blocks, but
    // for no more than 20 seconds.
    test::yieldUntil ([&] { return blocks.load() >= 10; }, std::chrono::seconds (20));

    // The flag must drop before the join, or the render loop would not end; the join must come
    // before the fixture's members, which the thread uses, are destroyed.
    running = false;
    audio.join();
    EXPECT_GE (blocks.load(), 10);
}

TEST_F (GlobalModulatorContainerTest, TheFactoryCreatesIt)
{
    ModulatorSynthChainFactoryType factory (8, mc.getMainSynthChain());
    // The factory is asked by type name, and the cast below confirms that the name leads to this
    // very class.
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex ("GlobalModulatorContainer"), "g"));
    ASSERT_NE (dynamic_cast<GlobalModulatorContainer*> (p.get()), nullptr);
}

} // namespace
} // namespace orva
