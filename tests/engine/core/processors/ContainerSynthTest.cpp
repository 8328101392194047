/*
 * Drives a root container of constant-level synths block by block and checks what comes out: voice
 * counts, sample values, routed channels, events and change messages. The fixture tests feed
 * events straight to the root chain through render(), or go through the whole engine with
 * processBlock(). Since the source is constant, a gain, balance or routing result can be read off
 * a single sample. The later tests play dense or awkward MIDI and switch a global allocation
 * counter on just around processBlock(), so the tests' own setup isn't counted. Where a second
 * thread plays the audio, a phase counter or a join orders its work against the test thread.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "tests/engine/core/TestEngine.h"

#include "tests/AllocationCounter.h"
#include "tests/MessageLoop.h"

using namespace orva;
using orva::test::ConstantSynth;
using orva::test::SynthController;

namespace {

// Velocity is fixed at 100. The event id is passed in by the caller, so notes sent within one test
// can be told apart.
OrvaEvent noteOn (int note, int timestamp, int eventId, int channel = 1)
{
    OrvaEvent e (OrvaEvent::Type::NoteOn, (juce::uint8) note, 100, (juce::uint8) channel);
    e.setTimeStamp (timestamp);
    e.setEventId ((juce::uint16) eventId);
    return e;
}

// Returns -1 for a silent channel, so a comparison with an expected start sample fails instead of
// mistaking silence for a start at 0.
int firstNonZeroSample (const juce::AudioSampleBuffer& b, int channel)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;

    return -1;
}

/** The real root container with one constant synth, prepared at 44.1 kHz / 512. */
struct ContainerFixture : ::testing::Test
{
    ContainerFixture()
    {
        // Preparing comes before the child is added, so a child that plays at the right rate shows
        // that adding it to a running container prepares it as well.
        tc.prepareToPlay (44100.0, 512);
        child = new ConstantSynth (&tc, "child", 16);
        // The handler takes the synth over; the fixture keeps a plain pointer and never deletes
        // it.
        root().getHandler()->add (child, nullptr);
        // Unity gain makes one sounding voice read exactly 1.0 at centre balance, which the exact
        // comparisons below rely on.
        child->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    }

    ModulatorSynthChain& root() { return tc.getChain(); }

    // Renders one block of 512 samples. Voices live on between calls, so render ({}) continues the
    // notes started earlier. The returned reference is to the shared output member: the next call
    // overwrites it, so values of one block must be checked before the next is rendered.
    const juce::AudioSampleBuffer& render (std::initializer_list<OrvaEvent> events)
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        // Clearing first leaves nothing of the previous block, so a skipped or silent child really
        // reads as zero.
        output.clear();
        root().renderNextBlockWithModulators (output, buffer);
        return output;
    }

    SynthController tc;
    ConstantSynth* child = nullptr;
    juce::AudioSampleBuffer output { 2, 512 };
};

} // namespace

