/*
 * Exercises learned MIDI controller mappings and MPE connections on an engine with a "Filter" and
 * an "Amp" module. The usual path is to arm a parameter for learning, assign a controller, send a
 * block through handleControllerMessages, then check both the attribute and the events left in the
 * block. Stored state travels as value trees: restoreFromValueTree takes the instrument's own
 * data, restoreFromOutside filters it through a boundary. Several MPE changes arrive by message,
 * so those tests pump the loop until the state is there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/ControllerMappings.h"
#include "tests/MessageLoop.h"
#include "tests/RealtimeChecks.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/main_controller/ListedBoundary.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::SynthController;
using orva::test::TestModule;

namespace {

using AutomationRange = juce::NormalisableRange<double>;
using Handler = MidiControllerAutomationHandler;
using MPEData = MidiControllerAutomationHandler::MPEData;

/** A module that counts how often each attribute is written. */
class CountingModule : public TestModule
{
public:
    using TestModule::TestModule;

    // Counts the call before passing it on, so rewriting an unchanged value shows as well. Tests
    // compare with a count they took earlier, not with zero.
    void applyAttribute (int index, float v) override
    {
        ++writes;
        TestModule::applyAttribute (index, v);
    }

    int writes = 0;
};

/** The engine side of an MPE modulator, recording what it is told. */
class TestMpeModulator : public TestModule,
                         public MPEModulator
{
public:
    // The list change goes out before this object adds itself as a listener. addListener calls
    // back at once with the current mode, which works here because the vectors are initialised
    // before the constructor body runs.
    TestMpeModulator (MainController* mc, const juce::String& id)
        : TestModule (mc, id),
          data (mc->getMacroManager().getMidiControlAutomationHandler()->getMpeData())
    {
        data.sendModulatorListChangedMessage();
        data.addListener (this);
    }

    // The listener is removed first, because removing the connection can notify listeners and this
    // one is already being destroyed. The MPE data has to outlive the modulator for both calls.
    ~TestMpeModulator() override
    {
        data.removeListener (this);
        data.removeConnection (this);
    }

    Processor* getProcessor() noexcept override { return this; }
    void resetToDefault() override { ++resets; }

    void onMpeModeChanged (bool enabled) override { modes.push_back (enabled); }
    // The message names the modulator it is about, so changes to other modulators are left out of
    // ownConnections.
    void onMpeConnectionChanged (MPEModulator* m, bool connected) override
    {
        if (m == this)
            ownConnections.push_back (connected);
    }
    void onMpeDataRestored() override {}

    MPEData& data;
    std::vector<bool> modes, ownConnections;
    int resets = 0;
};

// Keeps what it hears in order of arrival. The stored modulator pointers are only compared and
// never followed, so they may outlast the modulator.
struct RecordingMpeListener : MPEData::Listener
{
    void onMpeModeChanged (bool enabled) override { modes.push_back (enabled); }
    void onMpeConnectionChanged (MPEModulator* m, bool connected) override { connections.push_back ({ m, connected }); }
    void onMpeDataRestored() override { ++restores; }
    void onMpeModulatorListChanged() override { ++listChanges; }

    std::vector<bool> modes;
    std::vector<std::pair<MPEModulator*, bool>> connections;
    int restores = 0, listChanges = 0;
};

// Spaces the messages 8 samples apart, beginning at 8: three messages land at 8, 16 and 24.
// Distinct rising positions keep the order in which they were written down.
juce::MidiBuffer block (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int pos = 0;

    for (const auto& m : messages)
        b.addEvent (m, pos += 8);

    return b;
}

juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// getMessage makes an independent message of each event, so the result doesn't depend on the
// buffer staying alive.
std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& b)
{
    std::vector<juce::MidiMessage> result;

    for (const auto m : b)
        result.push_back (m.getMessage());

    return result;
}

// The chain holds both modules once they are added, and the plain pointers are only for access. A
// test that deletes a module has to clear its pointer. Attribute 0 of these modules is stored as
// "Gain", attribute 1 as "Mix".
struct AutomationFixture : ::testing::Test
{
    AutomationFixture()
    {
        module = new CountingModule (&tc, "Filter");
        second = new CountingModule (&tc, "Amp");
        tc.getChain().getHandler()->add (module, nullptr);
        tc.getChain().getHandler()->add (second, nullptr);
    }

    Handler& handler() { return *tc.getMacroManager().getMidiControlAutomationHandler(); }
    MPEData& mpe() { return handler().getMpeData(); }

    // Learns without a MIDI message: the first call arms the parameter, the second gives it the
    // controller. The macro index -1 means that the mapping drives the attribute itself, while 0
    // and above name a macro.
    void learn (Processor* p, int attribute, int controller, AutomationRange r = AutomationRange (0.0, 10.0), int macro = -1)
    {
        handler().addMidiControlledParameter (p, attribute, r, macro);
        handler().assignPendingLearnToController (controller);
    }

    // The handler edits the buffer in place. Taking it by value and returning it gives the caller
    // exactly the events that weren't consumed.
    juce::MidiBuffer handle (juce::MidiBuffer b)
    {
        handler().handleControllerMessages (b);
        return b;
    }

    SynthController tc;
    CountingModule* module = nullptr;
    CountingModule* second = nullptr;
};

} // namespace

TEST_F (AutomationFixture, ALearnedControllerDrivesItsAttributeAndIsConsumed)
{
    // Nothing mapped, no learn: the block stays as it is.
    auto untouched = handle (block ({ cc (7, 127), juce::MidiMessage::noteOn (1, 60, 0.5f) }));
    EXPECT_EQ (untouched.getNumEvents(), 2);

    handler().addMidiControlledParameter (module, 0, AutomationRange (0.0, 10.0), -1);
    EXPECT_TRUE (handler().isLearnPending());
    EXPECT_TRUE (handler().isPendingLearnTarget (module, 0));

    // The first controller of the block both completes the learn and is applied at once: 127 gives
    // the range end, 10. It arrives on channel 3, and the block further down uses channel 1, so
    // the mapping isn't tied to the channel it was learned on.
    const auto out = handle (block ({ juce::MidiMessage::noteOn (1, 60, 0.5f), cc (7, 127, 3), cc (8, 5) }));

    EXPECT_FALSE (handler().isLearnPending());
    EXPECT_EQ (handler().getMidiControllerNumber (module, 0), 7);
    EXPECT_FLOAT_EQ (module->getAttribute (0), 10.0f);

    const auto left = messagesOf (out);
    ASSERT_EQ (left.size(), 2u);
    EXPECT_TRUE (left[0].isNoteOn());
    EXPECT_EQ (left[1].getControllerNumber(), 8); // later controllers are ordinary messages

    // Through the render entry as well.
    tc.prepareToPlay (44100.0, 512);
    // The attribute stands at 10 from the step above, so the 0 can only come from processBlock
    // handing the block to the handler.
    juce::AudioSampleBuffer audio (2, 512);
    auto midi = block ({ cc (7, 0) });
    tc.processBlock (audio, midi);
    EXPECT_FLOAT_EQ (module->getAttribute (0), 0.0f);
}

