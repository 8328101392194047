// The engine's own slot swap on the audio thread: the exchange, the deferred
// updates of both hosted effects and the change notices allocate nothing,
// and the message thread tells the effects' listeners afterwards. Counts
// allocations through the replaced global operators.

#include <gtest/gtest.h>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

struct CountingListener : Processor::DeleteListener
{
    void processorDeleted (Processor*) override {}
    void childListChanged (bool) override { ++changes; }
    int changes = 0;
};

struct SlotSwapAllocation : public test::ScriptMidiRig
{
    SlotSwapAllocation()
    {
        first = new SlotFX (&controller, "a");
        second = new SlotFX (&controller, "b");
        synth->getEffectChain()->getHandler()->add (first, nullptr);
        synth->getEffectChain()->getHandler()->add (second, nullptr);
        controller.prepareToPlay (sampleRate, blockSize);
    }

    SlotFX* first = nullptr;
    SlotFX* second = nullptr;
};

TEST_F (SlotSwapAllocation, TheAudioThreadSwapsWithoutAllocatingAndTheListenersHearOfItLater)
{
    ASSERT_TRUE (first->setEffect ("SimpleGain"));
    auto* gain = first->getCurrentEffect();
    auto* placeholder = second->getCurrentEffect();
    render (8);

    // The slots' own updates from the load are told first: a pending parent
    // would tell its listeners instead of the effect's.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! gain->isDeferredUpdatePending() && ! placeholder->isDeferredUpdatePending(); }, 10000));

    CountingListener onGain, onPlaceholder;
    gain->addDeleteListener (&onGain);
    placeholder->addDeleteListener (&onPlaceholder);

    bool swapped = false;
    int allocations = -1;

    audio.call ([&]
    {
        ScopedAllocationCounter counter;
        swapped = first->swap (*second);
        allocations = counter.get();
    });

    EXPECT_TRUE (swapped);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (first->getCurrentEffect(), placeholder);
    EXPECT_EQ (second->getCurrentEffect(), gain);

    EXPECT_TRUE (test::pumpUntil ([&] { return onGain.changes + onPlaceholder.changes >= 2; }, 10000));
    test::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (onGain.changes, 1);
    EXPECT_EQ (onPlaceholder.changes, 1);
    EXPECT_EQ (controller.getLockFreeDispatcher().getNumRefusedAudioJobs(), 0);

    gain->removeDeleteListener (&onGain);
    placeholder->removeDeleteListener (&onPlaceholder);
}

} // namespace
} // namespace orva