//==============================================================================
TEST_F (ContainerFixture, ModelChainsAndConstrainers)
{
    auto& c = root();

    EXPECT_EQ (c.getType().toString(), "SynthChain");
    EXPECT_EQ (c.getName(), "Container");
    EXPECT_EQ (c.getDescription(), "A container for other Sound generators.");
    EXPECT_FLOAT_EQ (c.getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_TRUE (c.getPitchChain()->isBypassed());
    EXPECT_TRUE (c.isChainDisabled (ModulatorSynth::PitchModulation));
    EXPECT_FALSE (c.isEffectChainDisabled());
    EXPECT_TRUE (c.getEffectChain()->areVoiceEffectsMonophonic());

    // The four internal chains come first and the child synths follow, so the one child sits at
    // index 4 and index 5 is past the end, which gives nullptr.
    ASSERT_EQ (c.getNumChildProcessors(), 5);
    EXPECT_EQ (c.getNumInternalChains(), 4);
    EXPECT_EQ (c.getChildProcessor (4), child);
    EXPECT_EQ (c.getChildProcessor (5), nullptr);

    // a container has no voices: its chains refuse the voice modulators and the polyphonic effects
    ASSERT_EQ (&c, tc.getMainSynthChain());
    auto* gainFactory = c.getGainChain()->getFactoryType();
    EXPECT_TRUE (gainFactory->allowType ("LFO"));
    EXPECT_FALSE (gainFactory->allowType ("SimpleEnvelope"));
    EXPECT_FALSE (gainFactory->allowType ("Velocity"));
    EXPECT_EQ (gainFactory->getConstrainer()->getDescription(), "No voice modulators");
    EXPECT_FALSE (c.getEffectChain()->getFactoryType()->allowType ("PolyshapeFX"));
    EXPECT_TRUE (c.getEffectChain()->getFactoryType()->allowType ("PolyphonicFilter"));

    // the factory builds containers
    std::unique_ptr<Processor> nested (c.getFactoryType()->createProcessor (
        c.getFactoryType()->getProcessorTypeIndex ("SynthChain"), "nested"));
    ASSERT_NE (dynamic_cast<ModulatorSynthChain*> (nested.get()), nullptr);

    // For a container this call must add nothing: with no voices of its own, its gain chain has no
    // use for an envelope.
    c.ensureDefaultEnvelope();
    EXPECT_EQ (c.getGainChain()->getNumChildProcessors(), 0);
}

// The second argument of add() is the sibling to insert before. Null, or a processor that is not
// in this container, means append.
TEST_F (ContainerFixture, HandlerInsertsBeforeSiblingsAndParents)
{
    auto* second = new ConstantSynth (&tc, "second", 4);
    auto* first = new ConstantSynth (&tc, "first", 4);
    auto* stray = new ConstantSynth (&tc, "stray", 4);
    // Held by a unique_ptr because it is never added to the container, so nothing else would
    // delete it.
    std::unique_ptr<ConstantSynth> outsider (new ConstantSynth (&tc, "outsider", 4));

    auto* h = root().getHandler();
    h->add (second, nullptr);
    h->add (first, second);
    h->add (stray, outsider.get());   // not a child: appended

    // The fixture's child was there first, second was appended, first went in before second and
    // stray went to the end: child, first, second, stray.
    ASSERT_EQ (h->getNumProcessors(), 4);
    EXPECT_EQ (h->getProcessor (0), child);
    EXPECT_EQ (h->getProcessor (1), first);
    EXPECT_EQ (h->getProcessor (2), second);
    EXPECT_EQ (h->getProcessor (3), stray);
    EXPECT_EQ (h->getProcessor (4), nullptr);

    // Adding also links the new synth into the tree: it finds its parent, takes over the sample
    // rate and sizes its matrix destinations to the container's source channels.
    EXPECT_EQ (first->findParentProcessor (false), &root());
    EXPECT_DOUBLE_EQ (first->getSampleRate(), 44100.0);
    EXPECT_EQ (first->getMatrix().getNumDestinationChannels(), root().getMatrix().getNumSourceChannels());

    h->remove (first, true);
    h->remove (outsider.get(), false);   // not a child: ignored
    EXPECT_EQ (h->getNumProcessors(), 3);
    EXPECT_EQ (root().getNumChildSynths(), 3);
}

// Note starts are moved to a grid of 8 samples, so the note at 13 begins to sound at 16, on both
// channels.
TEST_F (ContainerFixture, ChildRendersOnTheRasterWithGainAndBalance)
{
    child->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    child->setAttribute (ModulatorSynth::Balance, 0.5f, juce::dontSendNotification);

    const auto& out = render ({ noteOn (60, 13, 1) });

    EXPECT_EQ (firstNonZeroSample (out, 0), 16);
    EXPECT_EQ (firstNonZeroSample (out, 1), 16);
    // The balance law keeps the power constant: 0.5412 and 1.3066 squared add up to 2, the same as
    // 1 and 1 at the centre. With the gain of 0.5 the channels read about 0.2706 and 0.6533.
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * 0.5412f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 100), 0.5f * 1.3066f, 1.0e-4f);

    // at the centre the law is exactly unity
    child->setAttribute (ModulatorSynth::Balance, 0.0f, juce::dontSendNotification);
    // The voice from the first block is still held, so this block sounds from sample 0 without a
    // new event.
    const auto& centred = render ({});
    EXPECT_EQ (centred.getSample (0, 0), 0.5f);
    EXPECT_EQ (centred.getSample (1, 0), 0.5f);

    EXPECT_EQ (root().getNumActiveVoices(), 1);
    EXPECT_TRUE (root().needsRendering());
}

