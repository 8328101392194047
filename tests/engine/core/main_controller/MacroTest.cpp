/*
 * Checks the macros of a container, whose values from 0 to 127 drive attributes of its modules:
 * connecting and moving targets, mapping values onto sweep ranges, storing and restoring, and
 * edits that meet value changes from other threads. Each fixture test starts with a fresh
 * MacroEngine, acts through macros() and reads the outcome from the modules' attributes, the macro
 * data or a recording listener. The restore tests edit a saved tree or build one with
 * storedMacros, where the first macro stands at 127, so a target that was accepted shows itself by
 * moving to the end of its sweep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/main_controller/MacroManager.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/main_controller/ListedBoundary.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::SynthController;
using orva::test::TestModule;

namespace {

using Range = juce::NormalisableRange<double>;

// Keeps the connection messages in the order they arrive. The processor pointer is null when a
// removal found no target, and it may outlive its module, so it is only compared.
struct RecordingConnectionListener : MacroControlBroadcaster::MacroConnectionListener
{
    struct Message
    {
        int macro;
        Processor* p;
        int parameter;
        bool added;
    };

    void onMacroConnectionChanged (int macro, Processor* p, int parameter, bool added) override
    {
        messages.push_back ({ macro, p, parameter, added });
    }

    std::vector<Message> messages;
};

/** An engine whose real root container holds two modules. */
struct MacroEngine
{
    MacroEngine()
    {
        gain = new TestModule (&tc, "Gain Module");
        other = new TestModule (&tc, "Other");
        root().getHandler()->add (gain, nullptr);
        root().getHandler()->add (other, nullptr);
    }

    // The same object as root(), seen through its macro interface.
    MacroControlBroadcaster& macros() { return tc.getChain(); }
    ModulatorSynthChain& root() { return tc.getChain(); }

    // Builds a module state as a load expects it, with macro_controls as a child. Only the first
    // macro, M0, gets the targets and the value 127; the others stand at 0, and none has a MIDI
    // controller. A count other than eight makes a tree that the load turns down.
    juce::ValueTree storedMacros (const juce::String& targetsXml, int numMacros = 8)
    {
        juce::String xml ("<macro_controls>");

        for (int i = 0; i < numMacros; ++i)
            xml << "<macro name=\"M" << i << "\" value=\"" << (i == 0 ? 127 : 0) << "\" midi_cc=\"-1\">"
                << (i == 0 ? targetsXml : juce::String()) << "</macro>";

        xml << "</macro_controls>";

        juce::ValueTree v ("Processor");
        v.addChild (juce::ValueTree::fromXml (xml), -1, nullptr);
        return v;
    }

    SynthController tc;
    // Both modules belong to the root container once they are added. These pointers only observe
    // them, so a test that deletes a module has to stop using its pointer.
    TestModule* gain = nullptr;
    TestModule* other = nullptr;
};

// The engine is a base of its own and not part of the fixture, so a test can create a second one
// to restore into.
struct MacroFixture : ::testing::Test,
                      MacroEngine
{
};

} // namespace