// The limit applies to the events that stay in the block. With bufferSize notes and the learned
// controller the block holds one event more than that, yet all notes pass, because the consumed
// controller takes no place.
TEST_F (AutomationFixture, BlocksAsLargeAsTheEventBufferPassWithoutAllocating)
{
    learn (module, 0, 7);

    const struct
    {
        int numNotes;
        int expectedOut;
    } cases[] = { { 100, 100 }, { 227, 227 }, { OrvaEventBuffer::bufferSize, OrvaEventBuffer::bufferSize },
                  { 300, OrvaEventBuffer::bufferSize } };

    // The handler's counter runs on from case to case, so the expected value is summed up too.
    // Only the 300 notes add to it, by 300 minus bufferSize.
    int refused = 0;

    for (const auto& c : cases)
    {
        // The learned controller first (consumed), then the notes that pass through.
        juce::MidiBuffer midi;
        midi.addEvent (cc (7, 64), 0);

        // Channel and note wrap to stay valid: note 130 goes out on channel 3 with note number 2.
        for (int i = 0; i < c.numNotes; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), i);

        int allocations = 0;

        {
            // The inner scope holds just the call and the reading. Filling the buffer before it
            // and the comparisons after it may allocate and must not be counted.
            const ScopedAllocationCounter counter;
            handler().handleControllerMessages (midi);
            allocations = counter.get();
        }

        EXPECT_EQ (allocations, 0) << c.numNotes;
        EXPECT_EQ (midi.getNumEvents(), c.expectedOut) << c.numNotes;
        refused += c.numNotes - c.expectedOut;
        EXPECT_EQ (handler().getNumRefusedEvents(), refused) << c.numNotes;
    }
}

// A learn that an audio thread assigns (also outside the render callback,
// where nobody holds the audio lock) neither waits nor allocates; its change
// message reaches the listeners through the engine's job ring, and a full
// ring refuses it: counted and logged on the message thread.
TEST_F (AutomationFixture, ALearnOnTheAudioThreadNeverWaitsAndItsNoticeTakesTheJobRing)
{
    struct Listener : SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } listener;

    // The filler jobs carry this object's address and run later on the message thread, so it is
    // declared outside the loop, where it outlives them.
    struct Target : Dispatchable
    {
    } target;

    handler().addChangeListener (&listener);
    tc.prepareToPlay (44100.0, 512);
    auto& dispatcher = tc.getLockFreeDispatcher();

    // With an empty ring the learn's notice arrives. With all audioJobCapacity places taken the
    // notice is the one job refused, and the listener hears nothing.
    const struct
    {
        int jobsBefore; // room of the ring taken beforehand
        int refused;
        int notices;
    } cases[] = { { 0, 0, 1 }, { MainController::LockFreeDispatcher::audioJobCapacity, 1, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.jobsBefore);
        test::LogText log;
        listener.calls = 0;
        const int refusedBefore = dispatcher.getNumRefusedAudioJobs();
        // Only armed here; the audio thread makes the assignment. Arming must not notify by
        // itself, or the second case could not end with 0 calls.
        handler().addMidiControlledParameter (module, 0, AutomationRange (0.0, 10.0), -1);

        // Starts at -1 because an ASSERT inside the lambda only leaves the lambda. If the thread
        // stops early, the checks for 0 after the join still fail.
        int heapCalls = -1, blockingCalls = -1;

        std::thread ([&]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer empty;
            tc.processBlock (buffer, empty); // makes this an audio thread
            ASSERT_TRUE (tc.isCurrentThreadAudio());

            // The test's thread waits in join while this runs and delivers no messages, so the
            // ring stays as full as it is made here.
            for (int i = 0; i < c.jobsBefore; ++i)
                dispatcher.callOnMessageThreadLater (&target, [] (Dispatchable*, std::int64_t) { return Dispatchable::Status::OK; }, i);

            // Built before the two counters start, since filling a MIDI buffer allocates.
            auto midi = block ({ cc (7, 127) });

            const ScopedHeapAllocationCounter heap;
            const realtime_checks::ScopedWatch watch;
            handler().handleControllerMessages (midi);
            heapCalls = heap.get();
            blockingCalls = realtime_checks::blockingCalls.load();
        }).join();

        EXPECT_EQ (heapCalls, 0);
        EXPECT_EQ (blockingCalls, 0) << realtime_checks::lastCall.load();
        EXPECT_EQ (handler().getMidiControllerNumber (module, 0), 7);
        EXPECT_EQ (dispatcher.getNumRefusedAudioJobs() - refusedBefore, c.refused);

        // In the refused case the expected number of notices is 0 and that half holds at once, so
        // the wait is really for the log line. In the other case it is for the notice.
        EXPECT_TRUE (test::pumpUntil ([&] { return listener.calls >= c.notices
                                                   && (c.refused == 0 || log.get().contains ("were refused")); }, 5000))
            << log.get();
        // Keeps pumping after the condition is met, so that a surplus notice would arrive and
        // break the exact count.
        orva::test::pump (100);
        EXPECT_EQ (listener.calls, c.notices);
        EXPECT_EQ (log.get().contains ("1 jobs posted on the audio thread were refused"), c.refused == 1) << log.get();

        // Leaves no mapping behind, so the check for controller 7 in the next case can't pass on
        // an old one. Removing silently keeps a late message out of that case's count.
        handler().removeMidiControlledParameter (module, 0, juce::dontSendNotification);
    }

    // The listener is a local and the engine belongs to the fixture, which lives longer.
    handler().removeChangeListener (&listener);
}