// The filter sits on the root, so a refused event starts no voice in any child. Channel numbers
// match the event's own channel: enabling 2 lets an event on channel 2 through.
TEST_F (ContainerFixture, ChannelFilterIgnoresEventsForTheWholeTree)
{
    root().setAllChannelsEnabled (false);
    root().setChannelEnabled (2, true);

    // Channel 1 is switched off, and an event on channel 0 gets no special pass either.
    render ({ noteOn (60, 0, 1, 1), noteOn (62, 0, 2, 0) });
    EXPECT_EQ (root().getNumActiveVoices(), 0);

    render ({ noteOn (64, 0, 3, 2) });
    EXPECT_EQ (root().getNumActiveVoices(), 1);

    // The earlier note is still held, so accepting channel 1 again brings the count from 1 to 2.
    root().setActiveChannels (1);   // bit 0: all channels
    render ({ noteOn (65, 0, 4, 1) });
    EXPECT_EQ (root().getNumActiveVoices(), 2);
}

// The note is sent while the child is skipped and must leave no voice behind; otherwise it would
// sound as soon as the child was switched on again.
TEST_F (ContainerFixture, SkippedChildRendersNothingAndSeesNoEvents)
{
    child->setSkipRendering (true);
    EXPECT_EQ (render ({ noteOn (60, 0, 1) }).getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (child->getNumActiveVoices(), 0);
    EXPECT_FALSE (root().needsRendering());
}

// With two channels the root's own matrix is not consulted: cutting its left connection changes
// nothing, and both sides still read 1.0. The four-channel test below shows the matrix taking
// effect.
TEST_F (ContainerFixture, StereoContainerIgnoresItsMatrix)
{
    root().getMatrix().removeConnection (0, 0);
    const auto& out = render ({ noteOn (60, 0, 1) });
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (1, 0), 1.0f);
}

TEST_F (ContainerFixture, ShownMatricesPublishTheirChannelPeaks)
{
    // Four container channels: the child plays into 2 and 3 at half gain, the
    // container sends its channel 2 to output 1 and nothing else.
    root().getMatrix().setNumSourceChannels (4);
    // The root was widened to four channels first, because a child's destinations are the
    // container's source channels; 2 and 3 have to exist before the child can connect to them.
    child->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    // These connections take the place of the child's default ones: the peaks expected below show
    // nothing left on destinations 0 and 1.
    child->getMatrix().addConnection (0, 2);
    child->getMatrix().addConnection (1, 3);

    for (int c = 0; c < 4; ++c)
        root().getMatrix().removeConnection (c, c);

    root().getMatrix().addConnection (2, 1);

    // Reads four source or destination peaks into a vector, so that a whole matrix can be compared
    // in one line.
    auto peaks = [] (const RoutableProcessor::MatrixData& m, bool source)
    {
        std::vector<float> v;

        for (int c = 0; c < 4; ++c)
            v.push_back (source ? m.getSourcePeak (c) : m.getDestinationPeak (c));

        return v;
    };

    const std::vector<float> silent { 0.0f, 0.0f, 0.0f, 0.0f };

    // Hidden matrices publish nothing.
    render ({ noteOn (60, 0, 1) });
    // The note is already sounding here, so zeros mean that publishing is off, not that there was
    // no signal.
    EXPECT_EQ (peaks (child->getMatrix(), true), silent);
    EXPECT_EQ (peaks (root().getMatrix(), false), silent);

    // Publishing starts with the block rendered after the flag is set, which is why another block
    // follows before the peaks are read.
    child->getMatrix().setEditorShown (true);
    root().getMatrix().setEditorShown (true);
    const auto& out = render ({});
    EXPECT_EQ (out.getSample (1, 0), 0.5f);

    // Follow the level along the path: the child's sources read 1.0 before its gain, its
    // destinations 0.5 after it. The root receives 0.5 on channels 2 and 3, sends 2 to output 1
    // and drops 3, which has no connection.
    EXPECT_EQ (peaks (child->getMatrix(), true), (std::vector<float> { 1.0f, 1.0f, 0.0f, 0.0f }));
    EXPECT_EQ (peaks (child->getMatrix(), false), (std::vector<float> { 0.0f, 0.0f, 0.5f, 0.5f }));
    EXPECT_EQ (peaks (root().getMatrix(), true), (std::vector<float> { 0.0f, 0.0f, 0.5f, 0.5f }));
    EXPECT_EQ (peaks (root().getMatrix(), false), (std::vector<float> { 0.0f, 0.5f, 0.0f, 0.0f }));
}

