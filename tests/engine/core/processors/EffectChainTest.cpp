/*
 * Checks the effect chain from the handler's ordering rules through routing, soft bypass, tails
 * and voice rendering to the silence test and the helpers that effects share. Most tests add probe
 * effects to the fixture's chain, prepare it, render blocks of 1.0 and compare output samples,
 * states and call counters. Time is counted in rendered samples, so ramps and tails move on
 * through renderBlocks() alone and the expected block counts are exact. One test uses a second
 * thread to show that un-bypassing a synth waits for the render lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/engine/core/processors/EffectChainFixture.h"

//==============================================================================

TEST_F (EffectChainFixture, Identity)
{
    EXPECT_EQ (chain->getType().toString(), "EffectChain");
    EXPECT_EQ (chain->getName(), "FX Chain");
    EXPECT_EQ (chain->getDescription(), "chain");
    EXPECT_EQ (chain->getColour(), juce::Colour (0xFF3A6666));
    EXPECT_EQ (chain->getAttribute (3), 1.0f);
    EXPECT_FALSE (chain->getEditorState (Processor::Visible));
    EXPECT_EQ (chain->getParentProcessor(), &owner);
    // This is the value before any prepareToPlay(); preparing replaces it with one derived from
    // the sample rate.
    EXPECT_EQ (chain->getTailLength(), 22050);
    EXPECT_EQ (chain->getTailCountdown(), -1);
    EXPECT_EQ (chain->getFactoryType()->getProcessorTypeIndex ("SimpleReverb"), 5);
}

TEST_F (EffectChainFixture, PrepareGrowsTheSharedBufferAndSetsTheTail)
{
    chain->prepareToPlay (44100.0, 512);
    EXPECT_EQ (chain->getSharedBuffer().getNumChannels(), 2);
    EXPECT_EQ (chain->getSharedBuffer().getNumSamples(), 512);
    // The tail is 0.12 seconds in samples: 44100 * 0.12 = 5292, and 48000 * 0.12 = 5760 after the
    // second prepare.
    EXPECT_EQ (chain->getTailLength(), 5292);

    chain->prepareToPlay (48000.0, 64);
    EXPECT_EQ (chain->getSharedBuffer().getNumSamples(), 512); // never shrinks
    EXPECT_EQ (chain->getTailLength(), 5760);

    // An effect added to a prepared chain is prepared with it.
    auto* m = add<GainMaster> (nullptr, "M");
    EXPECT_EQ (m->getSampleRate(), 48000.0);
    EXPECT_EQ (m->getLargestBlockSize(), 64);
    // The ramp lasts a tenth of a second, counted in blocks: 48000 * 0.1 / 64 = 75. It follows the
    // block size of the latest prepare, not the size of the shared buffer, which is still 512.
    EXPECT_EQ (m->getSoftBypassRampSteps(), 75);
}

//==============================================================================
// Handler

TEST_F (EffectChainFixture, HandlerGroupsByKindWhileAllEffectsKeepInsertionOrder)
{
    auto* v1 = add<PieceVoiceEffect> (nullptr, "V1");
    auto* m1 = add<GainMaster> (v1, "M1"); // before a voice effect: appended to the masters
    auto* x1 = add<PieceMonoEffect> (nullptr, "X1");
    auto* m0 = add<GainMaster> (m1, "M0");
    add<PieceVoiceEffect> (v1, "V0");

    // The kinds are grouped as voice, monophonic, master. A sibling counts within its own kind, so
    // M0 lands before M1 and V0 before V1, although both were added later.
    EXPECT_EQ (order(), juce::StringArray ({ "V0", "V1", "X1", "M0", "M1" }));
    EXPECT_EQ (allOrder(), juce::StringArray ({ "V1", "M1", "X1", "M0", "V0" }));
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 5);
    EXPECT_EQ (chain->getHandler()->getProcessor (5), nullptr);
    EXPECT_EQ (chain->getHandler()->getProcessor (-1), nullptr);

    for (auto* fx : chain->getAllEffects())
        EXPECT_EQ (fx->findParentProcessor (false), chain.get());

    EXPECT_EQ (m0->getEventBuffer(), nullptr); // the owner is no sound generator
    juce::ignoreUnused (x1);

    chain->getHandler()->remove (m1);
    EXPECT_EQ (order(), juce::StringArray ({ "V0", "V1", "X1", "M0" }));
    EXPECT_EQ (allOrder(), juce::StringArray ({ "V1", "X1", "M0", "V0" }));

    // A module of another chain is neither taken out nor deleted.
    GainMaster foreign (&tc, "Foreign");
    // The foreign effect lives on the stack, so a handler that deleted it would destroy it twice.
    // The count of 4 shows that no entry of this chain went in its place.
    chain->getHandler()->remove (&foreign);
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 4);
}

TEST_F (EffectChainFixture, VoiceEffectsTakeTheContainerFlagAtInsertion)
{
    auto* before = add<PieceVoiceEffect> (nullptr, "Before");
    chain->setVoiceEffectsMonophonic (true);
    auto* after = add<PieceVoiceEffect> (nullptr, "After");

    // Setting the flag doesn't reach back to effects that are already in the chain, so it has to
    // be set before the voice effects are added.
    EXPECT_FALSE (before->isInContainerChain());
    EXPECT_TRUE (after->isInContainerChain());
}

TEST_F (EffectChainFixture, MoveSwapsMasterEffectsOnly)
{
    auto* v = add<PieceVoiceEffect> (nullptr, "V");
    auto* a = add<GainMaster> (nullptr, "A");
    auto* b = add<GainMaster> (nullptr, "B");
    auto* c = add<GainMaster> (nullptr, "C");

    auto masters = [&]
    {
        juce::StringArray ids;
        for (auto* m : chain->getMasterEffects())
            ids.add (m->getId());
        return ids;
    };

    // The last master by +1, or a voice effect: nothing changes.
    chain->getHandler()->moveProcessor (c, 1);
    chain->getHandler()->moveProcessor (v, 1);
    EXPECT_EQ (masters(), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (allOrder(), juce::StringArray ({ "V", "A", "B", "C" }));

    // The swap is made in both lists: A and B change places among the masters and also in the flat
    // list, where V stays in front.
    chain->getHandler()->moveProcessor (a, 1);
    EXPECT_EQ (masters(), juce::StringArray ({ "B", "A", "C" }));
    EXPECT_EQ (allOrder(), juce::StringArray ({ "V", "B", "A", "C" }));

    // Limited to the front: swaps with the first entry.
    chain->getHandler()->moveProcessor (c, -10);
    EXPECT_EQ (masters(), juce::StringArray ({ "C", "A", "B" }));
    // Each list limits the move to its own front. C goes from 2 to 0 among the masters and swaps
    // with B, but from 3 to 0 in the flat list and swaps with V. After such a move the masters
    // stand in a different order in the two lists.
    EXPECT_EQ (allOrder(), juce::StringArray ({ "C", "B", "A", "V" }));
    juce::ignoreUnused (b);
}

TEST_F (EffectChainFixture, ListenersHearAddRemoveAndClear)
{
    struct Recorder : Chain::Handler::Listener
    {
        void processorChanged (Chain::Handler::EventType t, Processor* p) override
        {
            // The id is read inside the callback, so a removed effect must still be alive when its
            // listeners are told. The "-" stands for the null pointer that comes with a clear.
            events.add (juce::String ((int) t) + ":" + (p != nullptr ? p->getId() : juce::String ("-")));
        }
        juce::StringArray events;
    } recorder;

    chain->getHandler()->addListener (&recorder);
    auto* m = add<GainMaster> (nullptr, "M");
    chain->getHandler()->remove (m);
    add<PieceMonoEffect> (nullptr, "X");
    chain->getHandler()->clear();
    // The recorder is a local and the fixture's destructor clears the chain once more, so it has
    // to be taken off the list before it goes out of scope.
    chain->getHandler()->removeListener (&recorder);

    // clear() sends a single event without a processor; X gets no remove event of its own. A
    // listener that tracks effects therefore has to drop all of them on event 3.
    EXPECT_EQ (recorder.events, juce::StringArray ({ "0:M", "1:M", "0:X", "3:-" }));
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 0);
    EXPECT_TRUE (chain->getAllEffects().isEmpty());
}

TEST_F (EffectChainFixture, AddColoursAndRoutesTheEffect)
{
    TestOwner wide (&tc, 4);
    EffectProcessorChain wideChain (&wide, "FX", 16);

    auto* m = new ModulatedMaster (&tc, "Mod");
    ASSERT_TRUE (m->areModulationChainsFinalised());
    ASSERT_EQ (m->getModulationChains().size(), 1);

    auto* modChain = m->getModulationChains().getChain (0);
    // The modulation chain belongs to its effect from construction on, before the effect has
    // joined an effect chain.
    EXPECT_EQ (modChain->getParentProcessor(), m);

    wideChain.getHandler()->add (m, nullptr);
    // Adding the effect passes the effect chain's colour down to the modulation chain and sizes
    // the effect's matrix to the 4 channels of the owner.
    EXPECT_EQ (modChain->getColour(), juce::Colour (0xFF3A6666));
    EXPECT_EQ (m->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (m->getMatrix().getNumDestinationChannels(), 4);
    EXPECT_EQ (m->getMatrix().getConnectionLimitMode(), 2);

    // An empty chain leaves only its neutral constant.
    wideChain.prepareToPlay (44100.0, 64);
    m->renderModulationChains (0, 64);
    // A null pointer here means there are no values per sample for the block, so a reader has to
    // check for it and use the constant, which is 1.0 and leaves a gain as it is.
    EXPECT_EQ (m->getModulationChains()[0].getVoiceValuesForReading (0), nullptr);
    EXPECT_EQ (m->getModulationChains()[0].getConstantValue(), 1.0f);

    wideChain.getHandler()->clear();
}

TEST_F (EffectChainFixture, DestroyedChainHandsItsEffectsOverForDeletion)
{
    // Weak references turn null when their effects are deleted, so the test can watch the deletion
    // without owning the effects.
    juce::WeakReference<Processor> m = add<GainMaster> (nullptr, "M");
    juce::WeakReference<Processor> v = add<PieceVoiceEffect> (nullptr, "V");

    chain.reset();
    // The effects may outlive the chain for a moment, so the test waits for both to go instead of
    // checking straight after the reset.
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return m.get() == nullptr && v.get() == nullptr; }));
    // The fixture's destructor calls clear() through this pointer, so the test can't leave it
    // empty.
    chain = std::make_unique<EffectProcessorChain> (&owner, "FX", 16);
}

//==============================================================================
// Master effects

TEST_F (EffectChainFixture, MasterEffectProcessesOnlyItsRoutedPair)
{
    TestOwner wide (&tc, 4);
    EffectProcessorChain wideChain (&wide, "FX", 16);
    wideChain.prepareToPlay (44100.0, 256);

    auto* m = new GainMaster (&tc, "M", 0.5f);
    wideChain.getHandler()->add (m, nullptr);
    // The new connections move the pair instead of widening it: afterwards the first connected
    // channel is 2 and the last is 3, so 0 and 1 are no longer routed.
    ASSERT_TRUE (m->getMatrix().addConnection (2, 2));
    ASSERT_TRUE (m->getMatrix().addConnection (3, 3));
    ASSERT_EQ (m->getFirstConnectedSourceChannel(), 2);
    ASSERT_EQ (m->getLastConnectedSourceChannel(), 3);

    juce::AudioSampleBuffer b (4, 256);

    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 256);

    wideChain.renderMasterEffects (b);

    for (int c = 0; c < 4; ++c)
    {
        // Channels 0 and 1 keep the 1.0 they were filled with, while 2 and 3 are halved. Looking
        // at samples 0 and 255 covers both ends of the block.
        const float expected = c < 2 ? 1.0f : 0.5f;
        EXPECT_EQ (b.getSample (c, 0), expected) << c;
        EXPECT_EQ (b.getSample (c, 255), expected) << c;
    }

    wideChain.getHandler()->clear();
}

TEST_F (EffectChainFixture, MasterEffectWithoutConnectionsIsSkipped)
{
    auto* m = add<GainMaster> (nullptr, "M", 0.5f);
    chain->prepareToPlay (44100.0, 64);
    // Cleared after prepareToPlay(), so the check for connections has to happen at render time.
    // The input then passes unchanged instead of being muted.
    m->getMatrix().clearAllConnections();

    const auto b = renderBlocks (1, 64);
    EXPECT_EQ (b.getSample (0, 10), 1.0f);
    EXPECT_EQ (b.getSample (1, 10), 1.0f);
    EXPECT_EQ (m->numApplied, 0);
}

TEST_F (EffectChainFixture, SoftBypassRampsOverWholeBlocks)
{
    struct Case { double rate; int block; int steps; };

    // The step counts are a tenth of a second in whole blocks, rounded down: 44100 * 0.1 / 512 =
    // 8.6 gives 8, and 48000 * 0.1 / 256 = 18.75 gives 18.
    for (const auto& tc0 : { Case { 44100.0, 512, 8 }, Case { 48000.0, 256, 18 } })
    {
        auto* m = add<GainMaster> (nullptr, "M", 0.0f); // the wet signal is silent
        chain->prepareToPlay (tc0.rate, tc0.block);
        ASSERT_EQ (m->getSoftBypassRampSteps(), tc0.steps);

        m->setSoftBypass (true, true);
        EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Ramping);
        EXPECT_TRUE (m->isFadingOut());

        // Output = the dry signal fading in: block k starts at k / steps.
        for (int k = 0; k < tc0.steps; ++k)
        {
            ASSERT_NE (m->getSoftBypassState(), MasterEffectProcessor::Bypassed) << k;
            const auto b = renderBlocks (1, tc0.block);
            // With a silent wet signal the output is the dry share alone. With 8 steps, block 0
            // starts at 0 and block 3 at 3 / 8 = 0.375, and the share goes on rising within each
            // block.
            EXPECT_NEAR (b.getSample (0, 0), (float) k / (float) tc0.steps, 1.0e-5f) << k;
            EXPECT_NEAR (b.getSample (1, 0), (float) k / (float) tc0.steps, 1.0e-5f) << k;
        }

        EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Bypassed);
        // voicesKilled() comes when the fade-out is complete, not when it starts, so an effect can
        // drop its state without cutting off the fade.
        EXPECT_EQ (m->numVoicesKilled, 1);
        EXPECT_EQ (m->getSoftBypassGain(), 0.0f);

        // Fully bypassed: not rendered at all.
        const int applied = m->numApplied;
        EXPECT_EQ (renderBlocks (1, tc0.block).getSample (0, 5), 1.0f);
        EXPECT_EQ (m->numApplied, applied);

        // And back in over the same number of blocks, without voicesKilled.
        m->setSoftBypass (false, true);
        EXPECT_FALSE (m->isFadingOut());
        // One block short of the full ramp the state must still be Ramping; the next block
        // completes it. This pins the length down to the block.
        renderBlocks (tc0.steps - 1, tc0.block);
        EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Ramping);
        renderBlocks (1, tc0.block);
        EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Active);
        EXPECT_EQ (m->numVoicesKilled, 1);
        EXPECT_EQ (renderBlocks (1, tc0.block).getSample (0, 5), 0.0f);

        // Without this, the effect of the first case would stay in the chain and its gain of 0.0
        // would silence the input of the second.
        chain->getHandler()->clear();
    }
}

TEST_F (EffectChainFixture, SoftBypassWithoutRampAndThroughTheBypassFlag)
{
    auto* m = add<GainMaster> (nullptr, "M");
    chain->prepareToPlay (44100.0, 512);

    // The second argument chooses the ramp; with false the state changes at once and no block has
    // to be rendered.
    m->setSoftBypass (true, false);
    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Bypassed);
    m->setSoftBypass (false, false);
    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Active);

    // The bypass flag ramps; updateSoftBypass() then jumps out at once.
    m->setBypassed (true);
    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Ramping);
    m->updateSoftBypass();
    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Bypassed);

    // Un-bypassed, the chain's update ramps it in.
    m->setBypassed (false);
    // Sets up a mismatch: the bypass flag is off while the soft bypass is fully on. The chain's
    // update follows the flag and ramps the effect in, whereas the effect's own update above
    // jumped out without a ramp.
    m->setSoftBypass (true, false);
    chain->updateSoftBypass();
    EXPECT_EQ (m->getSoftBypassState(), MasterEffectProcessor::Ramping);
    EXPECT_FALSE (m->isFadingOut());
}

TEST_F (EffectChainFixture, MasterEffectStateCarriesItsRoutingMatrix)
{
    TestOwner wide (&tc, 4);
    EffectProcessorChain wideChain (&wide, "FX", 16);
    auto* m = new GainMaster (&tc, "M");
    wideChain.getHandler()->add (m, nullptr);
    m->getMatrix().addConnection (2, 2);
    m->getMatrix().addConnection (3, 3);

    const auto v = m->exportAsValueTree();
    ASSERT_TRUE (v.getChildWithName ("RoutingMatrix").isValid());

    GainMaster copy (&tc, "M");
    // The copy is in no chain, so its matrix is sized by hand. This comes before the restore, so
    // that channels 2 and 3 exist when the connections are read.
    copy.getMatrix().setNumSourceChannels (4);
    copy.getMatrix().setNumDestinationChannels (4);
    copy.restoreFromValueTree (v);
    EXPECT_EQ (copy.getFirstConnectedSourceChannel(), 2);
    EXPECT_EQ (copy.getLastConnectedSourceChannel(), 3);

    wideChain.getHandler()->clear();
}

//==============================================================================
// Tails

TEST_F (EffectChainFixture, TailRingsForATenthAndAFifthOfASecond)
{
    auto* reverb = add<GainMaster> (nullptr, "Reverb", 1.0f, true);
    auto* gain = add<GainMaster> (nullptr, "Gain", 1.0f, false);
    chain->prepareToPlay (48000.0, 64);

    // The reverb alone has a tail, but once the countdown starts the gain effect fades out with
    // it. 5760 samples are 90 blocks of 64.
    chain->killMasterEffects();
    EXPECT_EQ (chain->getTailCountdown(), 5760);
    EXPECT_TRUE (chain->hasTailingMasterEffects());
    EXPECT_TRUE (reverb->isFadingOut());
    EXPECT_TRUE (gain->isFadingOut());

    // Killing again while the tail runs changes nothing.
    renderBlocks (10, 64);
    chain->killMasterEffects();
    // 10 blocks have used up 640 samples, leaving 5120. A second kill that restarted the countdown
    // would show 5760 again.
    EXPECT_EQ (chain->getTailCountdown(), 5760 - 640);

    renderBlocks (79, 64);
    // 89 blocks have now run: 5760 - 89 * 64 = 64, so exactly one block of tail is left.
    EXPECT_EQ (chain->getTailCountdown(), 64);
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Bypassed); // 75 ramp blocks
    EXPECT_EQ (reverb->numVoicesKilled, 1);

    // Block 90 reaches exactly 0: the master effects are reset in it.
    renderBlocks (1, 64);
    EXPECT_EQ (chain->getTailCountdown(), -1);
    EXPECT_FALSE (chain->hasTailingMasterEffects());
    // The first call came at the end of the ramp in block 75, the second from the reset in block
    // 90. The gain effect has no tail, so the reset doesn't call it again.
    EXPECT_EQ (reverb->numVoicesKilled, 2);
    EXPECT_EQ (gain->numVoicesKilled, 1);                                     // only at its ramp's end
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::Ramping); // ramps in again
    EXPECT_FALSE (reverb->isFadingOut());
}

TEST_F (EffectChainFixture, TailStartsOnlyWithAnActiveTailEffect)
{
    auto* gain = add<GainMaster> (nullptr, "Gain", 1.0f, false);
    auto* reverb = add<GainMaster> (nullptr, "Reverb", 1.0f, true);
    chain->prepareToPlay (44100.0, 512);
    EXPECT_EQ (chain->getTailLength(), 5292);

    reverb->setBypassed (true);
    reverb->updateSoftBypass();
    // With its one tail effect bypassed, the chain has nothing to ring out, so the kill does
    // nothing at all: the gain effect stays Active instead of fading.
    chain->killMasterEffects();
    EXPECT_EQ (chain->getTailCountdown(), -1);
    EXPECT_EQ (gain->getSoftBypassState(), MasterEffectProcessor::Active);

    // A bypassed chain starts no tail.
    reverb->setBypassed (false);
    chain->setBypassed (true);
    chain->killMasterEffects();
    EXPECT_EQ (chain->getTailCountdown(), -1);

    // Un-bypass and reset end a running tail at once.
    chain->setBypassed (false);
    chain->killMasterEffects();
    EXPECT_EQ (chain->getTailCountdown(), 5292);
    // Both ways of ending a tail are tried, each with a kill in front of it. A countdown left
    // running would later reset effects that are already playing again.
    chain->updateSoftBypass();
    EXPECT_EQ (chain->getTailCountdown(), -1);
    chain->killMasterEffects();
    chain->resetMasterEffects();
    EXPECT_EQ (chain->getTailCountdown(), -1);
}

TEST_F (EffectChainFixture, TailEndsWhileTheChainIsBypassed)
{
    add<GainMaster> (nullptr, "Reverb", 1.0f, true);
    chain->prepareToPlay (48000.0, 64);
    chain->killMasterEffects();
    // Bypassed after the kill, since a bypassed chain wouldn't start a tail. The blocks still have
    // to be passed to the chain: 90 * 64 = 5760 uses up the countdown exactly.
    chain->setBypassed (true);

    renderBlocks (90, 64);
    EXPECT_FALSE (chain->hasTailingMasterEffects());
}

//==============================================================================
// Voice and monophonic effects

TEST_F (EffectChainFixture, VoiceRangesReachTheEffectInPiecesOf64)
{
    auto* v = add<PieceVoiceEffect> (nullptr, "V");
    juce::AudioSampleBuffer voice (2, 256);
    voice.clear();

    // The 150 samples split into 64 at 8, 64 at 72 and 22 at 136, which ends at 158 = 8 + 150. The
    // call for voice 4 adds one full piece and the empty range for voice 5 adds none, which makes
    // four.
    chain->renderVoice (3, voice, 8, 150);
    chain->renderVoice (4, voice, 0, 64);
    chain->renderVoice (5, voice, 0, 0);

    ASSERT_EQ (v->pieces.size(), 4u);
    EXPECT_EQ (v->pieces[0].start, 8);
    EXPECT_EQ (v->pieces[0].length, 64);
    EXPECT_EQ (v->pieces[1].start, 72);
    EXPECT_EQ (v->pieces[1].length, 64);
    EXPECT_EQ (v->pieces[2].start, 136);
    EXPECT_EQ (v->pieces[2].length, 22);
    EXPECT_EQ (v->pieces[2].voice, 3);
    EXPECT_EQ (v->pieces[3].voice, 4);
    EXPECT_EQ (v->pieces[3].length, 64);

    // A bypassed effect or chain renders nothing.
    v->setBypassed (true);
    chain->renderVoice (3, voice, 0, 64);
    v->setBypassed (false);
    chain->setBypassed (true);
    chain->renderVoice (3, voice, 0, 64);
    EXPECT_EQ (v->pieces.size(), 4u);
}

TEST_F (EffectChainFixture, VoiceEffectWithTailRingsWhileItsRangeSounds)
{
    auto* v = add<PieceVoiceEffect> (nullptr, "V", true);
    juce::AudioSampleBuffer voice (2, 128);
    voice.clear();

    chain->renderVoice (0, voice, 0, 128);
    EXPECT_FALSE (v->isTailingOff());

    // Sample 100 is in the right channel and in the second piece, 64 to 127, so the result must
    // not rest on the left channel or on the first piece alone.
    voice.setSample (1, 100, 0.5f);
    chain->renderVoice (0, voice, 0, 128);
    EXPECT_TRUE (v->isTailingOff());
}

TEST_F (EffectChainFixture, MonophonicEffectProcessesTheSumInPiecesOf64)
{
    auto* x = add<PieceMonoEffect> (nullptr, "X");
    juce::AudioSampleBuffer sum (2, 256);
    // Called on the effect itself: the split into pieces happens in its base class and doesn't
    // depend on the chain.
    x->renderNextBlock (sum, 0, 150);
    EXPECT_EQ (x->lengths, std::vector<int> ({ 64, 64, 22 }));
}

TEST_F (EffectChainFixture, StopAndResetReachEveryKindUnlessBypassed)
{
    auto* v = add<PieceVoiceEffect> (nullptr, "V");
    auto* x = add<PieceMonoEffect> (nullptr, "X");
    auto* on = add<GainMaster> (nullptr, "On");
    auto* off = add<GainMaster> (nullptr, "Off");
    off->setSoftBypass (true, false);

    // Stop and reset get different voice numbers, so a mix-up of the two calls would show.
    // Monophonic and master effects have no voice index and just count the call.
    chain->stopVoice (7);
    chain->resetVoice (9);
    EXPECT_EQ (v->lastStopped, 7);
    EXPECT_EQ (v->lastReset, 9);
    EXPECT_EQ (x->numStopped, 1);
    EXPECT_EQ (on->numStopped, 1);
    EXPECT_EQ (on->numReset, 1);
    // The fully bypassed master is left out of both calls, while the other three effects are
    // reached.
    EXPECT_EQ (off->numStopped, 0);
    EXPECT_EQ (off->numReset, 0);

    chain->setBypassed (true);
    chain->stopVoice (2);
    // The bypassed chain passes nothing on, so the voice is still 7 from the first stop and not 2.
    EXPECT_EQ (v->lastStopped, 7);
    EXPECT_EQ (on->numStopped, 1);
}

//==============================================================================
// Silence test

TEST (EffectSilence, TableOfCases)
{
    // 64 samples from a 16-byte boundary of the left channel, then 8 more.
    juce::AudioSampleBuffer b (2, 96);
    int a = 0;

    // Steps forward one float at a time to a 16-byte boundary. A float has 4 bytes, so at most 3
    // steps are needed.
    while ((reinterpret_cast<std::uintptr_t> (b.getReadPointer (0, a)) & 15u) != 0)
        ++a;

    ASSERT_LT (a, 4);

    struct Case
    {
        const char* name;
        int start, count;
        std::vector<std::tuple<int, int, float>> samples; // channel, offset from the boundary, value
        float fill;
        bool silent;
    };

    // Inside the aligned range samples are judged in groups of four by energy: 4 * 0.006^2 =
    // 0.000144 is loud, 4 * 0.004^2 = 0.000064 is not. A sample before the boundary is judged
    // alone and more strictly, so a single 0.002 is already loud there. The remaining cases fix
    // the ends of the range: no samples count as silent, the last group and a ragged end are still
    // read, and the sample just behind the range is not.
    const std::vector<Case> cases = {
        { "no samples",                          0, 0,  { { 0, 0, 1.0f } },                                   0.0f,    true },
        { "all at 0.0005",                       0, 64, {},                                                    0.0005f, true },
        { "aligned group of 0.006 in one channel", 0, 64, { { 1, 8, 0.006f }, { 1, 9, 0.006f },
                                                            { 1, 10, 0.006f }, { 1, 11, 0.006f } },              0.0f,    false },
        { "group energy below the limit",        0, 64, { { 0, 8, 0.004f }, { 0, 9, 0.004f },
                                                            { 0, 10, 0.004f }, { 0, 11, 0.004f } },              0.0f,    true },
        { "loud sample before the boundary",    -1, 65, { { 1, -1, 0.002f } },                                0.0f,    false },
        { "loud sample among the last four",     0, 64, { { 0, 62, 0.5f } },                                   0.0f,    false },
        { "loud sample in a ragged end",         0, 66, { { 1, 65, 0.5f } },                                   0.0f,    false },
        { "loud sample outside the range",       0, 64, { { 0, 64, 0.5f } },                                   0.0f,    true },
    };

    for (const auto& c : cases)
    {
        // The whole buffer is filled again for each case, so a loud sample from the case before
        // can't leak into this one.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), c.fill, b.getNumSamples());

        for (const auto& [ch, offset, value] : c.samples)
            b.setSample (ch, a + 4 + offset, value);

        // Offset 0 is the next boundary after a, which leaves 4 samples in front of it, so a start
        // of -1 still lies inside the buffer.
        EXPECT_EQ (EffectProcessor::isSilent (b, a + 4 + c.start, c.count), c.silent) << c.name;
    }
}

TEST (EffectChainBypass, UnbypassingASynthWaitsForTheBlockInProgress)
{
    TestController tc;
    tc.prepareToPlay (44100.0, 256);

    auto* synth = new orva::test::ConstantSynth (&tc, "Synth", 4);
    tc.getChain().getHandler()->add (synth, nullptr);
    auto* fx = new GainMaster (&tc, "Fx");
    synth->getEffectChain()->getHandler()->add (fx, nullptr);

    synth->setBypassed (true);
    // Jumps to Bypassed without a ramp, so that a later change of this state can come from the
    // un-bypass alone.
    fx->setSoftBypass (true, false);
    ASSERT_TRUE (synth->isLive());

    std::atomic<bool> done { false };
    std::thread unbypass;

    {
        // A block is being rendered.
        const juce::ScopedLock renderLock (tc.getLock());

        unbypass = std::thread ([&]
        {
            synth->setBypassed (false);
            done = true;
        });

        juce::Thread::sleep (100);
        // Checks with EXPECT, not ASSERT: an early return would destroy a thread that hasn't been
        // joined, which ends the program.
        EXPECT_FALSE (done.load());
        EXPECT_EQ (fx->getSoftBypassState(), MasterEffectProcessor::Bypassed) << "changed beside the render";
    }

    // The lock was released at the end of the scope above. Joining while still holding it would
    // deadlock, since the thread waits for that lock.
    unbypass.join();
    EXPECT_NE (fx->getSoftBypassState(), MasterEffectProcessor::Bypassed);
    EXPECT_EQ (synth->getEffectChain()->getTailCountdown(), -1);
    EXPECT_FALSE (synth->isSkippingRendering());
}

namespace {

/** A voice effect built the way the built-in effects are built. */
class PatternEffect : public VoiceEffectProcessor
{
public:
    PatternEffect (MainController* mc, const juce::String& id)
        : VoiceEffectProcessor (mc, id, 8)
    {
        // The order of the calls sets the indices: Level is 0 and Cutoff is 1, the index that
        // readAttribute(), applyAttribute() and the text function below rely on.
        addAttribute ("Level", AttributeRanges::normalised);
        addAttribute ("Cutoff", AttributeRanges::frequency);
        appendEditorStates ({ "CutoffChainShown" });
        declareModulationChain ("Cutoff Modulation", Modulation::GainMode);
        declareModulationChain ("Pan Modulation", Modulation::PanMode);
        finaliseModulationChains();
        // Chains are addressed by their order of declaration, 0 for cutoff and 1 for pan, and are
        // set up after they have been finalised.
        setChainExpandsToAudioRate (0);
        // The effect comes in as an argument and isn't captured, so the function holds no pointer
        // of its own to an effect that may be gone.
        setChainValueText (0, [] (const Processor& p, float x) { return getFrequencyText (p.getAttribute (1) * x); });
    }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return "Pattern"; }
    juce::String getDescription() const override { return "pattern"; }
    float readAttribute (int i) const override { return i == 1 ? cutoff : 1.0f; }
    void applyAttribute (int i, float v) override { if (i == 1) cutoff = v; }
    bool hasTail() const override { return false; }
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) noexcept override {}
    void renderVoice (int, juce::AudioSampleBuffer&, int, int) noexcept override {}

    float cutoff = 2000.0f;
};

} // namespace