TEST_F (AutomationFixture, ControllerValuesMapOntoTheRange)
{
    struct Case
    {
        int value;
        bool inverted;
        double interval;
        float expected;
    };

    // With an interval of 1 the result snaps to the nearest whole number: 64 / 127 * 10 is about
    // 5.04 and gives 5, while 70 / 127 * 10 is about 5.51 and gives 6. Inversion swaps the ends,
    // so 0 gives 10.
    const Case cases[] = {
        { 0, false, 0.0, 0.0f }, { 127, false, 0.0, 10.0f },
        { 0, true, 0.0, 10.0f }, { 127, true, 0.0, 0.0f },
        { 64, false, 1.0, 5.0f }, { 70, false, 1.0, 6.0f },
    };

    for (const auto& c : cases)
    {
        // Without this the mappings of earlier cases would still be there, and child 0 of the
        // exported tree might not be the one learned for this case.
        handler().clear();
        learn (module, 1, 20, AutomationRange (0.0, 10.0, c.interval));

        if (c.inverted)
        {
            // Inversion is a stored property: set it through a restore.
            auto tree = handler().exportAsValueTree();
            tree.getChild (0).setProperty ("Inverted", true, nullptr);
            handler().restoreFromValueTree (tree);
        }

        handle (block ({ cc (20, c.value) }));
        EXPECT_FLOAT_EQ (module->getAttribute (1), c.expected) << c.value << " " << c.inverted << " " << c.interval;
    }
}

TEST_F (AutomationFixture, SeveralEntriesRepeatsAndDeletedModules)
{
    // Two modules share controller 11 with different ranges, so one message has to reach both,
    // each at the end of its own range.
    learn (module, 0, 11);
    learn (second, 0, 11, AutomationRange (100.0, 200.0));

    auto out = handle (block ({ cc (11, 127) }));
    EXPECT_TRUE (out.isEmpty());
    EXPECT_FLOAT_EQ (module->getAttribute (0), 10.0f);
    EXPECT_FLOAT_EQ (second->getAttribute (0), 200.0f);

    // The same value again writes nothing but is still consumed.
    const int writes = module->writes;
    // A skipped write must not turn the message into an ordinary one: a mapped controller is taken
    // out of the block whether or not its value changed.
    out = handle (block ({ cc (11, 127) }));
    EXPECT_TRUE (out.isEmpty());
    EXPECT_EQ (module->writes, writes);

    // Learning the same attribute again on one controller keeps one entry; on another, both.
    learn (module, 0, 11);
    // Filter and Amp on controller 11 make two. Filter on 12 then makes three, since an entry is
    // told apart by its controller as well as by its module and attribute.
    EXPECT_EQ (handler().getNumActiveConnections(), 2);
    learn (module, 0, 12);
    EXPECT_EQ (handler().getNumActiveConnections(), 3);

    // One call takes out every entry of the attribute, here those on controllers 11 and 12. That
    // is why two calls bring three connections down to none.
    handler().removeMidiControlledParameter (module, 0, juce::sendNotification);
    handler().removeMidiControlledParameter (second, 0, juce::sendNotification);
    EXPECT_EQ (handler().getNumActiveConnections(), 0);
    EXPECT_FALSE (handler().hasActiveMappings());

    // A controller whose only entry lost its module passes through.
    learn (second, 1, 13);
    // Passing true deletes the module as well. The mapping itself isn't removed by the test, so
    // the handler has to notice that its target is gone.
    tc.getChain().getHandler()->remove (second, true);
    second = nullptr;
    out = handle (block ({ cc (13, 90) }));
    ASSERT_EQ (out.getNumEvents(), 1);
    EXPECT_EQ (messagesOf (out)[0].getControllerValue(), 90);
}

TEST_F (AutomationFixture, TheFirstControllerValueIsAlwaysWritten)
{
    // A range that starts at -1: the first value, -1, is written too.
    module->setAttribute (1, 0.5f, juce::dontSendNotification);
    // Repeated values are skipped, so "nothing sent yet" must not look like a real value. If -1
    // stood for it, controller value 0, which maps to -1 here, would be taken for a repeat and the
    // attribute would stay at 0.5.
    learn (module, 1, 30, AutomationRange (-1.0, 1.0));

    handle (block ({ cc (30, 0) }));
    EXPECT_FLOAT_EQ (module->getAttribute (1), -1.0f);

    // Restored mappings too.
    module->setAttribute (1, 0.5f, juce::dontSendNotification);
    handler().restoreFromValueTree (handler().exportAsValueTree());
    // The same message was handled a moment ago. It is written again only because the restored
    // mapping starts without a remembered value.
    handle (block ({ cc (30, 0) }));
    EXPECT_FLOAT_EQ (module->getAttribute (1), -1.0f);
}