// Killing and resetting differ in time. Killed voices may still need rendering to end, and the
// test allows two blocks for it; a reset empties the voices at once, with no block in between.
TEST_F (ContainerFixture, KillResetAndNeedsRenderingFollowTheChildren)
{
    render ({ noteOn (60, 0, 1), noteOn (64, 0, 2) });
    EXPECT_EQ (root().getNumActiveVoices(), 2);

    root().killAllVoices();
    EXPECT_TRUE (root().needsRendering());
    render ({});
    render ({});
    EXPECT_FALSE (root().needsRendering());
    EXPECT_EQ (root().getNumActiveVoices(), 0);

    render ({ noteOn (60, 0, 3) });
    root().resetAllVoices();
    EXPECT_EQ (root().getNumActiveVoices(), 0);
    EXPECT_EQ (render ({}).getMagnitude (0, 512), 0.0f);
}

TEST_F (ContainerFixture, StateOfRootAndNestedContainers)
{
    root().setPackageName ("Tessaro");
    EXPECT_EQ (root().exportAsValueTree().getProperty ("packageName").toString(), "Tessaro");

    // A container that is not the engine's main chain writes no packageName property at all.
    ModulatorSynthChain nested (&tc, "nested", 8);
    EXPECT_FALSE (nested.exportAsValueTree().hasProperty ("packageName"));

    tc.setMpeEnabled (true);
    // The tree is taken while MPE is on, yet restoring it ends with MPE off: loading the root's
    // state resets that mode, while the package name survives.
    auto tree = root().exportAsValueTree();
    root().restoreFromValueTree (tree);
    EXPECT_FALSE (tc.isMpeEnabled());
    EXPECT_EQ (root().getPackageName(), "Tessaro");
}

// Unlike render(), this goes through processBlock(), so the MIDI message is also converted into an
// engine event. The start at 13 is moved to 16 as before.
TEST_F (ContainerFixture, NotePlayedIntoTheEngineSounds)
{
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 13);
    buffer.clear();
    tc.processBlock (buffer, midi);
    EXPECT_EQ (firstNonZeroSample (buffer, 0), 16);

    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 200);
    buffer.clear();
    tc.processBlock (buffer, midi);
    // 200 is a multiple of 8, so the release takes effect exactly there: 199 is the last sounding
    // sample. This synth does not ring on, so its voice is gone by the end of the block.
    EXPECT_EQ (buffer.getSample (0, 199), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 200), 0.0f);
    EXPECT_EQ (tc.getNumActiveVoices(), 0);
}

TEST_F (ContainerFixture, SynthTimerFiresOnTheRasterInEveryBlock)
{
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    child->startSynthTimer (0, 0.003, 0);   // too short: never runs
    // At 44.1 kHz 5 ms are 220.5 samples. A block of 512 holds about 2.3 such intervals, hence two
    // or three events per block in the checks below.
    child->startSynthTimer (1, 0.005, 0);
    EXPECT_EQ (child->getFreeTimerSlot(), 0);   // the refused timer left its slot free

    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        tc.processBlock (buffer, midi);

        int numTimerEvents = 0;

        // The child's event buffer still holds the events of the block just rendered, so it has to
        // be read before the next processBlock().
        for (const auto& e : child->getEventBuffer())
        {
            if (! e.isTimerEvent())
                continue;

            ++numTimerEvents;
            EXPECT_EQ (e.getChannel(), 1);
            EXPECT_EQ (e.getTimeStamp() % 8, 0);
            EXPECT_TRUE (e.isArtificial());
        }

        EXPECT_GE (numTimerEvents, 2) << block;
        EXPECT_LE (numTimerEvents, 3) << block;
    }

    // Stopping must also remove what was already scheduled: the very next block may hold no timer
    // event.
    child->stopSynthTimer (1);
    buffer.clear();
    tc.processBlock (buffer, midi);

    for (const auto& e : child->getEventBuffer())
        EXPECT_FALSE (e.isTimerEvent());
}

// A block without incoming events could be taken for one with nothing to do; the waiting note must
// still be picked up. Its time, 40, lies on the grid already, so it sounds at 40 unmoved, and the
// following block, with the voice held, sounds from sample 0.
TEST_F (ContainerFixture, EventWaitingInTheMidiChainPlaysInABlockWithoutEvents)
{
    // No processor and no event comes in: only the waiting note-on can start the voice.
    child->getMidiProcessorChain()->addEventToFutureBuffer (noteOn (69, 40, 1));

    EXPECT_EQ (firstNonZeroSample (render ({}), 0), 40);
    EXPECT_TRUE (child->getMidiProcessorChain()->getFutureEventBuffer().isEmpty());
    EXPECT_EQ (firstNonZeroSample (render ({}), 0), 0);
}

