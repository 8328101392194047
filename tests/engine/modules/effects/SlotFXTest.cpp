/*
 * Tests a slot that hosts one exchangeable effect and shows a placeholder while it has none.
 * Effects are loaded by type id, rendered through the slot, restored from stored trees and
 * exchanged between two slots, and the tests then read the result through the hosted effect's
 * pointer, id and attributes. Child updates and change messages arrive later than the call that
 * causes them, so tests that count them first pump the message loop until nothing is left over,
 * then act, then pump again. One test loads effects on its own thread while a second thread
 * renders under the audio lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/threads/LockHelpers.h"
#include "engine/modules/effects/delay_modulation/ChorusEffect.h"
#include "engine/modules/effects/filters_eq/CurveEq.h"
#include "engine/modules/effects/delay_modulation/DelayEffect.h"
#include "engine/modules/effects/routing_utilities/RouteEffect.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/TestHelpers.h"

namespace orva {
namespace {

class SlotFXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slot's id becomes the prefix of what it creates: "Slot1" gives "Slot1_Empty" and
        // "Slot1_Delay".
        slot = std::make_unique<SlotFX> (&mc, "Slot1");
        // Preparation comes before any load, so a test can check that a later effect is handed the
        // 44100 Hz without another call.
        slot->prepareToPlay (44100.0, 512);
    }

    // Declared before the slot, which is built with a pointer to it: members are destroyed in
    // reverse order, so the controller outlives the slot.
    test::SynthController mc;
    std::unique_ptr<SlotFX> slot;
};

TEST_F (SlotFXTest, StartsWithAnEmptyEffectAndAConstrainedList)
{
    // An assertion that stops the test, because the next lines dereference the pointer.
    ASSERT_NE (slot->getCurrentEffect(), nullptr);
    EXPECT_EQ (slot->getCurrentEffect()->getType().toString(), "EmptyFX");
    EXPECT_EQ (slot->getCurrentEffect()->getId(), "Slot1_Empty");
    EXPECT_EQ (slot->getChildProcessor (0), slot->getCurrentEffect());
    EXPECT_TRUE (slot->isEmpty());
    // The slot has no parameters of its own to report here: index 0 and a far larger one both read
    // -1, not a value of the hosted effect.
    EXPECT_EQ (slot->getAttribute (0), -1.0f);
    EXPECT_EQ (slot->getAttribute (42), -1.0f);

    const auto& list = slot->getEffectList();

    for (const char* refused : { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono",
                                 "StereoFX", "RouteFX", "AudioProcessorWrapper", "SlotFX" })
        EXPECT_FALSE (list.contains (refused)) << refused;

    EXPECT_EQ (list[0], "CurveEq");
    EXPECT_TRUE (list.contains ("Delay"));
    EXPECT_TRUE (list.contains ("EmptyFX"));

    SlotFX::Constrainer constrainer;
    EXPECT_EQ (constrainer.getDescription(), "No poly FX");
    // The constrainer also works without a slot, and it must let ordinary effects through as well
    // as refuse others.
    EXPECT_TRUE (constrainer.allowType ("Chorus"));
}

TEST_F (SlotFXTest, LoadsByTypeIdAndRefusesTypesOutsideItsList)
{
    ASSERT_TRUE (slot->setEffect ("Delay"));
    auto* delay = slot->getCurrentEffect();
    EXPECT_EQ (delay->getType().toString(), "Delay");
    EXPECT_EQ (delay->getId(), "Slot1_Delay");
    // The effect was created after the slot was prepared, so the rate must have been passed on
    // while loading.
    EXPECT_EQ (delay->getSampleRate(), 44100.0);
    EXPECT_FALSE (slot->isEmpty());
    EXPECT_TRUE (slot->hasTail());

    // The same type again changes nothing.
    EXPECT_TRUE (slot->setEffect ("Delay"));
    // The pointer is compared, not just the type: a reload would lose the effect's settings and
    // sound although the type still matched.
    EXPECT_EQ (slot->getCurrentEffect(), delay);

    // Refused types, unknown ones, and effects that are no master effects load nothing.
    for (const char* refused : { "StereoFX", "SlotFX", "RouteFX", "NoSuchEffect", "PolyScriptFX" })
    {
        // Loaded again on each pass, so that the empty slot below can only come from the refused
        // call. A failed load does not keep the previous effect: it returns false and leaves the
        // placeholder.
        ASSERT_TRUE (slot->setEffect ("Delay"));
        EXPECT_FALSE (slot->setEffect (refused)) << refused;
        EXPECT_TRUE (slot->isEmpty());
        EXPECT_EQ (slot->getCurrentEffect()->getId(), "Slot1_Empty");
    }

    // Cleared, the same type loads a new effect.
    ASSERT_TRUE (slot->setEffect ("Chorus"));
    slot->clearEffect();
    EXPECT_TRUE (slot->isEmpty());
    ASSERT_TRUE (slot->setEffect ("Chorus"));
    // The id is checked instead of the pointer, since a new object may get the address of a freed
    // one and the comparison would prove nothing.
    EXPECT_EQ (slot->getCurrentEffect()->getId(), "Slot1_Chorus");

    ASSERT_TRUE (slot->setEffect ("CurveEq"));
    EXPECT_EQ (slot->getCurrentEffect()->getType().toString(), "CurveEq");
    EXPECT_EQ (slot->getCurrentEffect()->getId(), "Slot1_CurveEq");
}

TEST_F (SlotFXTest, RendersTheHostedEffectOnly)
{
    // The same buffer is rendered in place throughout, so the sign of its first sample counts the
    // inversions: 0.5 while empty, -0.5 after one pass, 0.5 after the second, and still 0.5 once
    // bypassed.
    juce::AudioSampleBuffer b (2, 512);
    b.clear();
    b.setSample (0, 0, 0.5f);

    slot->renderWholeBuffer (b);   // empty: unchanged
    EXPECT_EQ (b.getSample (0, 0), 0.5f);

    ASSERT_TRUE (slot->setEffect ("SimpleGain"));
    slot->getCurrentEffect()->setAttribute (4, 1.0f, juce::dontSendNotification);   // invert
    slot->renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (0, 0), -0.5f);

    // The dry buffer that the chain gives the slot reaches the hosted effect.
    juce::AudioSampleBuffer dry (2, 512);
    // What counts is the address: the hosted effect must report this very buffer after a render.
    slot->setDryBuffer (&dry);
    slot->renderWholeBuffer (b);
    EXPECT_EQ (slot->getCurrentEffect()->getDryBuffer(), &dry);
    EXPECT_EQ (b.getSample (0, 0), 0.5f);

    // A bypass of the slot goes to the hosted effect.
    slot->setSoftBypass (true, false);
    // With false as the second argument the state reads Bypassed straight after the call, before
    // another block has been rendered.
    EXPECT_EQ (slot->getCurrentEffect()->getSoftBypassState(), MasterEffectProcessor::Bypassed);
    slot->renderWholeBuffer (b);
    // Had the gain still run, this pass would have turned the sample to -0.5 again.
    EXPECT_EQ (b.getSample (0, 0), 0.5f);
}

TEST_F (SlotFXTest, HostedDelayEchoesThroughTheSlot)
{
    ASSERT_TRUE (slot->setEffect ("Delay"));
    auto* delay = slot->getCurrentEffect();
    // With tempo sync off the delay times are milliseconds: 10 ms at 44100 Hz is 441 samples, the
    // position of the echo checked below.
    delay->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeLeft, 10.0f, juce::dontSendNotification);
    delay->setAttribute (DelayEffect::DelayTimeRight, 10.0f, juce::dontSendNotification);
    // Fully wet, so the impulse itself must vanish from sample 0 and appear only as the echo.
    delay->setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);

    juce::AudioSampleBuffer b (2, 512);

    for (int block = 0; block < 6; ++block)   // the first block passes, then the crossfade ends
    {
        // Silence goes in on each pass, so the delay line holds nothing when the impulse arrives.
        // Six blocks are 3072 samples, about 70 ms, for the change of delay time to finish.
        b.clear();
        slot->renderWholeBuffer (b);
    }

    b.clear();
    b.setSample (0, 0, 1.0f);
    slot->renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    // The echo lies within the same 512-sample block as the impulse, so one render is enough to
    // see it.
    EXPECT_FLOAT_EQ (b.getSample (0, 441), 1.0f);
}

TEST_F (SlotFXTest, StateRestoresTheHostedEffect)
{
    ASSERT_TRUE (slot->setEffect ("Delay"));
    slot->getCurrentEffect()->setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    slot->getCurrentEffect()->setAttribute (DelayEffect::DelayTimeLeft, 123.0f, juce::dontSendNotification);
    const auto saved = slot->exportAsValueTree();

    // This slot is never prepared: restoring must create the hosted effect and its attributes
    // without a sample rate having been set.
    SlotFX other (&mc, "Slot1");
    other.restoreFromValueTree (saved);
    ASSERT_EQ (other.getCurrentEffect()->getType().toString(), "Delay");
    EXPECT_EQ (other.getCurrentEffect()->getAttribute (DelayEffect::DelayTimeLeft), 123.0f);

    // A stored slot without children restores an empty slot.
    auto bare = saved.createCopy();
    bare.getChildWithName ("ChildProcessors").removeAllChildren (nullptr);
    other.restoreFromValueTree (bare);
    EXPECT_TRUE (other.isEmpty());
}

/** The hosted effect's stored state is checked like any module's: a damaged
    child restores a bounded effect that renders finite blocks, and a type
    outside the list leaves the slot empty.
*/
TEST_F (SlotFXTest, DamagedHostedStatesRestoreBoundedEffects)
{
    // Builds the state of a slot hosting the given type and then overwrites properties of the
    // stored child, which lets a test store values that the effect itself might not accept.
    auto stateWith = [this] (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        SlotFX source (&mc, "Slot1");
        source.setEffect (type);
        auto v = source.exportAsValueTree();
        // The child refers to the same data as the tree, so edits to it show up in the returned
        // state.
        auto child = v.getChildWithName ("ChildProcessors").getChild (0);
        // Needed for types the slot refuses: the source then stores its placeholder, and this line
        // makes the tree name the refused type anyway. It comes before the loop so that a "Type"
        // among the given properties wins.
        child.setProperty ("Type", type, nullptr);

        for (const auto& [key, value] : properties)
            child.setProperty (key, value, nullptr);

        return v;
    };

    // Feeds eight blocks of noise between -0.5 and 0.5 through the slot and stops at the first NaN
    // or infinity. It judges finiteness, not loudness.
    auto rendersFinite = [this]
    {
        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        juce::Random rng (3);
        juce::AudioSampleBuffer b (2, 512);

        for (int block = 0; block < 8; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, rng.nextFloat() - 0.5f);

            slot->renderWholeBuffer (b);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (b.getSample (c, i)))
                        return false;
        }

        return true;
    };

    slot->restoreFromValueTree (stateWith ("CurveEq", { { "NumFilters", 1000 } }));
    // The cast yields null if another effect was restored, hence the assertion before its first
    // use.
    auto* eq = dynamic_cast<CurveEq*> (slot->getCurrentEffect());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getNumFilterBands(), CurveEq::maxFilterBands);
    EXPECT_TRUE (rendersFinite());

    slot->restoreFromValueTree (stateWith ("Delay", { { "TempoSync", 0.0 }, { "FeedbackLeft", 5.0 }, { "DelayTimeLeft", -1.0e30 } }));
    auto* delay = slot->getCurrentEffect();
    ASSERT_EQ (delay->getType().toString(), "Delay");
    // The stored 5.0 is cut to the upper limit, and the hugely negative time below is raised to 0.
    EXPECT_EQ (delay->getAttribute (DelayEffect::FeedbackLeft), DelayEffect::maxFeedback);
    EXPECT_EQ (delay->getAttribute (DelayEffect::DelayTimeLeft), 0.0f);
    EXPECT_TRUE (rendersFinite());

    slot->restoreFromValueTree (stateWith ("Chorus", { { "Rate", 1.0e30 }, { "Width", 1.0e30 }, { "Feedback", -1.0e30 } }));
    auto* chorus = slot->getCurrentEffect();
    ASSERT_EQ (chorus->getType().toString(), "Chorus");
    // Width is read back as its limit of 1. The extreme rate and feedback are covered through the
    // finite rendering below.
    EXPECT_EQ (chorus->getAttribute (ChorusEffect::Width), 1.0f);
    EXPECT_TRUE (rendersFinite());

    slot->restoreFromValueTree (stateWith ("HarmonicFilter", {}));
    EXPECT_TRUE (slot->isEmpty());

    // A type that is a number names no effect (one that is not a number has no text form).
    ASSERT_TRUE (slot->setEffect ("Chorus"));
    slot->restoreFromValueTree (stateWith ("Chorus", { { "Type", std::numeric_limits<double>::quiet_NaN() } }));
    EXPECT_TRUE (slot->isEmpty());
}