TEST_F (AutomationFixture, AMacroMappingGetsTheRawControllerValue)
{
    auto& macros = static_cast<MacroControlBroadcaster&> (tc.getChain());
    // Macro 2 drives "Mix" of Amp over 0 to 1, so the test can follow a controller through the
    // macro to an attribute that the mapping doesn't name.
    macros.addControlledParameter (2, "Amp", 1, "Mix", AutomationRange (0.0, 1.0));

    learn (nullptr, -1, 21, AutomationRange (0.0, 10.0), 2); // no module: inert
    // The range 50 to 60 must have no influence: a macro takes 0 to 127, so 127 arrives as 127 and
    // not as 60. The macro's own range then turns it into 1.0 on Amp. The mapping still needs a
    // module to be active.
    learn (module, 0, 21, AutomationRange (50.0, 60.0), 2);

    handle (block ({ cc (21, 127) }));
    EXPECT_EQ (macros.getMacroControlData (2)->getCurrentValue(), 127.0f);
    EXPECT_FLOAT_EQ (second->getAttribute (1), 1.0f);

    handle (block ({ cc (21, 0) }));
    EXPECT_EQ (macros.getMacroControlData (2)->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (second->getAttribute (1), 0.0f);
}

TEST_F (AutomationFixture, MidiAutomationRoundTrips)
{
    // Interval and skew differ from their neutral values, so losing either on the way through the
    // tree would show in the entry read back below.
    learn (module, 1, 7, AutomationRange (-5.0, 5.0, 0.5, 2.0));
    learn (second, 0, 64, AutomationRange (0.0, 1.0), 3);

    const auto tree = handler().exportAsValueTree();
    ASSERT_EQ (tree.getType().toString(), "MidiAutomation");
    ASSERT_EQ (tree.getNumChildren(), 2);
    // The attribute is stored by name and the module by its ID, not by index or position.
    EXPECT_EQ (tree.getChild (0).getProperty ("Attribute").toString(), "Mix");
    EXPECT_EQ (tree.getChild (0).getProperty ("Processor").toString(), "Filter");

    // The root container carries it too.
    EXPECT_TRUE (tc.getChain().exportAsValueTree().getChildWithName ("MidiAutomation").isEquivalentTo (tree));

    // Emptied first, so that the entries compared below must come from the tree.
    handler().clear();
    EXPECT_EQ (handler().getNumActiveConnections(), 0);
    handler().restoreFromValueTree (tree);
    EXPECT_TRUE (handler().exportAsValueTree().isEquivalentTo (tree));
    EXPECT_TRUE (handler().getRestoreErrors().isEmpty());

    auto e = handler().getEntryAtIndex (0);
    EXPECT_EQ (e.controllerNumber, 7);
    EXPECT_EQ (e.valueRange.interval, 0.5);
    EXPECT_EQ (e.valueRange.skew, 2.0);
    // An index past the last entry gives an entry with controller number -1 instead of failing.
    EXPECT_EQ (handler().getEntryAtIndex (5).controllerNumber, -1);

    // A missing "MacroIndex" is macro 0; an "Attribute" written as a number is accepted.
    juce::ValueTree v ("MidiAutomation");
    juce::ValueTree c ("Controller");
    c.setProperty ("Controller", 9, nullptr);
    c.setProperty ("Processor", "Amp", nullptr);
    c.setProperty ("Attribute", "1", nullptr);
    v.addChild (c, -1, nullptr);
    handler().restoreFromValueTree (v);
    // An absent property therefore doesn't mean "no macro"; that has to be stored as -1.
    EXPECT_EQ (handler().getEntryAtIndex (0).macroIndex, 0);
    EXPECT_EQ (handler().getEntryAtIndex (0).attributeIndex, 1);

    // Another tree type leaves the mappings alone.
    handler().restoreFromValueTree (juce::ValueTree ("Something"));
    // The one mapping is still the Amp entry restored just above.
    EXPECT_EQ (handler().getNumActiveConnections(), 1);
}

// A host's chunk and a user preset restore through a boundary: a mapping it
// doesn't expose is refused with a reason, the rest drives no more than the
// exposed range, and nothing refused is saved again.
TEST_F (AutomationFixture, MappingsFromOutsideKeepOnlyWhatTheBoundaryExposes)
{
    test::ListedBoundary boundary;
    // Exposed are "Gain" of Filter from 0 to 10 and "Mix" of Amp from -1 to 1. Every other pair of
    // module and attribute counts as not listed.
    boundary.attributes = { { "Filter", 0, { 0.0, 10.0 } }, { "Amp", 1, { -1.0, 1.0 } } };

    struct Case
    {
        int controller;
        const char* processor;
        const char* attribute;
        int macroIndex;
        double start, end;
        const char* report;   // the line about it; null: none
        // Only read for mappings that are kept; the refused rows fill them with 0.
        double keptStart, keptEnd;
    };

    // Controller 3 asks for 5 to 9, entirely outside -1 to 1. Clamping each end would leave the
    // single point 1, so the whole exposed range is used. Controller 6 feeds a macro, which takes
    // the raw value, so its range stays as stored, even up to 1e30. Controller 7 shows that the
    // attribute must be listed all the same when a macro is the target.
    const Case cases[] = {
        { 1, "Filter", "Gain", -1, 2.0, 4.0, nullptr, 2.0, 4.0 },
        { 2, "Amp", "Mix", -1, -1000.0, 1000.0, "the range -1000 to 1000 is limited to -1 to 1", -1.0, 1.0 },
        { 3, "Amp", "Mix", -1, 5.0, 9.0, "the range 5 to 9 is limited to -1 to 1", -1.0, 1.0 },
        { 4, "Filter", "Mix", -1, 0.0, 1.0, "controller 4 on \"Filter\" \"Mix\": not listed; mapping skipped", 0, 0 },
        { 5, "Ghost", "Gain", -1, 0.0, 1.0, "controller 5 on \"Ghost\" \"Gain\" names no attribute of a module of the instrument; mapping skipped", 0, 0 },
        { 6, "Filter", "Gain", 2, 0.0, 1e30, nullptr, 0.0, 1e30 },
        { 7, "Amp", "Gain", 1, 0.0, 1.0, "controller 7 on \"Amp\" \"Gain\": not listed; mapping skipped", 0, 0 },
    };

    juce::ValueTree v ("MidiAutomation");

    for (const auto& c : cases)
        v.appendChild (test::controllerMapping (c.controller, c.processor, c.attribute, c.start, c.end, c.macroIndex), nullptr);

    // The returned lines and getRestoreErrors must agree, since callers may read either.
    const auto lines = handler().restoreFromOutside (v, boundary);
    EXPECT_EQ (lines, handler().getRestoreErrors());

    int kept = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.controller);
        int reported = 0;

        // The space after the number keeps controller 1 from matching a line about controller 10
        // or higher.
        for (const auto& l : lines)
            reported += l.contains ("controller " + juce::String (c.controller) + " ") ? 1 : 0;

        EXPECT_EQ (reported, c.report != nullptr ? 1 : 0) << lines.joinIntoString ("\n");

        if (c.report != nullptr)
        {
            EXPECT_TRUE (lines.joinIntoString ("\n").contains (c.report)) << lines.joinIntoString ("\n");
        }

        // A report doesn't always mean refusal: "limited" lines concern mappings that are kept
        // with a smaller range, "skipped" lines those that are dropped.
        const bool refused = c.report != nullptr && juce::String (c.report).contains ("skipped");
        // Stays as constructed when no entry has the controller. Its active flag is then false,
        // which is what a refused case expects.
        Handler::AutomationData found;

        for (const auto& e : handler().getAllEntries())
            if (e.controllerNumber == c.controller)
                found = e;

        EXPECT_EQ (found.active, ! refused);

        if (! refused)
        {
            ++kept;
            EXPECT_EQ (found.valueRange.start, c.keptStart);
            EXPECT_EQ (found.valueRange.end, c.keptEnd);
        }
    }

    EXPECT_EQ (handler().getNumActiveConnections(), kept);
    EXPECT_EQ (handler().exportAsValueTree().getNumChildren(), kept) << "nothing refused is saved again";

    // Controller 2 drives "Mix" to the exposed end, controller 4 is no one's and passes.
    const auto out = handle (block ({ cc (2, 127), cc (4, 127) }));
    EXPECT_FLOAT_EQ (second->getAttribute (1), 1.0f);
    ASSERT_EQ (out.getNumEvents(), 1);
    EXPECT_EQ (messagesOf (out)[0].getControllerNumber(), 4);

    // The embedded preset's own restore takes what the boundary refused.
    handler().restoreFromValueTree (v);
    // All seven count, even the one for "Ghost", which is no module of the instrument.
    EXPECT_EQ (handler().getNumActiveConnections(), (int) std::size (cases));
}