// The engine has to compare the playhead with the previous block: a start is sent when playing
// turns on, not while it stays on, and a stop when it turns off.
TEST_F (ContainerFixture, TransportStartAndStopAreSentOnce)
{
    orva::test::FixedPlayHead playHead;
    playHead.info.setIsPlaying (true);
    playHead.info.setPpqPosition (0.0);
    tc.setPlayHead (&playHead);

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // Counts events of one type in the root's buffer of the latest block, so a count of 0 means
    // none in this block.
    const auto countOf = [this] (OrvaEvent::Type t)
    {
        int n = 0;

        for (const auto& e : root().getEventBuffer())
            n += e.getType() == t ? 1 : 0;

        return n;
    };

    tc.processBlock (buffer, midi);
    EXPECT_EQ (countOf (OrvaEvent::Type::MidiStart), 1);
    tc.processBlock (buffer, midi);
    EXPECT_EQ (countOf (OrvaEvent::Type::MidiStart), 0);

    playHead.info.setIsPlaying (false);
    tc.processBlock (buffer, midi);
    EXPECT_EQ (countOf (OrvaEvent::Type::MidiStop), 1);
    // The playhead is a local that is destroyed before the fixture's engine, so the engine must
    // let go of the pointer first.
    tc.setPlayHead (nullptr);
}

//==============================================================================
TEST (ContainerAllocation, RenderingManyVoicesWithStealingAllocatesNothing)
{
    SynthController tc;
    tc.prepareToPlay (44100.0, 512);

    auto* synth = new ConstantSynth (&tc, "many", 256);
    // Released voices keep sounding, so the pool of 256 fills up and further notes have to steal.
    synth->ringsAfterRelease = true;
    synth->setVoiceLimit (256);
    tc.getChain().getHandler()->add (synth, nullptr);

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);

    // One block runs before counting starts, so one-time work of the first block is not counted.
    buffer.clear();
    tc.processBlock (buffer, midi);

    int maxActive = 0;
    bool sawKill = false;
    allocationCount = 0;

    for (int block = 0; block < 40; ++block)
    {
        countAllocations = false;

        // 60 note-ons per block over the whole keyboard and channels; a few releases
        for (int i = 0; i < 60; ++i)
        {
            // Spreads the notes over the keyboard: block 2, i 3 gives 122 + 21 = 143, wrapped to
            // note 15.
            const int note = (block * 61 + i * 7) % 128;
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, note, (juce::uint8) 90), (i * 8) % 512);

            if (i % 5 == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1 + (i + 3) % 16, (note + 11) % 128), (i * 8 + 4) % 512);
        }

        // The counter runs during processBlock() only; filling the MIDI buffer above may allocate
        // without failing the test.
        countAllocations = true;
        tc.processBlock (buffer, midi);
        countAllocations = false;

        maxActive = juce::jmax (maxActive, synth->getNumActiveVoices());

        for (auto* v : synth->getActiveVoices())
            sawKill = sawKill || v->isBeingKilled();
    }

    EXPECT_EQ (allocationCount.load(), 0);
    // Zero allocations would prove little if few voices had played, so the test also demands at
    // least 200 voices at once and at least one voice seen being killed.
    EXPECT_GE (maxActive, 200);
    EXPECT_TRUE (sawKill);
}

TEST (ContainerAllocation, HundredTwentyEightVoicesOfEnvelopesAllocateNothing)
{
    SynthController tc;
    tc.prepareToPlay (44100.0, 512);

    auto* synth = new ConstantSynth (&tc, "enveloped", 128);
    synth->setVoiceLimit (128);
    tc.getChain().getHandler()->add (synth, nullptr);

    // Each envelope kind of the factory, one after another in the gain chain.
    EnvelopeModulatorFactoryType factory (128, Modulation::GainMode, synth);

    for (int i = 0; i < 4; ++i)
        synth->getGainChain()->getHandler()->add (factory.createProcessor (i, "env" + juce::String (i)), nullptr);

    // Makes sure that indices 0 to 3 of the factory really gave envelopes; otherwise the run would
    // measure something else.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE (dynamic_cast<EnvelopeModulator*> (synth->getGainChain()->getHandler()->getProcessor (i)), nullptr);
    // Prepares again now that the envelopes are in place, so their preparation falls before the
    // counted blocks.
    tc.prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    buffer.clear();
    tc.processBlock (buffer, midi);

    int maxActive = 0;
    allocationCount = 0;

    for (int block = 0; block < 60; ++block)
    {
        countAllocations = false;
        midi.clear();

        // Notes start in blocks 0 to 29 and are released 20 blocks later: block 20 releases the
        // notes of block 0. Up to 20 x 24 = 480 notes would overlap, far above the limit of 128,
        // so starts, releases and reused voices all happen in the counted stretch.
        for (int i = 0; i < 24 && block < 30; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, (block * 24 + i) % 128, (juce::uint8) 90), i * 16);

        if (block >= 20)
            for (int i = 0; i < 24; ++i)
                midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, ((block - 20) * 24 + i) % 128), 8 + i * 16);

        countAllocations = true;
        tc.processBlock (buffer, midi);
        countAllocations = false;

        maxActive = juce::jmax (maxActive, synth->getNumActiveVoices());
    }

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_GE (maxActive, 120);
}