/** Swaps while another thread renders under the audio lock, as the render
    entry does: no block sees a half-installed or deleted effect. */
TEST_F (SlotFXTest, SwapsWhileAudioRenders)
{
    // Set before any swap, so the last check can tell whether effects loaded later take over the
    // flag.
    slot->setLive (true);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer b (2, 512);
        // Held by reference: the thread must lock the engine's own lock object, not one of its
        // own.
        auto& audioLock = LockHelpers::getLockForType (&mc, LockHelpers::AudioLock);

        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f, 512);

            {
                // The lock spans both the render and the voice start, and ends with this scope.
                // The thread then yields without holding it, which gives a waiting swap its turn.
                const juce::ScopedLock sl (audioLock);
                slot->renderWholeBuffer (b);
                slot->startMonophonicVoice();
            }

            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    const char* types[] = { "Chorus", "SimpleGain", "PhaseFX", "SimpleReverb", "GainCollector", "EmptyFX" };
    constexpr int numSwaps = 10000;

    // Waits (bounded) for the audio thread's next block, so that blocks run
    // between the swaps even where both threads share one core.
    const auto awaitBlock = [&]
    {
        // The count is read before waiting, so a block that ends in between also satisfies the
        // wait.
        const int seen = blocks.load();
        test::yieldUntil ([&] { return blocks.load() != seen; });
    };

    for (int i = 0; i < numSwaps; ++i)
    {
        if (i % 1000 == 0)
            awaitBlock();

        // Since 6 and 7 share no factor, the clears follow a different type each time: step 6
        // clears after "EmptyFX" (5), step 13 after "Chorus" (12), step 20 after "SimpleGain"
        // (19). After 42 steps each type has been cleared once.
        if (i % 7 == 6)
            slot->clearEffect();
        else
            ASSERT_TRUE (slot->setEffect (types[i % 6]));

        // Runs the message loop now and then, so that deferred updates are delivered between swaps
        // and not just after the last one.
        if (i % 200 == 0)
            test::pump (1);
    }

    running = false;
    // The thread refers to local variables of this test, so it must have ended before they go out
    // of scope.
    audio.join();
    test::pump (10);

    // One wait per 1000 swaps makes ten waits, each for at least one new block.
    EXPECT_GE (blocks.load(), numSwaps / 1000);
    // The last step, 9999, is no clear (9999 % 7 is 3) and loads "SimpleReverb" (9999 % 6 is 3),
    // so this reads the flag of an effect created long after setLive.
    EXPECT_TRUE (slot->getCurrentEffect()->isLive());
}