TEST (EffectChainConstruction, ChainsAreTheChildrenWithTheirModesFlagsAndTexts)
{
    TestController tc;
    auto fx = std::make_unique<PatternEffect> (&tc, "fx");

    EXPECT_EQ (fx->getNumParameters(), 2);
    EXPECT_EQ (fx->getIdentifierForParameterIndex (1).toString(), "Cutoff");
    ASSERT_EQ (fx->getNumChildProcessors(), 2);
    EXPECT_EQ (fx->getNumInternalChains(), 2);
    EXPECT_EQ (fx->getChildProcessor (0)->getId(), "Cutoff Modulation");
    EXPECT_EQ (fx->getChildProcessor (1)->getId(), "Pan Modulation");
    // An index past the last chain gives null, so callers can probe without checking the count
    // first.
    EXPECT_EQ (fx->getChildProcessor (2), nullptr);
    EXPECT_EQ (fx->getModulationChains().getChain (1)->getMode(), Modulation::PanMode);
    EXPECT_EQ (fx->getModulationChains().getChain (0)->getParentProcessor(), fx.get());
    EXPECT_TRUE (fx->getModulationChains()[0].shouldExpandVoiceValues());
    EXPECT_FALSE (fx->getModulationChains()[1].shouldExpandVoiceValues());

    // A copy of the converter, not a reference, so it can still be called after the effect and its
    // chain have been deleted.
    auto text = fx->getModulationChains().getChain (0)->getModulatorHandler().valueToTextConverter;
    EXPECT_EQ (text (0.25f), "500 Hz");
    fx->setInternalAttribute (1, 8000.0f);
    // The cutoff is read at each call: 0.25 * 2000 gave 500 Hz, and after the change 0.25 * 8000 =
    // 2000 gives 2.0 kHz.
    EXPECT_EQ (text (0.25f), "2.0 kHz");

    fx.reset();
    // Without its effect the converter falls back to a percentage of the value: 0.254 becomes 25%.
    EXPECT_EQ (text (0.254f), "25%") << "the effect is gone";
}