//==============================================================================
namespace {

struct AudioDriverLike
{
    /** Waits (pumping nothing) until the phase counter reaches the value; false after 20 s. */
    static bool waitForPhase (const std::atomic<int>& phase, int value)
    {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (phase.load() != value)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::yield();
        }

        return true;
    }
};

/** Counts the change messages each broadcaster delivers. */
struct CountingChangeListener : SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override { ++counts[b]; }
    int total() const
    {
        int n = 0;

        for (const auto& c : counts)
            n += c.second;

        return n;
    }

    std::map<SafeChangeBroadcaster*, int> counts;
};

} // namespace

TEST (ContainerAllocation, OddAndLongHostBlocksWithMappingsMacrosAndALearnAllocateNothing)
{
    SynthController tc;
    tc.prepareToPlay (44100.0, 512);
    auto& root = tc.getChain();
    auto* handler = tc.getMacroManager().getMidiControlAutomationHandler();
    const juce::NormalisableRange<double> range (0.0, 1.0);

    // Nine synths: the first driven by controller 1, the second's balance by macro 1
    // (controller 2), eight gains on controller 3, and the last one learns controller 3.
    std::vector<ConstantSynth*> synths;

    for (int i = 0; i < 10; ++i)
    {
        synths.push_back (new ConstantSynth (&tc, "synth" + juce::String (i), 8));
        root.getHandler()->add (synths.back(), nullptr);
    }

    // Each mapping takes two steps: the first call leaves a learn pending, the second completes it
    // with a controller number. They have to stay in pairs.
    handler->addMidiControlledParameter (synths[0], ModulatorSynth::Gain, range, -1);
    handler->assignPendingLearnToController (1);
    handler->addMidiControlledParameter (&root, 0, range, 0);
    handler->assignPendingLearnToController (2);
    root.addControlledParameter (0, "synth1", ModulatorSynth::Balance, "Balance", juce::NormalisableRange<double> (-100.0, 100.0));

    // Synths 1 to 8 fill controller 3 with eight targets. Synth 9 stays unmapped for the learn
    // that the audio thread completes.
    for (int i = 1; i < 9; ++i)
    {
        handler->addMidiControlledParameter (synths[(size_t) i], ModulatorSynth::Gain, range, -1);
        handler->assignPendingLearnToController (3);
    }

    // One gain on controller 1, one macro on controller 2 and eight gains on controller 3.
    ASSERT_EQ (handler->getNumActiveConnections(), 10);

    // Pooled messages wait for a tick of the updater, which runs only when asked.
    tc.getGlobalUIUpdater()->stopTimer();
    CountingChangeListener listener;

    for (auto* b : std::initializer_list<SafeChangeBroadcaster*> { synths[0], synths[1], synths[9], &root, handler })
        b->addChangeListener (&listener);

    // The render thread plays two phases: a warm-up, then the counted one.
    std::atomic<int> phase { 0 };
    // Starts at -1, so a thread that never reached the counted round cannot pass for one that
    // allocated nothing.
    std::atomic<int> allocations { -1 };

    // The two threads take turns by phase: 0 lets the warm-up run, 1 reports it done, 2 releases
    // the counted round, 3 reports that done. The audio thread sets the odd values and the test
    // thread sets 2.
    std::thread audio ([&]
    {
        // 1100 is longer than the 512 samples prepared for, and 100 and 37 are not multiples of 8,
        // so blocks must be split and remainders carried over between them.
        const int sizes[] = { 100, 1100, 100, 96, 100, 64, 100, 1100, 37, 100, 512, 100 };
        juce::AudioSampleBuffer buffer (2, 1100);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);

        for (int round = 0; round < 2; ++round)
        {
            while (phase.load() != round * 2)
                std::this_thread::yield();

            allocationCount = 0;

            for (int block = 0; block < 3; ++block)
            {
                for (int n : sizes)
                {
                    countAllocations = false;
                    // A view onto the big buffer's memory: the block length changes without
                    // another sample buffer being created.
                    juce::AudioSampleBuffer view (buffer.getArrayOfWritePointers(), 2, n);
                    midi.clear();
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, (juce::uint8) 100), 0);

                    // The learn takes the first controller of the counted phase: 3, whose list is full.
                    if (round == 1)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, (block * 11 + n) % 128), 0);

                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (block * 37 + n) % 128), n / 3);
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, (block * 23 + n) % 128), n / 2);

                    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block), n - 1);
                    countAllocations = true;
                    tc.processBlock (view, midi);
                    countAllocations = false;
                }
            }

            if (round == 1)
                allocations = allocationCount.load();

            phase = round * 2 + 1;
        }
    });

    // Lets the thread finish whatever happens below.
    struct Joiner
    {
        // Declared after the thread and the state it uses, so it runs before they are destroyed. A
        // failed ASSERT leaves the test early, and destroying a thread that was not joined would
        // end the whole program; a thread waiting after the warm-up gets its phase 2 here and can
        // finish.
        ~Joiner()
        {
            if (phase.load() < 2)
                phase = 2;

            thread.join();
        }

        std::thread& thread;
        std::atomic<int>& phase;
    } joiner { audio, phase };

    // Warm-up done: deliver what it queued, then start a learn whose range carries
    // conversion functions that own storage.
    ASSERT_TRUE (AudioDriverLike::waitForPhase (phase, 1));
    orva::test::pump (50);
    tc.getGlobalUIUpdater()->timerCallback();
    // Drops the messages of the warm-up, so the counts below belong to the second round alone.
    listener.counts.clear();

    // Eight doubles are 64 bytes, more than a std::function usually keeps inside itself, so
    // copying such a range would show up as an allocation. The factor of 1.0 leaves the mapping
    // linear.
    std::array<double, 8> captured {};
    captured[0] = 1.0;
    juce::NormalisableRange<double> learnRange (
        0.0, 1.0,
        [captured] (double s, double e, double p) { return s + (e - s) * p * captured[0]; },
        [captured] (double s, double e, double v) { return (v - s) / (e - s) / captured[0]; });
    handler->addMidiControlledParameter (synths[9], ModulatorSynth::Gain, learnRange, -1);

    // The learn has to be pending before this store, because the thread starts the counted round
    // as soon as it sees 2.
    phase = 2;
    ASSERT_TRUE (AudioDriverLike::waitForPhase (phase, 3));

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_FALSE (handler->isLearnPending());
    EXPECT_EQ (handler->getMidiControllerNumber (synths[9], ModulatorSynth::Gain), 3);
    EXPECT_NE (synths[1]->getBalance(), 0.0f) << "the macro reached its target";

    // Nothing was posted to the framework from the audio thread: the learn's
    // notice waits in the engine's job ring, whose job posts it from the
    // message thread...
    orva::test::pump (50);
    // Reading counts[handler] creates a zero entry if there is none, which leaves the total
    // unchanged.
    EXPECT_EQ (listener.total() - listener.counts[handler], 0);
    EXPECT_TRUE (test::pumpUntil ([&] { return listener.counts[handler] == 1; }));

    // ...the modules' messages arrive with the next tick of the pooled updater.
    tc.getGlobalUIUpdater()->timerCallback();
    // Controllers were sent in all 36 blocks of the round, yet one tick delivers one message per
    // module: repeated changes are merged.
    EXPECT_EQ (listener.counts[synths[0]], 1);
    EXPECT_EQ (listener.counts[synths[1]], 1);
    EXPECT_EQ (listener.counts[synths[9]], 1);
    EXPECT_EQ (listener.counts[&root], 1);
    EXPECT_EQ (listener.counts[handler], 1);

    // The listener is destroyed before the engine, so it has to be removed from the broadcasters
    // first.
    for (auto* b : std::initializer_list<SafeChangeBroadcaster*> { synths[0], synths[1], synths[9], &root, handler })
        b->removeChangeListener (&listener);
}