//==============================================================================
/** Names the processors whose children changed (their deferred updates), in the order heard. */
struct ChildUpdateLog
{
    struct Entry : public Processor::DeleteListener
    {
        // Registers itself with the processor, and the destructor takes the registration back. The
        // id is copied here, so logging does not have to ask the processor again.
        Entry (ChildUpdateLog& l, Processor& p) : log (l), id (p.getId()), processor (&p) { p.addDeleteListener (this); }
        ~Entry() override
        {
            // The weak reference is null once the processor is gone, in which case there is
            // nothing to unregister from.
            if (auto* p = processor.get())
                p->removeDeleteListener (this);
        }

        void processorDeleted (Processor*) override {}
        void childListChanged (bool) override { log.heard.push_back (id); }

        ChildUpdateLog& log;
        juce::String id;
        juce::WeakReference<Processor> processor;
    };

    // Each entry has its own heap allocation because the processor keeps its address: entries
    // stored directly in the vector would move when it grows.
    void listenTo (Processor& p) { entries.push_back (std::make_unique<Entry> (*this, p)); }

    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<juce::String> heard;
};

/** Names the processors whose change messages arrived, in the order heard. */
struct ChangeLog : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override
    {
        // Broadcasters that are not processors have no id and are skipped.
        if (auto* p = dynamic_cast<Processor*> (b))
            heard.push_back (p->getId());
    }

    std::vector<juce::String> heard;
};