TEST_F (MacroFixture, ANewContainerHasEightEmptyMacros)
{
    for (int i = 0; i < 8; ++i)
    {
        auto* m = macros().getMacroControlData (i);
        ASSERT_NE (m, nullptr);
        // Names count from 1, indices from 0: index 7 is "Macro 8" and index 8 is already outside.
        EXPECT_EQ (m->getMacroName(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (m->getCurrentValue(), 0.0f);
        EXPECT_EQ (m->getNumParameters(), 0);
        EXPECT_EQ (m->getMidiController(), -1);
    }

    EXPECT_EQ (macros().getMacroControlData (8), nullptr);
    EXPECT_EQ (macros().getMacroControlData (-1), nullptr);
}

TEST_F (MacroFixture, ValuesMapOntoTheSweepRange)
{
    struct Case
    {
        float value;
        bool inverted;
        float expected;
    };

    // The sweep runs from 10 to 20, so 63.5 / 127 = 0.5 lands on 15. Values outside 0 to 127 are
    // held at the ends: 300 gives 20 and -40 gives 10. Inverted, the two ends change places.
    const Case cases[] = {
        { 0.0f, false, 10.0f }, { 127.0f, false, 20.0f }, { 63.5f, false, 15.0f },
        { 300.0f, false, 20.0f }, { -40.0f, false, 10.0f },
        { 0.0f, true, 20.0f }, { 127.0f, true, 10.0f },
    };

    macros().addControlledParameter (2, "Gain Module", 1, "Mix", Range (10.0, 20.0));
    auto* target = macros().getMacroControlData (2)->getParameter (0);
    ASSERT_NE (target, nullptr);

    for (const auto& c : cases)
    {
        // Set before the value, so that the value is mapped in the new direction.
        target->setInverted (c.inverted);
        macros().setMacroControl (2, c.value, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (gain->getAttribute (1), c.expected) << c.value << (c.inverted ? " inverted" : "");
        // The mapping takes a normalised value and holds it within the range by itself: 300 / 127
        // is about 2.36 and still gives 20.
        EXPECT_FLOAT_EQ (target->getMappedValue (c.value / 127.0), c.expected);
    }
}

TEST_F (MacroFixture, ConnectingToAnotherMacroMovesTheTarget)
{
    RecordingConnectionListener listener;
    macros().addConnectionListener (&listener);

    macros().addControlledParameter (0, "Gain Module", 0, "Gain", Range (0.0, 1.0));
    // A parameter belongs to one macro at a time, so this takes it away from macro 0 before macro
    // 2 gets it.
    macros().addControlledParameter (2, "Gain Module", 0, "Gain", Range (0.0, 1.0));

    EXPECT_EQ (macros().getMacroControlData (0)->getNumParameters(), 0);
    EXPECT_EQ (macros().getMacroControlData (2)->getNumParameters(), 1);
    EXPECT_EQ (macros().findMacroForParameter (gain, 0), 2);
    EXPECT_EQ (macros().findMacroForParameter (gain, 1), -1);

    // One message from the first connection, then two from the move: the removal from macro 0 is
    // reported before the addition to macro 2.
    ASSERT_EQ (listener.messages.size(), 3u);
    EXPECT_TRUE (listener.messages[0].added);
    EXPECT_EQ (listener.messages[1].macro, 0);
    EXPECT_FALSE (listener.messages[1].added);
    EXPECT_EQ (listener.messages[1].p, gain);
    EXPECT_EQ (listener.messages[2].macro, 2);
    EXPECT_TRUE (listener.messages[2].added);

    // An id that names no module changes nothing.
    macros().addControlledParameter (1, "Nobody", 0, "Gain", Range (0.0, 1.0));
    EXPECT_EQ (macros().getMacroControlData (1)->getNumParameters(), 0);

    // Removing outside the list still reports, naming no module.
    macros().getMacroControlData (5)->removeParameterAt (3);
    EXPECT_EQ (listener.messages.back().p, nullptr);
    EXPECT_EQ (listener.messages.back().parameter, -1);

    // The listener lives on the stack of the test and has to leave before it goes.
    macros().removeConnectionListener (&listener);
}

TEST_F (MacroFixture, MacrosRoundTripAsMacroControls)
{
    macros().addControlledParameter (0, "Gain Module", 0, "Gain", Range (0.0, 2.0));
    macros().addControlledParameter (3, "Other", 1, "Mix", Range (-1.0, 1.0));
    macros().getMacroControlData (3)->getParameter (0)->setInverted (true);
    macros().getMacroControlData (3)->getParameter (0)->setReadOnly (false);
    macros().getMacroControlData (3)->setMacroName ("Tone");
    macros().getMacroControlData (3)->setMidiController (74);
    // At 127 an inverted target stands at the low end of its sweep, here -1, which the second
    // engine has to reproduce.
    macros().setMacroControl (3, 127.0f, juce::dontSendNotification);

    auto state = root().exportAsValueTree();
    const auto stored = state.getChildWithName ("macro_controls");
    ASSERT_TRUE (stored.isValid());
    ASSERT_EQ (stored.getNumChildren(), 8);

    const auto target = stored.getChild (3).getChild (0);
    EXPECT_EQ (target.getType().toString(), "controlled_parameter");
    EXPECT_EQ (target.getProperty ("id").toString(), "Other");
    // Numbers and flags are stored as text: the index as "1", the flags as "1" and "0".
    EXPECT_TRUE (target.getProperty ("parameter").isString());
    EXPECT_EQ (target.getProperty ("parameter").toString(), "1");
    EXPECT_EQ (target.getProperty ("inverted").toString(), "1");
    EXPECT_EQ (target.getProperty ("readonly").toString(), "0");
    EXPECT_EQ (stored.getChild (3).getProperty ("midi_cc").toString(), "74");

    // A second engine with the same modules gets the same macros back.
    MacroEngine second;
    second.macros().loadMacrosFromValueTree (state, true);

    auto* tone = second.macros().getMacroControlData (3);
    EXPECT_EQ (tone->getMacroName(), "Tone");
    EXPECT_EQ (tone->getCurrentValue(), 127.0f);
    EXPECT_EQ (tone->getMidiController(), 74);
    ASSERT_EQ (tone->getNumParameters(), 1);
    // The stored id is looked up among the modules of the engine that loads, so the target is the
    // second engine's own module and not the one it was saved from.
    EXPECT_EQ (tone->getParameter (0)->getProcessor(), second.other);
    EXPECT_TRUE (tone->getParameter (0)->isInverted());
    EXPECT_FALSE (tone->getParameter (0)->isReadOnly());
    EXPECT_FLOAT_EQ (second.other->getAttribute (1), -1.0f); // 127, inverted
    EXPECT_EQ (second.macros().findMacroForParameter (second.gain, 0), 0);

    // Not exactly eight macros: nothing changes.
    second.macros().loadMacrosFromValueTree (storedMacros ({}, 7), false);
    EXPECT_EQ (second.macros().getMacroControlData (3)->getMacroName(), "Tone");
}

TEST_F (MacroFixture, StoredTargetsAreCheckedAgainstTheModules)
{
    const auto tree = storedMacros (
        // stale index, right name: corrected by name
        "<controlled_parameter id=\"Gain Module\" parameter=\"5\" parameter_name=\"Mix\" min=\"0\" max=\"1\" low=\"0\" high=\"4\" inverted=\"0\"/>"
        // stale index, unknown name: refused
        "<controlled_parameter id=\"Other\" parameter=\"7\" parameter_name=\"Drive\" low=\"0\" high=\"1\"/>"
        // negative index: refused
        "<controlled_parameter id=\"Other\" parameter=\"-3\" parameter_name=\"\"/>"
        // a range that is no number: refused
        "<controlled_parameter id=\"Other\" parameter=\"0\" parameter_name=\"Gain\" low=\"0\" high=\"nan\"/>"
        // ends no attribute can hold, whose span maps 0 to NaN: refused
        "<controlled_parameter id=\"Other\" parameter=\"1\" parameter_name=\"Mix\" low=\"-1e308\" high=\"1e308\"/>"
        // module missing: kept inert, dropped by the next save
        "<controlled_parameter id=\"Ghost\" parameter=\"0\" parameter_name=\"Gain\"/>");

    // Copying a ValueTree shares its data, so the property set next changes tree as well.
    auto v = tree;
    // Outside the controller range: the macro stays without a controller, at -1, and the value is
    // reported.
    v.getChild (0).getChild (1).setProperty ("midi_cc", "300", nullptr);

    macros().loadMacrosFromValueTree (v, true);

    auto* m = macros().getMacroControlData (0);
    // Two of the six targets stay: the one whose index was corrected, and the one whose module is
    // missing.
    ASSERT_EQ (m->getNumParameters(), 2);
    EXPECT_EQ (m->getParameter (0)->getParameter(), 1);
    EXPECT_TRUE (m->getParameter (0)->isReadOnly()); // "readonly" missing reads as true
    // The macro stands at 127, so the target whose index went from 5 to 1 drives "Mix" to its high
    // end, 4.
    EXPECT_FLOAT_EQ (gain->getAttribute (1), 4.0f);
    EXPECT_TRUE (m->isDanglingTarget (1));
    EXPECT_EQ (macros().getMacroControlData (1)->getMidiController(), -1);

    const auto errors = macros().getLastLoadErrors().joinIntoString ("\n");
    // Four refused targets and the MIDI controller make five. The corrected index and the missing
    // module are not reported.
    EXPECT_EQ (macros().getLastLoadErrors().size(), 5);
    EXPECT_TRUE (errors.contains ("\"midi_cc\" 300")) << errors;
    EXPECT_TRUE (errors.contains ("the range of Other (Gain) is not a number")) << errors;
    // Both ends are finite doubles, but the span between them, 2e308, overflows to infinity, and 0
    // times infinity is NaN.
    EXPECT_TRUE (errors.contains ("the range of Other (Mix) goes beyond what an attribute holds")) << errors;
    EXPECT_TRUE (errors.contains ("\"parameter\" 7 (Drive) is not an attribute of Other")) << errors;
    EXPECT_TRUE (errors.contains ("\"parameter\" -3")) << errors;

    // Other's attributes were never touched through a stale index.
    EXPECT_FLOAT_EQ (other->getAttribute (0), 1.0f);
    EXPECT_FLOAT_EQ (other->getAttribute (1), 1.0f);

    juce::ValueTree saved ("Processor");
    macros().saveMacrosToValueTree (saved);
    EXPECT_EQ (saved.getChildWithName ("macro_controls").getChild (0).getNumChildren(), 1);
}

// A preset's macros restore through a boundary: a target it doesn't expose is
// refused with a reason, the others sweep no more than the exposed range.
TEST_F (MacroFixture, TargetsFromOutsideKeepOnlyWhatTheBoundaryExposes)
{
    test::ListedBoundary boundary;
    // Attribute 0 of "Other" is left out on purpose of the refusal below; attribute 1 is exposed
    // from -2 to 2, far less than the stored sweep asks for.
    boundary.attributes = { { "Gain Module", 0, { 0.0, 1.0 } }, { "Other", 1, { -2.0, 2.0 } } };

    const auto tree = storedMacros (
        "<controlled_parameter id=\"Gain Module\" parameter=\"0\" parameter_name=\"Gain\" min=\"0\" max=\"1\" low=\"0.25\" high=\"0.75\"/>"
        "<controlled_parameter id=\"Other\" parameter=\"1\" parameter_name=\"Mix\" min=\"-3.4e38\" max=\"3.4e38\" low=\"-3.4e38\" high=\"3.4e38\"/>"
        "<controlled_parameter id=\"Other\" parameter=\"0\" parameter_name=\"Gain\" low=\"0\" high=\"1000\"/>"
        "<controlled_parameter id=\"Ghost\" parameter=\"0\" parameter_name=\"Gain\"/>");

    const auto lines = macros().loadMacrosFromOutside (tree, true, boundary);
    const auto text = lines.joinIntoString ("\n");

    auto* m = macros().getMacroControlData (0);
    // A target whose module is missing is dropped at once here, whereas loadMacrosFromValueTree
    // keeps it as a dangling one.
    ASSERT_EQ (m->getNumParameters(), 2);
    // 0.25 to 0.75 lies within the exposed 0 to 1, so this sweep stays as stored and adds no line
    // to the report.
    EXPECT_EQ (m->getParameter (0)->getSweepRange().start, 0.25);
    EXPECT_EQ (m->getParameter (0)->getSweepRange().end, 0.75);
    // The stored ends of -3.4e38 and 3.4e38 are cut to the exposed -2 and 2, for the sweep and for
    // the full range alike.
    EXPECT_EQ (m->getParameter (1)->getSweepRange().start, -2.0);
    EXPECT_EQ (m->getParameter (1)->getSweepRange().end, 2.0);
    EXPECT_EQ (m->getParameter (1)->getFullRange().end, 2.0);

    // The macro stands at 127: each target at its sweep's end.
    EXPECT_FLOAT_EQ (gain->getAttribute (0), 0.75f);
    EXPECT_FLOAT_EQ (other->getAttribute (1), 2.0f);
    EXPECT_FLOAT_EQ (other->getAttribute (0), 1.0f) << "the refused target is never driven";

    // One line for the limited sweep, one for the attribute that is not listed and one for the
    // missing module.
    EXPECT_EQ (lines.size(), 3) << text;
    EXPECT_TRUE (text.contains ("M0: the target Other (Mix): the sweep")) << text;
    EXPECT_TRUE (text.contains ("is limited to -2 to 2")) << text;
    EXPECT_TRUE (text.contains ("M0: the target Other (Gain): not listed; target skipped")) << text;
    EXPECT_TRUE (text.contains ("M0: the target Ghost (Gain) names no module")) << text;

    juce::ValueTree saved ("Processor");
    macros().saveMacrosToValueTree (saved);
    EXPECT_EQ (saved.getChildWithName ("macro_controls").getChild (0).getNumChildren(), 2) << "nothing refused is saved again";
}

TEST_F (MacroFixture, DeletingAModuleRemovesItsTargetsFromEveryMacro)
{
    macros().addControlledParameter (0, "Other", 0, "Gain", Range (0.0, 1.0));
    // Macro 4 gets a target on each module, so the deletion has to take one and leave the other,
    // which then moves from index 1 to 0.
    macros().getMacroControlData (4)->addParameter (other, 1, "Mix", Range (0.0, 1.0));
    macros().getMacroControlData (4)->addParameter (gain, 1, "Mix", Range (0.0, 1.0));

    // Added after the connections are made, so it hears the two removals and nothing else.
    RecordingConnectionListener listener;
    macros().addConnectionListener (&listener);

    // The second argument has the module deleted as well, so the pointer is cleared right after.
    root().getHandler()->remove (other, true);
    other = nullptr;

    EXPECT_EQ (macros().getMacroControlData (0)->getNumParameters(), 0);
    ASSERT_EQ (macros().getMacroControlData (4)->getNumParameters(), 1);
    EXPECT_EQ (macros().getMacroControlData (4)->getParameter (0)->getProcessor(), gain);
    EXPECT_EQ (listener.messages.size(), 2u);

    macros().resetAllMacros();
    EXPECT_EQ (macros().getMacroControlData (4)->getNumParameters(), 0);
    macros().removeConnectionListener (&listener);
}

TEST_F (MacroFixture, TargetEditsDoNotRaceWithValueChanges)
{
    std::atomic<bool> running { true };

    // Moves the macro without pause while the main thread keeps changing the list of targets that
    // each of these calls goes through.
    std::thread mover ([&]
    {
        float v = 0.0f;

        while (running)
        {
            macros().setMacroControl (1, v, juce::dontSendNotification);
            // Climbs in steps of 1 up to 127, then starts again at 0.
            v = v > 126.0f ? 0.0f : v + 1.0f;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        macros().addControlledParameter (1, "Gain Module", i % 2, "Gain", Range (0.0, 1.0));
        // The target added just before is the only one, so each round leaves the list empty again.
        macros().getMacroControlData (1)->removeParameterAt (0);
    }

    // Has to be cleared before the join, as the mover's loop ends on nothing else.
    running = false;
    mover.join();
    EXPECT_EQ (macros().getMacroControlData (1)->getNumParameters(), 0);
}

TEST_F (MacroFixture, AValueSetOnTheAudioThreadDuringATargetEditIsAppliedWhenTheEditEnds)
{
    macros().addControlledParameter (2, "Gain Module", 1, "Mix", Range (0.0, 10.0));
    macros().setMacroControl (2, 0.0f, juce::dontSendNotification);
    ASSERT_FLOAT_EQ (gain->getAttribute (1), 0.0f);

    auto* m = macros().getMacroControlData (2);

    {
        // Held to the end of this block. The checks on the final value stand outside it, because
        // the end of the edit is what applies the value.
        const MacroControlBroadcaster::MacroControlData::ScopedTargetLock edit (*m);

        // The audio thread finds the targets being edited: it doesn't wait.
        std::thread audio ([&]
        {
            // Makes the engine count this thread as the audio thread, which the next line
            // confirms; without it the test would exercise the path of an ordinary thread.
            tc.getKillStateHandler().handleKillState (0);
            ASSERT_EQ (tc.getKillStateHandler().getCurrentThread(), MainController::KillStateHandler::AudioThread);
            macros().setMacroControl (2, 127.0f, juce::dontSendNotification);
        });

        // The lock is still held here, so the join can return only if the audio thread did not
        // wait for it. The attribute stays at 0 for now.
        audio.join();
        EXPECT_FLOAT_EQ (gain->getAttribute (1), 0.0f);
    }

    EXPECT_FLOAT_EQ (m->getCurrentValue(), 127.0f);
    // Nothing has set the macro again: the end of the lock's scope alone took the attribute to the
    // top of its 0 to 10 sweep.
    EXPECT_FLOAT_EQ (gain->getAttribute (1), 10.0f);
}

TEST_F (MacroFixture, StoredMacroValuesAreNumbersInTheControllerRange)
{
    macros().addControlledParameter (0, "Gain Module", 1, "Mix", Range (0.0, 1.0));

    // Text that gives no finite number reads as 0, even "inf", while finite values are held within
    // 0 to 127. The order matters: the check after the loop relies on 63.5 being loaded last.
    const struct { const char* stored; float expected; } cases[] = {
        { "nan", 0.0f }, { "inf", 0.0f }, { "-1e30", 0.0f }, { "1e30", 127.0f }, { "63.5", 63.5f },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("Processor");
        // Saves the current macros and replaces only the value, so the target survives each round
        // and the attribute can show the result: 63.5 / 127 = 0.5.
        macros().saveMacrosToValueTree (v);
        v.getChildWithName ("macro_controls").getChild (0).setProperty ("value", c.stored, nullptr);

        macros().loadMacrosFromValueTree (v, true);

        EXPECT_FLOAT_EQ (macros().getMacroControlData (0)->getCurrentValue(), c.expected) << c.stored;
        EXPECT_FLOAT_EQ (gain->getAttribute (1), c.expected / 127.0f) << c.stored;
    }

    // Set directly, a value that is not a number changes nothing.
    macros().setMacroControl (0, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
    EXPECT_FLOAT_EQ (macros().getMacroControlData (0)->getCurrentValue(), 63.5f);
}