// Frees are counted as well as allocations: when the learned mapping exists already, its range has
// to be discarded, and freeing the captures must not happen inside processBlock().
TEST (ContainerAllocation, ALearnFinishedByTheAudioThreadNeitherAllocatesNorFrees)
{
    // The learn's range carries conversion functions whose captures live on the heap.
    std::array<double, 8> captured {};
    captured[0] = 1.0;
    const juce::NormalisableRange<double> learnRange (
        0.0, 1.0,
        [captured] (double s, double e, double p) { return s + (e - s) * p * captured[0]; },
        [captured] (double s, double e, double v) { return (v - s) / (e - s) / captured[0]; });

    struct Case
    {
        const char* name;
        int attribute;
        int connections;
    };

    // The first learn maps Gain to controller 3. Learning Balance on it gives two connections;
    // learning Gain again must not add a duplicate, so one remains.
    const Case cases[] = {
        { "a new mapping", ModulatorSynth::Balance, 2 },
        { "a mapping the controller already has", ModulatorSynth::Gain, 1 },
    };

    for (const auto& c : cases)
    {
        SynthController tc;
        tc.prepareToPlay (44100.0, 256);
        auto* synth = new ConstantSynth (&tc, "synth", 8);
        tc.getChain().getHandler()->add (synth, nullptr);
        auto* handler = tc.getMacroManager().getMidiControlAutomationHandler();

        handler->addMidiControlledParameter (synth, ModulatorSynth::Gain, learnRange, -1);
        handler->assignPendingLearnToController (3);
        handler->addMidiControlledParameter (synth, c.attribute, learnRange, -1);

        // Plain ints are enough because the test thread reads them after join(), which orders the
        // accesses.
        int allocations = -1, frees = -1;

        std::thread audio ([&]
        {
            juce::AudioSampleBuffer buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            tc.processBlock (buffer, midi); // makes this an audio thread

            // Sent after the first block, so it is this message that completes the pending learn
            // while both counters run.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 64), 0);
            allocationCount = 0;
            freeCount = 0;
            countAllocations = true;
            tc.processBlock (buffer, midi);
            countAllocations = false;
            allocations = allocationCount.load();
            frees = freeCount.load();
        });

        audio.join();

        EXPECT_FALSE (handler->isLearnPending()) << c.name;
        EXPECT_EQ (handler->getNumActiveConnections(), c.connections) << c.name;
        EXPECT_EQ (allocations, 0) << c.name;
        EXPECT_EQ (frees, 0) << c.name;
    }
}