// MPE data from outside connects only the modulators the boundary exposes, and
// of each takes its attribute values as finite numbers within their ranges.
TEST_F (AutomationFixture, MpeDataFromOutsideTakesOnlyExposedModulatorsAndTheirValues)
{
    auto* glide = new TestMpeModulator (&tc, "Glide");
    auto* lift = new TestMpeModulator (&tc, "Lift");
    tc.getChain().getHandler()->add (glide, nullptr);
    tc.getChain().getHandler()->add (lift, nullptr);
    // Set to a value other than the initial one, so that keeping it can be told from falling back
    // to a default when "nan" is refused below.
    glide->setAttribute (1, 0.25f, juce::dontSendNotification);

    test::ListedBoundary boundary;
    boundary.mpeModulators = { "Glide" };

    const auto gesture = [] (const char* id)
    {
        juce::ValueTree c ("Processor");
        c.setProperty ("ID", id, nullptr);
        return c;
    };

    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", true, nullptr);
    // The values are strings, as they could stand in a preset. "1e9" reads as a number and is
    // limited to the range maximum, whereas "nan" is no finite number and leaves the attribute
    // untouched.
    v.appendChild (gesture ("Glide").setProperty ("Gain", "1e9", nullptr).setProperty ("Mix", "nan", nullptr)
                                    .setProperty ("Bypassed", "maybe", nullptr), nullptr);
    v.appendChild (gesture ("Lift").setProperty ("Gain", 0.5, nullptr), nullptr);
    // Filter is a real module but not an MPE modulator, so it is reported differently from Lift,
    // which is one and merely isn't listed.
    v.appendChild (gesture ("Filter"), nullptr);

    const auto lines = mpe().restoreFromOutside (v, boundary);
    const auto text = lines.joinIntoString ("\n");
    // The connection is made by message after the restore returns, so the checks below have to
    // wait for it.
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return mpe().size() == 1; }));

    EXPECT_EQ (mpe().getModulator (0), glide);
    EXPECT_TRUE (mpe().isMpeModeOn());
    EXPECT_FLOAT_EQ (glide->getAttribute (0), AttributeRanges::undeclared.maximum);
    EXPECT_FLOAT_EQ (glide->getAttribute (1), 0.25f) << "a value that is no number keeps the modulator's";
    // Refusing a modulator also refuses its values: the stored 0.5 is not applied.
    EXPECT_FLOAT_EQ (lift->getAttribute (0), 1.0f);

    // Two lines for Glide's "Gain" and "Mix", one for Lift and one for Filter. The "Bypassed"
    // value adds none.
    EXPECT_EQ (lines.size(), 4) << text;
    EXPECT_TRUE (text.contains ("\"Glide\": \"Gain\" ") && text.contains ("lies outside")) << text;
    EXPECT_TRUE (text.contains ("\"Glide\": \"Mix\" is \"nan\", no finite number")) << text;
    EXPECT_TRUE (text.contains ("\"Lift\": not listed; refused")) << text;
    EXPECT_TRUE (text.contains ("\"Filter\" names no MPE modulator")) << text;
    EXPECT_EQ (mpe().exportAsValueTree().getNumChildren(), 1) << "nothing refused is saved again";

    // A mode that is no 0 or 1 leaves MPE off.
    v.setProperty ("Enabled", "on", nullptr);
    EXPECT_TRUE (mpe().restoreFromOutside (v, boundary).joinIntoString ("\n").contains ("\"Enabled\" is \"on\""));
    // The first restore switched MPE on, so this is a real change from on to off.
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return ! mpe().isMpeModeOn(); }));
}