/** Two slots exchange what they host, in every combination that matters:
    effects and flags move, nothing else does, and the slots' listeners hear
    of it in order (this slot first). */
TEST_F (SlotFXTest, SwapExchangesTheHostedEffectsAndNothingElse)
{
    struct Case
    {
        const char* name;
        const char* firstType;   // nullptr: the placeholder
        const char* secondType;
        bool withItself;
        bool onlyFirstLive;
    };

    const Case cases[] = {
        { "a loaded effect and an empty slot", "SimpleGain", nullptr, false, false },
        { "the placeholder and a loaded effect", nullptr, "Delay", false, false },
        { "two loaded effects", "Chorus", "Delay", false, false },
        { "a slot with itself", "SimpleGain", nullptr, true, false },
        { "a live slot and one outside the rendered tree", "SimpleGain", nullptr, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SlotFX first (&mc, "First"), secondSlot (&mc, "Second");
        // In the self-swap case this is a second name for the first slot. The other slot still
        // exists but takes no part, and must send no message.
        SlotFX& second = c.withItself ? first : secondSlot;
        first.prepareToPlay (44100.0, 512);
        // Rate and block size differ from the first slot's on purpose, so that an effect prepared
        // anew by its new host would show.
        secondSlot.prepareToPlay (48000.0, 256);

        if (c.firstType != nullptr)
        {
            ASSERT_TRUE (first.setEffect (c.firstType));
        }

        if (c.secondType != nullptr)
        {
            ASSERT_TRUE (secondSlot.setEffect (c.secondType));
        }

        // The swap then has to switch the flag on for one effect and off for the other.
        if (c.onlyFirstLive)
            first.setLive (true);

        auto* fxOfFirst = first.getCurrentEffect();
        auto* fxOfSecond = second.getCurrentEffect();
        const bool emptyOfFirst = first.isEmpty(), emptyOfSecond = second.isEmpty();
        const auto idOfFirst = fxOfFirst->getId(), idOfSecond = fxOfSecond->getId();
        const double rateOfFirst = fxOfFirst->getSampleRate(), rateOfSecond = fxOfSecond->getSampleRate();
        const int blockOfFirst = fxOfFirst->getLargestBlockSize(), blockOfSecond = fxOfSecond->getLargestBlockSize();

        test::pump (50); // nothing left over from the set-up

        ChildUpdateLog updates;
        updates.listenTo (*fxOfFirst);

        // In a self-swap both pointers are equal, and a second entry would log each update twice.
        if (fxOfSecond != fxOfFirst)
            updates.listenTo (*fxOfSecond);

        ChangeLog changes;
        first.addChangeListener (&changes);
        secondSlot.addChangeListener (&changes);

        // Swapping a slot with itself also counts as a success.
        EXPECT_TRUE (first.swap (second));

        EXPECT_EQ (first.getCurrentEffect(), fxOfSecond);
        EXPECT_EQ (second.getCurrentEffect(), fxOfFirst);
        EXPECT_EQ (first.getChildProcessor (0), fxOfSecond);
        EXPECT_EQ (second.getChildProcessor (0), fxOfFirst);
        EXPECT_EQ (first.isEmpty(), emptyOfSecond);
        EXPECT_EQ (second.isEmpty(), emptyOfFirst);

        // Ids, parent links and preparation stay as the creating slot set them.
        EXPECT_EQ (first.getId(), "First");
        EXPECT_EQ (secondSlot.getId(), "Second");
        EXPECT_EQ (fxOfFirst->getId(), idOfFirst);
        EXPECT_EQ (fxOfSecond->getId(), idOfSecond);
        // The parent link names the slot that created the effect, not the one that hosts it now.
        // Code that looks for the current host cannot rely on it.
        EXPECT_EQ (fxOfFirst->findParentProcessor (false), &first);
        EXPECT_EQ (fxOfSecond->findParentProcessor (false), &second);
        EXPECT_EQ (fxOfFirst->getSampleRate(), rateOfFirst);
        EXPECT_EQ (fxOfSecond->getSampleRate(), rateOfSecond);
        EXPECT_EQ (fxOfFirst->getLargestBlockSize(), blockOfFirst);
        EXPECT_EQ (fxOfSecond->getLargestBlockSize(), blockOfSecond);

        // Each effect is as live as the slot that renders it now.
        EXPECT_EQ (first.getCurrentEffect()->isLive(), first.isLive());
        EXPECT_EQ (second.getCurrentEffect()->isLive(), second.isLive());

        const size_t numUpdates = c.withItself ? 1 : 2;   // a second request for a waiting effect adds none
        ASSERT_TRUE (test::pumpUntil ([&] { return updates.heard.size() >= numUpdates && ! changes.heard.empty(); }));
        // The wait above ends as soon as the expected minimum has arrived. Pumping on gives
        // surplus messages time to show up, which the exact comparisons below then catch.
        test::pump (100);

        if (c.withItself)
        {
            EXPECT_EQ (updates.heard, (std::vector<juce::String> { idOfFirst }));
            EXPECT_EQ (changes.heard, (std::vector<juce::String> { "First" }));   // both messages in one delivery
        }
        else
        {
            // The log names effects, not slots. The first slot reports first and now hosts the
            // other effect, so the order looks reversed: in the first case "Second_Empty", then
            // "First_SimpleGain".
            EXPECT_EQ (updates.heard, (std::vector<juce::String> { idOfSecond, idOfFirst }));
            EXPECT_EQ (changes.heard, (std::vector<juce::String> { "First", "Second" }));
        }

        // The type indices went with the effects: loading the hosted type again keeps the effect.
        for (auto* slot : { &first, &second })
        {
            // The loop variable hides the fixture's slot of the same name.
            auto* fx = slot->getCurrentEffect();

            if (! slot->isEmpty())
            {
                EXPECT_TRUE (slot->setEffect (fx->getType().toString()));
                // Had the index stayed behind, the slot would take its own effect's type for a
                // different one and replace the effect.
                EXPECT_EQ (slot->getCurrentEffect(), fx) << slot->getId() << " made a new " << fx->getType().toString();
            }
        }

        // The log goes out of scope before the slots do, so it is removed from both here.
        first.removeChangeListener (&changes);
        secondSlot.removeChangeListener (&changes);
    }
}

/** A slot that loses an effect another slot made tells its own listeners,
    not the slot that made it. */
TEST_F (SlotFXTest, RemovingASwappedInEffectUpdatesTheSlotThatHeldIt)
{
    SlotFX maker (&mc, "Maker"), holder (&mc, "Holder");
    maker.prepareToPlay (44100.0, 512);
    holder.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (maker.setEffect ("SimpleGain"));
    ASSERT_TRUE (maker.swap (holder));
    // Delivers the swap's own updates before the log starts to listen. Otherwise they would be
    // counted as results of the clear.
    test::pump (100);

    ChildUpdateLog updates;
    updates.listenTo (maker);
    updates.listenTo (holder);

    // The removed gain was created by the maker and still has it as parent, so an update sent
    // along the parent link would reach the wrong slot.
    holder.clearEffect();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! updates.heard.empty(); }, 5000));
    // Leaves time for a stray update from the maker, which would make the list below differ.
    test::pump (100);

    EXPECT_EQ (updates.heard, (std::vector<juce::String> { "Holder" }));
    EXPECT_TRUE (holder.isEmpty());
    // The maker has been empty since the swap, when it received the holder's placeholder.
    EXPECT_TRUE (maker.isEmpty());
}

TEST_F (SlotFXTest, SwapRefusesASlotOfAnotherEngine)
{
    // A second, independent controller, declared before the slot that is built on it so that it is
    // destroyed after it.
    test::SynthController otherEngine;
    SlotFX foreign (&otherEngine, "Foreign");
    ASSERT_TRUE (slot->setEffect ("SimpleGain"));
    auto* gain = slot->getCurrentEffect();
    auto* placeholder = foreign.getCurrentEffect();

    // A refusal must be complete: both slots keep their effect, their empty state and their type
    // index.
    EXPECT_FALSE (slot->swap (foreign));
    EXPECT_EQ (slot->getCurrentEffect(), gain);
    EXPECT_EQ (foreign.getCurrentEffect(), placeholder);
    EXPECT_FALSE (slot->isEmpty());
    EXPECT_TRUE (foreign.isEmpty());

    // The type index stayed too: the same type keeps the effect.
    EXPECT_TRUE (slot->setEffect ("SimpleGain"));
    EXPECT_EQ (slot->getCurrentEffect(), gain);
}

} // namespace
} // namespace orva