TEST_F (ContainerFixture, ChildPairGoesWhereItsMatrixSends)
{
    // The balance tells the child's channels apart: left 0.5412, right 1.3066.
    child->setAttribute (ModulatorSynth::Balance, 0.5f, juce::dontSendNotification);
    const float L = 0.5412f, R = 1.3066f;

    struct Case { const char* name; std::vector<std::pair<int, int>> connections; float out0, out1; };

    // Two sources sent to one destination are added: 0.5412 + 1.3066 = 1.8478 on the left. A
    // source without a connection is dropped, which leaves the right silent in the last two cases.
    const Case cases[] = {
        { "straight", { { 0, 0 }, { 1, 1 } }, L, R },
        { "swapped", { { 0, 1 }, { 1, 0 } }, R, L },
        { "both into the left", { { 0, 0 }, { 1, 0 } }, L + R, 0.0f },
        { "left only", { { 0, 0 } }, L, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& matrix = child->getMatrix();

        // The cases share one matrix, so all four possible connections are cleared before the next
        // set is made.
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                matrix.removeConnection (s, d);

        for (const auto& [s, d] : c.connections)
            ASSERT_TRUE (matrix.addConnection (s, d)) << c.name;

        const auto& out = render ({ noteOn (60, 0, 1) });
        EXPECT_NEAR (out.getSample (0, 100), c.out0, 1.0e-4f) << c.name;
        EXPECT_NEAR (out.getSample (1, 100), c.out1, 1.0e-4f) << c.name;
        // The last sample is checked too, so the routing must hold to the end of the block.
        EXPECT_NEAR (out.getSample (0, 511), c.out0, 1.0e-4f) << c.name;
        EXPECT_NEAR (out.getSample (1, 511), c.out1, 1.0e-4f) << c.name;

        // Ends the held note; otherwise the next case would hear two voices and read twice the
        // level.
        root().resetAllVoices();
    }
}