TEST_F (AutomationFixture, StoredMappingsOutsideTheListsAreRefused)
{
    struct Case
    {
        const char* controller;
        const char* processor;
        const char* attribute;
        int macroIndex;
        const char* message;
    };

    // Controllers run from 0 to 127 and macros from 0 to 7, so 128, -1 and macro 8 lie just past
    // the ends. An attribute can fail as an unknown name, as too high an index or as a negative
    // one.
    const Case cases[] = {
        { "128", "Filter", "Gain", -1, "\"Controller\" 128 is not a MIDI controller" },
        { "-1", "Filter", "Gain", -1, "\"Controller\" -1 is not a MIDI controller" },
        { "100000", "Filter", "Gain", -1, "\"Controller\" 100000" },
        { "5", "Filter", "Drive", -1, "\"Attribute\" Drive of controller 5 is not an attribute of Filter" },
        { "5", "Filter", "9", -1, "\"Attribute\" 9 of controller 5" },
        { "5", "Filter", "-4", -1, "\"Attribute\" -4" },
        { "5", "Filter", "Gain", 8, "\"MacroIndex\" 8 of controller 5 is not a macro" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("MidiAutomation");
        juce::ValueTree child ("Controller");
        child.setProperty ("Controller", c.controller, nullptr);
        child.setProperty ("Processor", c.processor, nullptr);
        child.setProperty ("MacroIndex", c.macroIndex, nullptr);
        child.setProperty ("End", 1.0, nullptr);
        child.setProperty ("Attribute", c.attribute, nullptr);
        v.addChild (child, -1, nullptr);

        // A valid sibling still comes back.
        auto good = child.createCopy();
        // The copy shares the module and range, and corrects the three fields that the cases vary,
        // so it is valid whichever of them is wrong.
        good.setProperty ("Controller", 3, nullptr);
        good.setProperty ("Attribute", "Mix", nullptr);
        good.setProperty ("MacroIndex", -1, nullptr);
        v.addChild (good, -1, nullptr);

        handler().restoreFromValueTree (v);

        // Exactly one error per restore: the sibling adds none, and the errors of the previous
        // case are gone.
        ASSERT_EQ (handler().getRestoreErrors().size(), 1) << c.message;
        EXPECT_TRUE (handler().getRestoreErrors()[0].contains (c.message)) << handler().getRestoreErrors()[0];
        EXPECT_EQ (handler().getNumActiveConnections(), 1) << c.message;
        EXPECT_EQ (handler().getMidiControllerNumber (module, 1), 3);

        const int writes = module->writes;
        // Controllers 0 and 127 are sent to catch a bad number that was clamped or wrapped instead
        // of refused, such as 128 turned into 127 or -1 into 0. Controller 5 covers the cases with
        // a valid number but a bad target.
        const auto out = handle (block ({ cc (5, 127), cc (0, 127), cc (127, 127) }));
        EXPECT_EQ (out.getNumEvents(), 3);
        EXPECT_EQ (module->writes, writes);
    }

    // Learn is only assigned to a real controller.
    handler().addMidiControlledParameter (module, 0, AutomationRange (0.0, 1.0), -1);
    // A number outside the range doesn't use up the learn: the parameter keeps waiting until a
    // real controller comes or learning is switched off.
    handler().assignPendingLearnToController (128);
    EXPECT_TRUE (handler().isLearnPending());
    handler().deactivateMidiLearning();
    EXPECT_FALSE (handler().isLearnPending());
}

TEST_F (AutomationFixture, StoredRangesThatCantDriveAnAttributeAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* key;
        double value;
        const char* message;
        // For cases that need two properties changed at once, such as a full range that starts and
        // ends at 3. Null where one is enough.
        const char* otherKey = nullptr;
        double otherValue = 0.0;
    };

    // Each case changes a valid mapping from 0 to 1 with skew 1, so "Start" at 2 ends before it
    // starts and "Start" at 1 leaves no width. 1e39 fits a double but exceeds the largest float,
    // about 3.4e38. From -1e308 to 1e308 the width of 2e308 overflows even a double.
    const Case cases[] = {
        { "Skew", 0.0, "has a skew of 0" },
        { "Skew", -2.0, "has a skew of -2" },
        { "Skew", nan, "is not a number" },
        { "Start", nan, "is not a number" },
        { "End", inf, "is not a number" },
        { "FullStart", -inf, "is not a number" },
        { "FullEnd", nan, "is not a number" },
        { "Interval", nan, "is not a number" },
        { "Interval", -0.5, "has a negative interval" },
        { "Start", 2.0, "ends before it starts" },
        { "FullEnd", -1.0, "ends before it starts" },
        { "Start", 1.0, "ends where it starts" },
        { "FullStart", 3.0, "ends where it starts", "FullEnd", 3.0 },
        // finite, but no float attribute holds them; the last span maps 0 to NaN
        { "End", 1.0e39, "goes beyond what an attribute holds" },
        { "FullStart", -1.0e300, "goes beyond what an attribute holds" },
        { "Start", -1.0e308, "goes beyond what an attribute holds", "End", 1.0e308 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("MidiAutomation");
        juce::ValueTree child ("Controller");
        child.setProperty ("Controller", 5, nullptr);
        child.setProperty ("Processor", "Filter", nullptr);
        child.setProperty ("MacroIndex", -1, nullptr);
        child.setProperty ("Start", 0.0, nullptr);
        child.setProperty ("End", 1.0, nullptr);
        child.setProperty ("Skew", 1.0, nullptr);
        child.setProperty ("Attribute", "Gain", nullptr);
        // Set after the defaults, so the case's value replaces the valid one for its key.
        child.setProperty (c.key, c.value, nullptr);

        if (c.otherKey != nullptr)
            child.setProperty (c.otherKey, c.otherValue, nullptr);
        v.addChild (child, -1, nullptr);

        // A valid sibling still comes back.
        juce::ValueTree good ("Controller");
        good.setProperty ("Controller", 3, nullptr);
        good.setProperty ("Processor", "Filter", nullptr);
        good.setProperty ("MacroIndex", -1, nullptr);
        // "Start" is left out on purpose and counts as 0. The skew of 0.5 shows that a positive
        // skew other than 1 is accepted.
        good.setProperty ("End", 10.0, nullptr);
        good.setProperty ("Skew", 0.5, nullptr);
        good.setProperty ("Attribute", "Mix", nullptr);
        v.addChild (good, -1, nullptr);

        handler().restoreFromValueTree (v);

        ASSERT_EQ (handler().getRestoreErrors().size(), 1) << c.key << " " << c.value;
        // The message has to name the controller as well as the reason, so a user can find the
        // entry in question.
        EXPECT_TRUE (handler().getRestoreErrors()[0].contains ("range of controller 5 " + juce::String (c.message)))
            << handler().getRestoreErrors()[0];
        EXPECT_EQ (handler().getNumActiveConnections(), 1);

        // The refused controller passes through; the attribute stays a number.
        const auto out = handle (block ({ cc (5, 64), cc (3, 127) }));
        ASSERT_EQ (out.getNumEvents(), 1);
        EXPECT_EQ (messagesOf (out)[0].getControllerNumber(), 5);
        EXPECT_TRUE (std::isfinite (module->getAttribute (0)));
        // Full controller travel reaches the range end whatever the skew, so 127 gives 10 here.
        EXPECT_FLOAT_EQ (module->getAttribute (1), 10.0f);
    }
}

//==============================================================================
TEST_F (AutomationFixture, MpeModeQueuesResetMessagesAndTellsListeners)
{
    RecordingMpeListener listener;
    // Adding a listener reports the current mode to it at once, which is why one entry exists
    // before any change.
    mpe().addListener (&listener);
    ASSERT_EQ (listener.modes.size(), 1u);
    EXPECT_FALSE (listener.modes[0]);

    // On is set twice in a row: the second call changes nothing in the mode, yet it must queue the
    // reset messages again.
    for (bool on : { true, true, false })
    {
        mpe().setMpeMode (on);
        EXPECT_EQ (mpe().isMpeModeOn(), on);
        EXPECT_EQ (tc.isMpeEnabled(), on);
        EXPECT_EQ (listener.modes.back(), on);

        // The block goes in empty, so both events found afterwards come from the handler. They
        // return the controllers to their middle: 64 of 0 to 127 for controller 74, and 8192 of 0
        // to 16383 for the pitch wheel.
        juce::MidiBuffer midi;
        handler().handleControllerMessages (midi);
        const auto m = messagesOf (midi);
        ASSERT_EQ (m.size(), 2u);
        EXPECT_EQ (m[0].getControllerNumber(), 74);
        EXPECT_EQ (m[0].getControllerValue(), 64);
        EXPECT_EQ (m[0].getChannel(), 1);
        EXPECT_TRUE (m[1].isPitchWheel());
        EXPECT_EQ (m[1].getPitchWheelValue(), 8192);
    }

    // The render entry turns the all-notes-off request into one event of the next block.
    mpe().setMpeMode (true);
    tc.prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer audio (2, 512);
    juce::MidiBuffer midi;
    tc.processBlock (audio, midi);

    int allNotesOff = 0;

    // The request isn't part of the MIDI block checked above; it shows up in the engine's event
    // buffer once a block is rendered. Exactly one is expected, although the mode was set four
    // times before.
    for (const auto& e : tc.getEventBuffer())
        allNotesOff += e.isAllNotesOff() ? 1 : 0;

    EXPECT_EQ (allNotesOff, 1);

    mpe().removeListener (&listener);
}

TEST_F (AutomationFixture, MpeConnections)
{
    RecordingMpeListener listener;
    mpe().addListener (&listener);

    auto* slide = new TestMpeModulator (&tc, "MPESlideAmount");
    tc.getChain().getHandler()->add (slide, nullptr);
    // The one change comes from the modulator's constructor. Adding it to the chain must not send
    // another.
    EXPECT_EQ (listener.listChanges, 1);
    EXPECT_EQ (mpe().getModulatorNames (true), juce::StringArray ("Slide Amount"));

    mpe().addConnection (slide);
    mpe().addConnection (slide);
    EXPECT_EQ (mpe().size(), 1);
    // Connecting twice is the same as connecting once. This is checked before any pumping, so the
    // modulator itself has to hear of its connection immediately.
    EXPECT_EQ (slide->ownConnections, std::vector<bool> { true });
    EXPECT_EQ (mpe().getModulator (0), slide);
    EXPECT_EQ (mpe().getModulator (1), nullptr);
    EXPECT_TRUE (mpe().getModulatorNames (false).isEmpty());

    ASSERT_TRUE (orva::test::pumpUntil ([&] { return listener.connections.size() == 1; }));
    EXPECT_EQ (listener.connections[0], std::make_pair (static_cast<MPEModulator*> (slide), true));

    // Removing an unconnected modulator: a list change, no connection message.
    auto* press = new TestMpeModulator (&tc, "PressMPE");
    tc.getChain().getHandler()->add (press, nullptr);
    // Taken after the modulator is built, because its constructor sends a list change of its own.
    const int listChanges = listener.listChanges;
    mpe().removeConnection (press);
    EXPECT_EQ (listener.listChanges, listChanges + 1);

    // Deleting a connected modulator removes the connection.
    tc.getChain().getHandler()->remove (slide, false);
    // Taken out of the chain without being deleted, then handed over for later deletion. The
    // connection goes when the destructor calls removeConnection, hence the wait.
    tc.removeModuleAsync (slide, {});
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return mpe().size() == 0; }));

    // A removal posted for a modulator that is gone before delivery reaches nobody.
    orva::test::pump (50);
    // Counted after a pump, so that messages still under way from the deletion above are already
    // included.
    const auto heard = listener.connections.size();
    juce::WeakReference<Processor> gone (press);
    // Sent from another thread so that it is queued and not delivered on the spot. The join makes
    // sure it is in the queue before the modulator is removed.
    std::thread ([&] { mpe().sendAsyncNotificationMessage (press, MPEData::ConnectionRemoved); }).join();
    tc.getChain().getHandler()->remove (press, false);
    tc.removeModuleAsync (press, {});
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return gone.get() == nullptr; }));
    // The modulator is gone by now; this gives the queued message time to come up, so that the
    // unchanged count means something.
    orva::test::pump (100);
    EXPECT_EQ (listener.connections.size(), heard);

    mpe().removeListener (&listener);
}