TEST (EffectChainConstruction, DecibelAndTextHelpers)
{
    // 6 dB is 10^(6 / 20) = 10^0.3, about 2. The scale ends at -100 dB, which gives a gain of
    // exactly 0.
    EXPECT_FLOAT_EQ (EffectProcessor::decibelsToGain (6.0f), std::pow (10.0f, 0.3f));
    EXPECT_EQ (EffectProcessor::decibelsToGain (-100.0f), 0.0f);
    EXPECT_EQ (EffectProcessor::gainToDecibels (0.0f), -100.0f);
    // 1e-7 would be -140 dB and is limited to -100, the same result as for a gain of 0, whose
    // logarithm has no finite value.
    EXPECT_EQ (EffectProcessor::gainToDecibels (1e-7f), -100.0f);
    EXPECT_NEAR (EffectProcessor::gainToDecibels (EffectProcessor::decibelsToGain (-12.5f)), -12.5f, 1e-4f);

    // The precision follows the size: one decimal for 12.34, none for 440.4, and 1500 is divided
    // by 1000 and shown with one decimal in kHz.
    EXPECT_EQ (EffectProcessor::getFrequencyText (12.34f), "12.3 Hz");
    EXPECT_EQ (EffectProcessor::getFrequencyText (440.4f), "440 Hz");
    EXPECT_EQ (EffectProcessor::getFrequencyText (1500.0f), "1.5 kHz");
}