TEST_F (AutomationFixture, PrettyNames)
{
    // "MPE" is cut from the start or the end, then a space goes between a small letter and a
    // following capital. "LFOSpeed" stays whole because its S follows another capital, and a name
    // of nothing but "MPE" ends up empty.
    const std::pair<const char*, const char*> cases[] = {
        { "MPESlideAmount", "Slide Amount" }, { "PressMPE", "Press" }, { "MPE", "" },
        { "LFOSpeed", "LFOSpeed" }, { "myGlide", "my Glide" },
    };

    for (const auto& [id, pretty] : cases)
        EXPECT_EQ (MPEData::getPrettyName (id), pretty) << id;
}

TEST_F (AutomationFixture, MpeDataRoundTrips)
{
    auto* glide = new TestMpeModulator (&tc, "Glide");
    auto* lift = new TestMpeModulator (&tc, "Lift");
    tc.getChain().getHandler()->add (glide, nullptr);
    tc.getChain().getHandler()->add (lift, nullptr);

    mpe().setMpeMode (true);
    // Connected in the opposite order to the chain, so the tests below can tell that the tree
    // keeps the order of connection.
    mpe().addConnection (lift, juce::dontSendNotification);
    mpe().addConnection (glide, juce::dontSendNotification);
    glide->setAttribute (1, 0.25f, juce::dontSendNotification);

    const auto tree = mpe().exportAsValueTree();
    EXPECT_EQ (tree.getType().toString(), "MPEData");
    EXPECT_TRUE ((bool) tree.getProperty ("Enabled"));
    ASSERT_EQ (tree.getNumChildren(), 2);

    // The stored modulators are reduced to what the connection needs: type, intensity and child
    // trees are left out.
    for (const auto& c : tree)
    {
        EXPECT_FALSE (c.hasProperty ("Type"));
        EXPECT_FALSE (c.hasProperty ("Intensity"));
        EXPECT_EQ (c.getNumChildren(), 0);
    }

    EXPECT_EQ (tree.getChild (0).getProperty ("ID").toString(), "Lift");

    // The root container carries it.
    EXPECT_TRUE (tc.getChain().exportAsValueTree().getChildWithName ("MPEData").isEquivalentTo (tree));

    // Clearing (what a state without "MPEData" does) switches MPE off and drops the connections.
    mpe().clear();
    EXPECT_FALSE (mpe().isMpeModeOn());
    EXPECT_FALSE (tc.isMpeEnabled());
    EXPECT_EQ (mpe().size(), 0);
    // Clearing also resets the modulators it disconnects, not just the list.
    EXPECT_GE (glide->resets, 1);
    // Moved away from 0.25, so that the value found after the restore must come from the tree.
    glide->setAttribute (1, 0.0f, juce::dontSendNotification);

    auto stored = tree.createCopy();
    // An ID that no modulator has must be passed over without losing the two valid ones.
    stored.appendChild (juce::ValueTree ("Processor").setProperty ("ID", "Nobody", nullptr), nullptr);
    mpe().restoreFromValueTree (stored);

    ASSERT_TRUE (orva::test::pumpUntil ([&] { return mpe().size() == 2; }));
    EXPECT_TRUE (mpe().isMpeModeOn());
    EXPECT_EQ (mpe().getModulator (0), lift);
    EXPECT_EQ (mpe().getModulator (1), glide);
    EXPECT_FLOAT_EQ (glide->getAttribute (1), 0.25f);
    // The restore writes the missing type back into the tree it is given. Value trees share their
    // data, so restoring from the copy keeps the exported tree as it was.
    EXPECT_EQ (stored.getChild (0).getProperty ("Type").toString(), "MPEModulator");
}

TEST_F (AutomationFixture, UndoingUserPresetLoadsBringsBackMappingsMpeAndMacros)
{
    auto& macros = tc.getChain();
    tc.getMacroManager().setMacroEnabledOnFrontend (true);

    learn (module, 0, 20);
    auto* glide = new TestMpeModulator (&tc, "Glide");
    tc.getChain().getHandler()->add (glide, nullptr);

    // The interface stores the modules with presets: a preset's mappings may drive them.
    auto* front = new JavascriptMidiProcessor (&tc, "Interface");
    front->setOwnerSynth (&tc.getChain());
    tc.getChain().getMidiProcessorChain()->getHandler()->add (front, nullptr);
    ASSERT_TRUE (front->parseSnippetsFromString ("Synth.addToFront(true);\n"
                                                 "Engine.addModuleStateToUserPreset(\"Filter\");\n"
                                                 "Engine.addModuleStateToUserPreset(\"Amp\");\n"
                                                 "Engine.addModuleStateToUserPreset(\"Glide\");\n"
                                                 "function onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\n"
                                                 "function onController()\n{\n}\nfunction onTimer()\n{\n}\n"
                                                 "function onControl(number, value)\n{\n}\n", true));
    // The script has to be compiled before any preset is made, since its calls are what add the
    // three modules to the preset state.
    ASSERT_TRUE (front->compileInternal().r.wasOk());

    mpe().setMpeMode (true);
    mpe().addConnection (glide, juce::dontSendNotification);
    // Together with the mapping on controller 20 and the Glide connection, this gives each of the
    // three restored parts something to lose and regain.
    macros.addControlledParameter (1, "Amp", 0, "Gain", juce::NormalisableRange<double> (0.0, 1.0));
    macros.setMacroControl (1, 127.0f, juce::dontSendNotification);

    const auto before = UserPresetFiles::createEngineStateTree (&tc);
    EXPECT_TRUE (before.getChildWithName ("MidiAutomation").isEquivalentTo (handler().exportAsValueTree()));
    EXPECT_TRUE (before.getChildWithName ("MPEData").isEquivalentTo (mpe().exportAsValueTree()));
    // All eight macros are stored, although only macro 1 has a target.
    EXPECT_EQ (before.getChildWithName ("macro_controls").getNumChildren(), 8);

    // Presets of an instrument without mappings, MPE or macro targets.
    SynthController blankInstrument;
    blankInstrument.getMacroManager().setMacroEnabledOnFrontend (true);
    auto blank = UserPresetFiles::createEngineStateTree (&blankInstrument);
    // A second preset with the same content but another name, so that two loads follow each other.
    auto named = blank.createCopy();
    named.setProperty ("Name", "Second", nullptr);

    auto& presets = tc.getUserPresetHandler();
    presets.setUseUndoForPresetLoad (true);
    // Both loads fall into the transaction opened here. That is why a single undo further down
    // goes back past both of them.
    tc.getControlUndoManager()->beginNewTransaction();
    presets.loadUserPresetFromValueTree (blank, true);
    presets.loadUserPresetFromValueTree (named, true);

    // Connections are dropped by message, so this waits until both loads have taken effect before
    // the rest is checked.
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return mpe().size() == 0; }));
    EXPECT_EQ (handler().getNumActiveConnections(), 0);
    EXPECT_FALSE (mpe().isMpeModeOn());
    EXPECT_EQ (macros.getMacroControlData (1)->getNumParameters(), 0);

    // One undo step back to the state before the first load.
    EXPECT_TRUE (tc.getControlUndoManager()->undo());
    ASSERT_TRUE (orva::test::pumpUntil ([&] { return mpe().size() == 1; }));
    EXPECT_EQ (handler().getNumActiveConnections(), 1);
    EXPECT_TRUE (mpe().isMpeModeOn());
    EXPECT_EQ (mpe().getModulator (0), glide);
    ASSERT_EQ (macros.getMacroControlData (1)->getNumParameters(), 1);
    EXPECT_EQ (macros.getMacroControlData (1)->getCurrentValue(), 127.0f);
    // Nothing is left to undo, which confirms that the second load didn't open a step of its own.
    EXPECT_FALSE (tc.getControlUndoManager()->canUndo());
}

TEST (MpeData, AContainerStateWithoutMpeDataSwitchesMpeOff)
{
    SynthController tc;
    auto& mpe = tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    mpe.setMpeMode (true);

    // Exported while MPE is on, so the tree has an "MPEData" child to remove. What is left is a
    // complete container state that merely says nothing about MPE.
    auto state = tc.getChain().exportAsValueTree();
    state.removeChild (state.getChildWithName ("MPEData"), nullptr);
    tc.getChain().restoreFromValueTree (state);

    // Checked without pumping: the mode has to be off when the restore returns, in the MPE data
    // and in the controller alike.
    EXPECT_FALSE (mpe.isMpeModeOn());
    EXPECT_FALSE (tc.isMpeEnabled());
}
